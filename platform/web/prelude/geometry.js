// Geometry, asked of the native layout (laid out again only after a change).
function rectObject(a, i) {
  var x = a[i], y = a[i + 1], w = a[i + 2], h = a[i + 3];
  return { left: x, top: y, x: x, y: y, width: w, height: h, right: x + w, bottom: y + h,
           toJSON: function () { return { x: x, y: y, width: w, height: h, top: y, right: x + w, bottom: y + h, left: x }; } };
}
var NO_BOX = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0];
function boxOf(el) { return (el._id && N.geometry('box', el._id)) || NO_BOX; }
function scrollState() { return N.geometry('scroll', 0) || [0, 0, 0, 0]; }
function hit(x, y) {
  var id = N.geometry('hit', 0, +x, +y);
  var n = id ? nodeById(id) : null;
  while (n && n.nodeType !== 1) n = n.parentNode;
  return n;
}
function isRendered(el) {
  return str(N.declaration(1, el._id, '', 'get', 'display', '', '')) !== 'none';
}
var viewWidth = 320, viewHeight = 480, viewportKnown = false;
