// requestAnimationFrame: callbacks run together at the view's next frame (its frame clock, at
// the display's 60 Hz while the view is in a window), each given the frame's time; a callback
// asked for during a frame runs at the next one. No frame runs while none is pending.
var frameCallbacks = [];
var nextAnimationFrame = 1;
global.requestAnimationFrame = function (fn) {
  if (typeof fn !== 'function') throw new TypeError("requestAnimationFrame: parameter 1 is not of type 'FrameRequestCallback'");
  var id = nextAnimationFrame++;
  frameCallbacks.push({ id: id, fn: fn });
  N.requestFrame();
  return id;
};
var runningFrame = [];
global.cancelAnimationFrame = function (id) {
  for (var k = 0; k < runningFrame.length; k++) if (runningFrame[k].id === id) runningFrame[k].cancelled = true;
  for (var i = 0; i < frameCallbacks.length; i++)
    if (frameCallbacks[i].id === id) { frameCallbacks[i].cancelled = true; frameCallbacks.splice(i, 1); break; }
};
function runAnimationFrame(time) {
  var list = runningFrame = frameCallbacks;
  frameCallbacks = [];
  for (var i = 0; i < list.length; i++) {
    if (list[i].cancelled) continue;
    list[i].cancelled = true;
    try { list[i].fn.call(global, time); } catch (e) { reportException(e); }
  }
  runningFrame = [];
  if (frameCallbacks.length) N.requestFrame();
}

// The events of CSS transitions and animations, as the frame sends them.
function AnimationEvent(type, init) {
  Event.call(this, type, init);
  this.animationName = init && init.animationName !== undefined ? str(init.animationName) : '';
  this.elapsedTime = init ? num(init.elapsedTime) : 0;
  this.pseudoElement = init && init.pseudoElement !== undefined ? str(init.pseudoElement) : '';
}
AnimationEvent.prototype = Object.create(Event.prototype);
function TransitionEvent(type, init) {
  Event.call(this, type, init);
  this.propertyName = init && init.propertyName !== undefined ? str(init.propertyName) : '';
  this.elapsedTime = init ? num(init.elapsedTime) : 0;
  this.pseudoElement = init && init.pseudoElement !== undefined ? str(init.pseudoElement) : '';
}
TransitionEvent.prototype = Object.create(Event.prototype);
ownConstructors([AnimationEvent, TransitionEvent]);
global.AnimationEvent = AnimationEvent; global.TransitionEvent = TransitionEvent;
// [node id, type, name, elapsed time] by fours, in the order they are due; then the script
// animations' events.
function dispatchAnimationEvents(list) {
  for (var i = 0; i + 3 < list.length; i += 4) {
    var el = nodeById(list[i]), type = list[i + 1];
    if (!el) continue;
    var init = { bubbles: true, elapsedTime: list[i + 3] };
    var event;
    if (type.indexOf('transition') === 0) { init.propertyName = list[i + 2]; event = new TransitionEvent(type, init); }
    else { init.animationName = list[i + 2]; event = new AnimationEvent(type, init); }
    try { el.dispatchEvent(event); } catch (e) { reportException(e); }
  }
  if (webAnimationsMade) webAnimationsMade.dispatch();
}
