// Geometry, asked of the native layout (laid out again only after a change).
function rectObject(r) {
  var x = r.x, y = r.y, w = r.width, h = r.height;
  return { left: x, top: y, x: x, y: y, width: w, height: h, right: x + w, bottom: y + h,
           toJSON: function () { return { x: x, y: y, width: w, height: h, top: y, right: x + w, bottom: y + h, left: x }; } };
}
var NO_OFFSETS = { offsetLeft: 0, offsetTop: 0, offsetWidth: 0, offsetHeight: 0, offsetParentId: 0 };
var NO_CLIENT_BOX = { clientLeft: 0, clientTop: 0, clientWidth: 0, clientHeight: 0,
                      scrollWidth: 0, scrollHeight: 0 };
var NO_SCROLL = { left: 0, top: 0 }, NO_RECT = { x: 0, y: 0, width: 0, height: 0 };
// An element's offset sizes; its client and scroll sizes.
function offsetBox(el) { return (el._id && N.offsetBox(el._id)) || NO_OFFSETS; }
function clientBox(el) { return (el._id && N.clientBox(el._id)) || NO_CLIENT_BOX; }
// The page's scroll offset, and an element's ({left, top}).
function pageScroll() { return N.pageScroll() || NO_SCROLL; }
function elementScroll(el) { return (el._id && N.elementScroll(el._id)) || NO_SCROLL; }
// A scroll's behavior: 'smooth', 'instant', or 'auto' (the scrolled box's scroll-behavior).
function scrollBehavior(options) {
  return options && typeof options === 'object' ? str(options.behavior) : 'auto';
}
function scrollElementTo(el, x, y, options, by) {
  if (el._id) N.scrollElementTo(el._id, x, y, scrollBehavior(options), !!by);
}
// scrollTo(x, y) or scrollTo({left, top, behavior}) against the current offset `now`.
function scrollTarget(args, now, by) {
  var x = args[0], y = args[1], o = null;
  if (x && typeof x === 'object') { o = x; x = o.left; y = o.top; }
  else if (args.length === 1 && by) { y = 0; }
  x = x === undefined ? (by ? 0 : now.left) : +x || 0;
  y = y === undefined ? (by ? 0 : now.top) : +y || 0;
  return { x: by ? now.left + x : x, y: by ? now.top + y : y, options: o };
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
  var id = N.hitTest(+x, +y);
  var n = id ? nodeById(id) : null;
  while (n && n.nodeType !== 1) n = n.parentNode;
  return n;
}
function isRendered(el) {
  return str(N.declarationValue(1, el._id, '', 'display')) !== 'none';
}
var viewWidth = 320, viewHeight = 480, viewportKnown = false;
