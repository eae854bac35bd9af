// requestAnimationFrame: callbacks run together at the display's next frame (60 Hz on the
// page's clock), each given the frame's time; a callback asked for during a frame runs at the
// next one. No timer runs while none is pending.
var FRAME_MS = 1000 / 60;
var frameCallbacks = [];
var nextAnimationFrame = 1;
var frameTimer = 0;
global.requestAnimationFrame = function (fn) {
  if (typeof fn !== 'function') throw new TypeError("requestAnimationFrame: parameter 1 is not of type 'FrameRequestCallback'");
  var id = nextAnimationFrame++;
  frameCallbacks.push({ id: id, fn: fn });
  if (!frameTimer) frameTimer = addTimer(runAnimationFrame, FRAME_MS - pageNow() % FRAME_MS, [], false);
  return id;
};
var runningFrame = [];
global.cancelAnimationFrame = function (id) {
  for (var k = 0; k < runningFrame.length; k++) if (runningFrame[k].id === id) runningFrame[k].cancelled = true;
  for (var i = 0; i < frameCallbacks.length; i++)
    if (frameCallbacks[i].id === id) { frameCallbacks[i].cancelled = true; frameCallbacks.splice(i, 1); break; }
  if (!frameCallbacks.length && frameTimer) { clearTimer(frameTimer); frameTimer = 0; }
};
function runAnimationFrame() {
  frameTimer = 0;
  var list = runningFrame = frameCallbacks, time = pageNow();
  frameCallbacks = [];
  for (var i = 0; i < list.length; i++) {
    if (list[i].cancelled) continue;
    list[i].cancelled = true;
    try { list[i].fn.call(global, time); } catch (e) { reportException(e); }
  }
  runningFrame = [];
}
