// ChildNode and ParentNode (DOM 4.2.6, 4.2.8): strings become text nodes, several nodes go in
// as one fragment.
function nodesToNode(args) {
  var nodes = Array.prototype.map.call(args, function (n) {
    return n instanceof Node ? n : document.createTextNode(String(n));
  });
  if (nodes.length === 1) return nodes[0];
  var fragment = document.createDocumentFragment();
  for (var i = 0; i < nodes.length; i++) fragment.appendChild(nodes[i]);
  return fragment;
}
function notIn(node, args) {
  for (var n = node; n; n = n.nextSibling) if (Array.prototype.indexOf.call(args, n) < 0) return n;
  return null;
}
Node.prototype.before = function () {
  var parent = this.parentNode;
  if (!parent) return;
  var prev = this.previousSibling;
  while (prev && Array.prototype.indexOf.call(arguments, prev) >= 0) prev = prev.previousSibling;
  var node = nodesToNode(arguments);
  parent.insertBefore(node, prev ? prev.nextSibling : parent.firstChild);
};
Node.prototype.after = function () {
  var parent = this.parentNode;
  if (!parent) return;
  var next = notIn(this.nextSibling, arguments);
  parent.insertBefore(nodesToNode(arguments), next);
};
Node.prototype.replaceWith = function () {
  var parent = this.parentNode;
  if (!parent) return;
  var next = notIn(this.nextSibling, arguments);
  var node = nodesToNode(arguments);
  if (this.parentNode === parent) parent.replaceChild(node, this);
  else parent.insertBefore(node, next);
};
Node.prototype.append = function () { this.insertBefore(nodesToNode(arguments), null); };
Node.prototype.prepend = function () { this.insertBefore(nodesToNode(arguments), this.firstChild); };
Node.prototype.replaceChildren = function () {
  var node = nodesToNode(arguments);
  replaceAllChildren(this, node.nodeType === 11 ? node.childNodes.slice() : [node]);
};
Node.prototype.getRootNode = function () {
  var n = this;
  while (n.parentNode) n = n.parentNode;
  return n;
};
Node.prototype.isSameNode = function (other) { return this === other; };
Object.defineProperties(Node.prototype, {
  lastElementChild: { get: function () {
    for (var i = this.childNodes.length - 1; i >= 0; i--) if (this.childNodes[i].nodeType === 1) return this.childNodes[i];
    return null; } },
  childElementCount: { get: function () {
    return this.childNodes.filter(function (n) { return n.nodeType === 1; }).length; } },
  nextElementSibling: { get: function () {
    for (var n = this.nextSibling; n; n = n.nextSibling) if (n.nodeType === 1) return n;
    return null; } },
  previousElementSibling: { get: function () {
    for (var n = this.previousSibling; n; n = n.previousSibling) if (n.nodeType === 1) return n;
    return null; } }
});
// Replaces every child of `parent` with `nodes` (one childList record for observers).
function replaceAllChildren(parent, nodes) {
  var removed = parent.childNodes.slice();
  mutationsHeld++;
  try {
    while (parent.childNodes.length) detach(parent.childNodes[0]);
    for (var i = 0; i < nodes.length; i++) parent.insertBefore(nodes[i], null);
  } finally { mutationsHeld--; }
  if (removed.length || nodes.length)
    queueMutation(parent, 'childList', { addedNodes: nodes, removedNodes: removed });
}
