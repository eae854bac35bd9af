// Scripts that arrive as markup (innerHTML, insertAdjacentHTML) never run.
function inertScripts(node) {
  if (node.nodeType === 1) {
    if (node.localName === 'script') node._started = true;
    for (var i = 0; i < node.childNodes.length; i++) inertScripts(node.childNodes[i]);
  }
  return node;
}
// insertAdjacentHTML/Element/Text (DOM 4.9, HTML 8.5).
function adjacent(el, where, node) {
  switch (str(where).toLowerCase()) {
    case 'beforebegin': if (!el.parentNode) return null; el.parentNode.insertBefore(node, el); return node;
    case 'afterbegin': el.insertBefore(node, el.firstChild); return node;
    case 'beforeend': el.insertBefore(node, null); return node;
    case 'afterend': if (!el.parentNode) return null; el.parentNode.insertBefore(node, el.nextSibling); return node;
  }
  throw domException('SyntaxError', "The value provided ('" + str(where) + "') is not one of 'beforeBegin', 'afterBegin', 'beforeEnd', or 'afterEnd'.");
}
Element.prototype.insertAdjacentElement = function (where, el) {
  if (!(el instanceof Element)) throw new TypeError("insertAdjacentElement: parameter 2 is not of type 'Element'");
  return adjacent(this, where, el);
};
Element.prototype.insertAdjacentText = function (where, text) {
  adjacent(this, where, document.createTextNode(str(text)));
};
Element.prototype.insertAdjacentHTML = function (where, html) {
  var w = str(where).toLowerCase();
  if ((w === 'beforebegin' || w === 'afterend') && (!this.parentNode || this.parentNode === document))
    throw domException('NoModificationAllowedError', 'The element has no parent.');
  var fragment = document.createDocumentFragment();
  var nodes = N.parseHTML(str(html));
  for (var i = 0; i < nodes.length; i++) fragment.appendChild(inertScripts(build(nodes[i])));
  adjacent(this, w, fragment);
};
