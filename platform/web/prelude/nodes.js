// Lists of nodes: arrays underneath, so they index, count and iterate as arrays do, with
// item() (and namedItem() for element collections).
function NodeList() {}
NodeList.prototype = Object.create(Array.prototype);
NodeList.prototype.item = function (i) { return this[i] || null; };
function HTMLCollection() {}
HTMLCollection.prototype = Object.create(Array.prototype);
HTMLCollection.prototype.item = function (i) { return this[i] || null; };
HTMLCollection.prototype.namedItem = function (name) {
  name = str(name);
  for (var i = 0; i < this.length; i++)
    if (this[i].getAttribute('id') === name || this[i].getAttribute('name') === name) return this[i];
  return null;
};
function asList(array, kind) {
  Object.setPrototypeOf(array, kind.prototype);
  return array;
}

// Nodes.
function Node() {}
Node.ELEMENT_NODE = 1; Node.TEXT_NODE = 3; Node.COMMENT_NODE = 8; Node.DOCUMENT_NODE = 9;
for (var key in EventTarget) Node.prototype[key] = EventTarget[key];
Object.defineProperties(Node.prototype, {
  childNodes: { get: function () { return this._kids || kidsOf(this); } },
  firstChild: { get: function () { return this.childNodes[0] || null; } },
  lastChild: { get: function () { return this.childNodes[this.childNodes.length - 1] || null; } },
  nextSibling: { get: function () { return sibling(this, 1); } },
  previousSibling: { get: function () { return sibling(this, -1); } },
  parentElement: { get: function () {
    return this.parentNode && this.parentNode.nodeType === 1 ? this.parentNode : null; } },
  ownerDocument: { get: function () { return document; } },
  isConnected: { get: function () {
    for (var n = this; n; n = n.parentNode) if (n === document) return true;
    return false; } },
  textContent: {
    get: function () { return textOf(this); },
    set: function (v) { setText(this, v); } }
});
function sibling(node, step) {
  var p = node.parentNode;
  if (!p) return null;
  return p.childNodes[p.childNodes.indexOf(node) + step] || null;
}
Node.prototype.hasChildNodes = function () { return this.childNodes.length > 0; };
Node.prototype.contains = function (other) {
  for (var n = other; n; n = n.parentNode) if (n === this) return true;
  return false;
};
Node.prototype.appendChild = function (child) { return this.insertBefore(child, null); };
Node.prototype.insertBefore = function (child, ref) {
  if (!child || !(child instanceof Node)) throw new TypeError('insertBefore: not a node');
  if (child.contains(this)) throw domException('HierarchyRequestError', 'The new child element contains the parent.');
  if (child.nodeType === 11) {
    var kids = child.childNodes.slice();
    if (!kids.length) return child;
    var before = ref ? ref.previousSibling : this.lastChild;
    queueMutation(child, 'childList', { removedNodes: kids });
    mutationsHeld++;
    try { for (var i = 0; i < kids.length; i++) this.insertBefore(kids[i], ref); }
    finally { mutationsHeld--; }
    queueMutation(this, 'childList', { addedNodes: kids, previousSibling: before, nextSibling: ref });
    return child;
  }
  if (ref && ref.parentNode !== this) throw new Error('NotFoundError: not a child');
  if (child === ref) ref = child.nextSibling;
  if (child.parentNode) detach(child);
  var kids = this.childNodes, at = ref ? kids.indexOf(ref) : -1;
  if (at < 0) kids.push(child); else kids.splice(at, 0, child);
  child.parentNode = this;
  N.domInsert(this._id, child._id, ref ? ref._id : -1);
  queueMutation(this, 'childList', { addedNodes: [child], previousSibling: child.previousSibling, nextSibling: ref });
  if (this.isConnected) connected(child);
  return child;
};
Node.prototype.removeChild = function (child) {
  if (!child || child.parentNode !== this) throw new Error('NotFoundError: not a child');
  detach(child);
  return child;
};
Node.prototype.remove = function () { if (this.parentNode) detach(this); };
Node.prototype.replaceChild = function (child, old) {
  if (!old || old.parentNode !== this) throw domException('NotFoundError', 'The node to be replaced is not a child of this node.');
  if (child === old) return old;
  if (child && child.nodeType !== 11 && child.parentNode) detach(child);
  var before = old.previousSibling, after = old.nextSibling;
  var added = child && child.nodeType === 11 ? child.childNodes.slice() : [child];
  mutationsHeld++;
  try { this.insertBefore(child, old); this.removeChild(old); }
  finally { mutationsHeld--; }
  queueMutation(this, 'childList', { addedNodes: added, removedNodes: [old], previousSibling: before, nextSibling: after });
  return old;
};
Node.prototype.cloneNode = function (deep) {
  var copy;
  if (this.nodeType === 3) return document.createTextNode(this.data);
  if (this.nodeType === 8) return document.createComment(this.data);
  copy = document.createElement(this.tagName);
  for (var k in this._attrs) copy.setAttribute(k, this._attrs[k]);
  if (deep) for (var i = 0; i < this.childNodes.length; i++)
    copy.appendChild(this.childNodes[i].cloneNode(true));
  return copy;
};
function detach(node) {
  var p = node.parentNode;
  queueMutation(p, 'childList', { removedNodes: [node], previousSibling: node.previousSibling, nextSibling: node.nextSibling });
  var kids = p.childNodes;
  kids.splice(kids.indexOf(node), 1);
  node.parentNode = null;
  N.domRemove(node._id);
}
// textContent: a text's or comment's data, or the data of every text below.
function textOf(node) {
  if (node.nodeType === 3 || node.nodeType === 8) return node.data;
  return N.domText(node._id) || '';
}
function setText(node, v) {
  if (node.nodeType === 3 || node.nodeType === 8) { node.data = str(v); return; }
  replaceAllChildren(node, str(v) !== '' ? [document.createTextNode(str(v))] : []);
}

