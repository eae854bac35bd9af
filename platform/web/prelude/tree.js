// Elements by tag name ('*' for all) or by the classes they all carry.
function matcher(tag) {
  tag = str(tag).toLowerCase();
  return function (n) { return n.nodeType === 1 && (tag === '*' || n.localName === tag); };
}
function classMatcher(names) {
  var wanted = str(names).split(/[ \t\n\f\r]+/).filter(Boolean);
  return function (n) {
    if (n.nodeType !== 1 || !wanted.length) return false;
    var have = ' ' + str(n.getAttribute('class')).replace(/[\t\n\f\r]/g, ' ') + ' ';
    for (var i = 0; i < wanted.length; i++) if (have.indexOf(' ' + wanted[i] + ' ') < 0) return false;
    return true;
  };
}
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

// Building from the parsed tree, whose native copy the parser made already (so nothing here
// goes back over the bridge): [id, text] a text, [id, null, text] a comment,
// [id, name, attrs, children] an element.
function build(item, fromScript) {
  if (item.length === 2) return new Text(item[1], item[0]);
  if (item[1] === null) return new Comment(item[2], item[0]);
  var el = makeElement(item[1], item[0]);
  var attrs = item[2];
  for (var k in attrs) el._attrs[k] = attrs[k];
  if (!fromScript) el._parsed = true;
  var kids = item[3];
  for (var i = 0; i < kids.length; i++) {
    var child = build(kids[i], fromScript);
    el.childNodes.push(child);
    child.parentNode = el;
  }
  return el;
}
