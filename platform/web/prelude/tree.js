// Elements below `root` in tree order, found by the native copy of the tree (which holds the
// parsed nodes the script has not reached): by local name ('*' for all), by the classes they
// all carry, or the first by id.
function elementsByName(root, tag) { return nativeQuery(root, 0, str(tag).toLowerCase(), 0); }
function elementsByClass(root, names) {
  var wanted = str(names).split(/[ \t\n\f\r]+/).filter(Boolean);
  return wanted.length ? nativeQuery(root, 1, wanted.join(' ') + ' ', 0) : [];
}
function elementById(root, id) { return nativeQuery(root, 2, str(id), 1)[0] || null; }
function nativeQuery(root, kind, text, most) { return nodesOf(N.domQuery(root._id, kind, text, most) || []); }
// The nodes of a list of native ids, each made if the script has not reached it yet.
function nodesOf(ids) {
  var out = [];
  for (var i = 0; i < ids.length; i++) { var n = nodeById(ids[i]); if (n) out.push(n); }
  return out;
}
// Nodes under `root` that `match`, walking the script's objects (each reached on the way).
function collect(root, match) {
  var out = [];
  (function walk(n) {
    for (var i = 0; i < n.childNodes.length; i++) {
      var c = n.childNodes[i];
      if (match(c)) out.push(c);
      walk(c);
    }
  })(root);
  out.item = function (i) { return this[i] || null; };
  return out;
}

// Serialisation.
function escapeText(s) { return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;'); }
function serialize(n) {
  if (n.nodeType === 3) {
    var p = n.parentNode && n.parentNode.localName;
    return p === 'script' || p === 'style' ? n.data : escapeText(n.data);
  }
  if (n.nodeType === 8) return '<!--' + n.data + '-->';
  var out = '<' + n.localName;
  for (var k in n._attrs) out += ' ' + k + '="' + n._attrs[k].replace(/&/g, '&amp;').replace(/"/g, '&quot;') + '"';
  out += '>';
  if (VOID[n.localName]) return out;
  return out + serializeChildren(n) + '</' + n.localName + '>';
}
function serializeChildren(n) {
  var out = '';
  for (var i = 0; i < n.childNodes.length; i++) out += serialize(n.childNodes[i]);
  return out;
}

// The object of a parsed node, from its item, whose native copy the parser made already:
// [id, text] a text, [id, null, text] a comment, [id, name, attrs] an element, with its
// children's items fourth when a fragment came whole.
function nodeOf(item) {
  if (item.length === 2) return new Text(item[1], item[0]);
  if (item[1] === null) return new Comment(item[2], item[0]);
  var el = makeElement(item[1], item[0]);
  var attrs = item[2];
  for (var k in attrs) el._attrs[k] = attrs[k];
  return el;
}
// A parsed fragment's nodes, made whole (markup a script inserts).
function build(item) {
  var node = nodeOf(item), kids = item[3] || [];
  for (var i = 0; i < kids.length; i++) {
    var child = build(kids[i]);
    node._kids.push(child);
    child.parentNode = node;
  }
  return node;
}
// The document's parsed nodes get their objects as the script first reaches them: an element's
// children (`_kids` null until then) when it asks for them, a node the native side names (a
// selector's match, a tapped element) with the levels above it.
function kidsOf(node) {
  var items = N.domChildren(node._id);
  if (!items) return [];  // none made this time (the engine made no values): asked again later
  var kids = [];
  for (var i = 0; i < items.length; i++) {
    var child = liveNode(items[i][0]);
    if (!child) {
      child = nodeOf(items[i]);
      if (child.nodeType === 1) { child._parsed = true; child._kids = null; }
    }
    child.parentNode = node;
    kids.push(child);
  }
  node._kids = kids;
  return kids;
}