// Every node has the id of its native copy (dom::Document), which the native side made: the
// parser's nodes come with theirs, a script's are made here.
function Text(data, id) {
  this.nodeType = 3; this.nodeName = '#text'; this._data = str(data);
  this._kids = []; this.parentNode = null;
  track(this, id !== undefined ? id : N.domCreate(3, this._data));
}
// What elements and the document share above Node: the event handler properties
// (`window.js`), made once for both.
var handlerNodePrototype = Object.create(Node.prototype);

Text.prototype = Object.create(Node.prototype);
Object.defineProperty(Text.prototype, 'data', {
  get: function () { return this._data; },
  set: function (v) {
    var old = this._data;
    this._data = str(v);
    N.domSetData(this._id, this._data);
    queueMutation(this, 'characterData', { oldValue: old });
  } });
Object.defineProperty(Text.prototype, 'nodeValue', {
  get: function () { return this.data; }, set: function (v) { this.data = str(v); } });
Object.defineProperty(Text.prototype, 'length', { get: function () { return this._data.length; } });
function Comment(data, id) {
  this.nodeType = 8; this.nodeName = '#comment'; this._data = str(data);
  this._kids = []; this.parentNode = null;
  track(this, id !== undefined ? id : N.domCreate(8, this._data));
}
Comment.prototype = Object.create(Text.prototype);

// The nodes by the id of their native copy, held weakly: what the native side answers (the
// elements a selector matched) maps back to them, and a node the page let go of is forgotten
// on both sides. The forgetting is one sweep after each collection, told by a token that lives
// until then: a finalizer per node would have the engine enter a script once per node, and a
// loop that replaces a large tree leaves tens of thousands of them to run after its turn.
var nodesById = new Map();
var collected = typeof FinalizationRegistry === 'function' && typeof WeakRef === 'function'
  ? new FinalizationRegistry(function () { sweepPending = false; sweepReleased(); }) : null;
var sweepPending = false;
function sweepReleased() {
  nodesById.forEach(function (ref, id) {
    if (ref.deref() === undefined) { nodesById.delete(id); N.domRelease(id); }
  });
  askForSweep();
}
function askForSweep() {
  if (!collected || sweepPending || nodesById.size === 0) return;
  sweepPending = true;
  collected.register({}, 0);
}
function track(node, id) {
  node._id = id;
  nodesById.set(id, collected ? new WeakRef(node) : { deref: function () { return node; } });
  askForSweep();
}
function liveNode(id) {
  if (id === 0) return document;
  var ref = nodesById.get(id);
  return ref ? ref.deref() || null : null;
}
// The node of a native id, made with the levels above it when the script has not reached it
// (from the nearest node it has: a node's object keeps its parent's, and an object's children,
// once made, are kept by it).
function nodeById(id) {
  var node = liveNode(id);
  if (node) return node;
  var path = N.domPath(id);
  if (!path) return null;
  var at = path.length - 1;
  while (at > 0 && !(node = liveNode(path[at - 1]))) at--;
  if (!node) return null;
  for (; at < path.length; at++) {
    var kids = node.childNodes, next = null;
    for (var i = 0; i < kids.length && !next; i++) if (kids[i]._id === path[at]) next = kids[i];
    if (!next) return null;
    node = next;
  }
  return node;
}
