// Geometry, asked of the native layout (laid out again only after a change).
function rectObject(a, i) {
  var x = a[i], y = a[i + 1], w = a[i + 2], h = a[i + 3];
  return { left: x, top: y, x: x, y: y, width: w, height: h, right: x + w, bottom: y + h,
           toJSON: function () { return { x: x, y: y, width: w, height: h, top: y, right: x + w, bottom: y + h, left: x }; } };
}
var NO_BOX = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0];
function boxOf(el) { return (el._id && N.geometry('box', el._id)) || NO_BOX; }
function scrollState() { return N.geometry('scroll', 0) || [0, 0, 0, 0]; }
// An element's [scrollLeft, scrollTop, most left, most top], moved first by `how`
// ('elementScrollTo' at once, 'elementScrollSmooth', 'elementScrollAuto' by scroll-behavior).
function elementScroll(el, how, x, y) {
  return (el._id && N.geometry(how || 'elementScroll', el._id, x, y)) || [0, 0, 0, 0];
}
function scrollHow(options, element) {
  var b = options && typeof options === 'object' ? str(options.behavior) : 'auto';
  if (b === 'smooth') return element ? 'elementScrollSmooth' : 'scrollToSmooth';
  if (b === 'instant') return element ? 'elementScrollTo' : 'scrollTo';
  return element ? 'elementScrollAuto' : 'scrollToAuto';
}
// scrollTo(x, y) or scrollTo({left, top, behavior}) against the current offset `now`.
function scrollTarget(args, now, by) {
  var x = args[0], y = args[1], o = null;
  if (x && typeof x === 'object') { o = x; x = o.left; y = o.top; }
  else if (args.length === 1 && by) { y = 0; }
  x = x === undefined ? (by ? 0 : now[0]) : +x || 0;
  y = y === undefined ? (by ? 0 : now[1]) : +y || 0;
  return { x: by ? now[0] + x : x, y: by ? now[1] + y : y, options: o };
}
function dispatchScrollEvents(list) {
  for (var i = 0; i + 1 < list.length; i += 2) {
    var target = list[i] ? nodeById(list[i]) : document;
    if (!target) continue;
    // An element's scroll does not bubble; the page's goes from the document to the window.
    var event = new Event(list[i + 1], { bubbles: !list[i] });
    try { target.dispatchEvent(event); } catch (e) { reportException(e); }
  }
}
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
