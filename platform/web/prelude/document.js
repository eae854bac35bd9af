// The document.
function Document() {
  this.nodeType = 9; this.nodeName = '#document'; this._kids = []; this.parentNode = null;
  this.readyState = 'loading';
  this._id = 0;
}
Document.prototype = Object.create(handlerNodePrototype);
Document.prototype.createElement = function (tag) { return makeElement(tag); };
Document.prototype.elementFromPoint = function (x, y) {
  x = +x; y = +y;
  if (!(x >= 0 && y >= 0 && x < viewWidth && y < viewHeight)) return null;
  return hit(x, y) || this.body || null;
};
Document.prototype.createTextNode = function (data) { return new Text(data); };
Document.prototype.createComment = function (data) { return new Comment(data); };
Document.prototype.createDocumentFragment = function () {
  var f = Object.create(DocumentFragment.prototype);
  Element.call(f, '#fragment', N.domCreate(11, ''));
  f.nodeType = 11; f.nodeName = '#document-fragment';
  return f;
};
Document.prototype.createEvent = function () { return new Event(''); };
Document.prototype.getElementById = function (id) {
  return elementById(this, id);
};
['getElementsByTagName', 'getElementsByClassName', 'querySelector', 'querySelectorAll'].forEach(function (k) {
  Document.prototype[k] = function (a) { return Element.prototype[k].call(this, a); };
});
Document.prototype.write = function () {
  var html = Array.prototype.join.call(arguments, '');
  var nodes = N.parseHTML(html);
  var parent = this.body || this.documentElement;
  for (var i = 0; i < nodes.length; i++) parent.appendChild(build(nodes[i]));
};
Document.prototype.writeln = function (t) { this.write(str(t) + '\n'); };
Document.prototype.open = function () {};
Document.prototype.close = function () {};
Document.prototype.hasFocus = function () { return true; };
Object.defineProperties(Document.prototype, {
  documentElement: { get: function () { return this.childNodes.filter(function (n) { return n.nodeType === 1; })[0] || null; } },
  body: { get: function () { return find(this, 'body'); } },
  head: { get: function () { return find(this, 'head'); } },
  // HTML standard, "document.title": the first title element's text with its white space
  // collapsed; set, it replaces that text, making the element in the head when there is none.
  title: {
    get: function () {
      var t = elementsByName(this, 'title')[0];
      return t ? textOf(t).replace(/[\t\n\f\r ]+/g, ' ').replace(/^ | $/g, '') : '';
    },
    set: function (v) {
      var t = elementsByName(this, 'title')[0];
      if (!t) {
        var head = this.head;
        if (!head) return;
        t = head.appendChild(this.createElement('title'));
      }
      t.textContent = str(v);
    } },
  URL: { get: function () { return N.documentURL(); } },
  location: { get: function () { return location; }, set: function (v) { location.href = v; } },
  cookie: { get: function () { return N.cookie(); }, set: function (v) { N.cookie(str(v)); } },
  styleSheets: { get: function () { return N.styleSheets().map(cssObject).filter(Boolean); } },
  defaultView: { get: function () { return global; } },
  referrer: { get: function () { return ''; } },
  visibilityState: { get: function () { return visibility; } },
  hidden: { get: function () { return visibility === 'hidden'; } },
  currentScript: { get: function () { return null; } }
});
function find(doc, tag) {
  var root = doc.documentElement;
  if (!root) return null;
  for (var i = 0; i < root.childNodes.length; i++) if (root.childNodes[i].localName === tag) return root.childNodes[i];
  return null;
}
var document = new Document();
