// Touches, in a mobile browser's order: pointerdown, touchstart; touchmove while it moves;
// pointerup, touchend, then mousedown, mouseup and click at the same point unless a touch
// listener cancelled them, or the finger scrolled the page (`dragged`). Move and end go to the
// element the touch started on. Answers whether a listener cancelled the touch (no scrolling).
var touchState = null;
function touchAt(el, x, y) {
  var scroll = pageScroll();
  return new (inputEvents('Touch'))({ identifier: 0, target: el, clientX: x, clientY: y,
                     pageX: x + scroll.left, pageY: y + scroll.top, radiusX: 1, radiusY: 1, force: 1 });
}
function pointerInit(t, buttons) {
  return { bubbles: true, cancelable: true, view: global, clientX: t.clientX, clientY: t.clientY,
           pageX: t.pageX, pageY: t.pageY, screenX: t.screenX, screenY: t.screenY,
           pointerId: 1, pointerType: 'touch', isPrimary: true, buttons: buttons,
           pressure: buttons ? 0.5 : 0, width: 2, height: 2 };
}
function touchEvent(type, touch, active) {
  return new (inputEvents('TouchEvent'))(type, { bubbles: true, cancelable: type !== 'touchcancel', view: global,
                                touches: active ? [touch] : [], targetTouches: active ? [touch] : [],
                                changedTouches: [touch] });
}
function touchInput(phase, x, y, id, dragged) {
  var PointerEvent = inputEvents('PointerEvent'), MouseEvent = inputEvents('MouseEvent');
  var el = id ? nodeById(id) : null;
  while (el && el.nodeType !== 1) el = el.parentNode;
  if (!el) el = document.body;
  if (!el) return;
  if (phase === 'start' || (phase === 'end' && !touchState)) {
    touchState = { target: el, cancelled: false };
    var start = touchAt(el, x, y);
    el.dispatchEvent(new PointerEvent('pointerdown', pointerInit(start, 1)));
    if (!el.dispatchEvent(touchEvent('touchstart', start, true))) touchState.cancelled = true;
    if (phase === 'start') return touchState.cancelled;
  }
  if (!touchState) return;
  var target = touchState.target, t = touchAt(target, x, y);
  if (phase === 'move') {
    target.dispatchEvent(new PointerEvent('pointermove', pointerInit(t, 1)));
    if (!target.dispatchEvent(touchEvent('touchmove', t, true))) touchState.cancelled = true;
    return touchState.cancelled;
  }
  var state = touchState;
  touchState = null;
  if (phase === 'cancel') {
    target.dispatchEvent(new PointerEvent('pointercancel', pointerInit(t, 0)));
    target.dispatchEvent(touchEvent('touchcancel', t, false));
    return;
  }
  target.dispatchEvent(new PointerEvent('pointerup', pointerInit(t, 0)));
  if (!target.dispatchEvent(touchEvent('touchend', t, false))) state.cancelled = true;
  if (state.cancelled || dragged) return state.cancelled;
  var mouse = pointerInit(touchAt(el, x, y), 1);
  mouse.detail = 1;
  el.dispatchEvent(new MouseEvent('mousedown', mouse));
  mouse.buttons = 0;
  el.dispatchEvent(new MouseEvent('mouseup', mouse));
  // A browser's click after a tap is a PointerEvent of the touch (not its primary pointer).
  mouse.isPrimary = false;
  if (el.dispatchEvent(new PointerEvent('click', mouse))) activate(el, 0);
}
