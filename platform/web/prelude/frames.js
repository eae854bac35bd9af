// Windows of other frames: a frame's window is its own global object when it shares this
// document's origin, else a stand-in that can only be sent messages, navigated and asked
// whether it is closed. The native side names a window by its page's id and answers
// [id, same origin, its global object or null].
var remoteWindows = {};
function remoteWindow(id) {
  if (remoteWindows[id]) return remoteWindows[id];
  var go = function (url) { N.navigateWindow(id, str(url)); };
  var loc = Object.create(null, {
    href: { set: go, enumerable: true },
    assign: { value: go }, replace: { value: go } });
  var w = Object.create(null, {
    postMessage: { value: function (message, targetOrigin) { sendMessage(id, message, targetOrigin); } },
    closed: { get: function () { return N.windowClosed(id); }, enumerable: true },
    location: { get: function () { return loc; }, set: go, enumerable: true } });
  return (remoteWindows[id] = w);
}
function windowOf(info) {
  if (!info) return null;
  return info[2] || remoteWindow(info[0]);
}

// What a message may carry: strings, numbers, booleans, null, plain objects and arrays,
// copied as JSON, at most 64 deep and 1 MiB of text.
var MESSAGE_DEPTH = 64, MESSAGE_SIZE = 1 << 20;
function cloneError(what) {
  return new global.DOMException(what + ' could not be cloned.', 'DataCloneError');
}
function messageText(value) {
  var size = 0, seen = [];
  function check(v, depth) {
    if (depth > MESSAGE_DEPTH) throw cloneError('A message nested too deeply');
    if (v === null || v === undefined || typeof v === 'boolean' || typeof v === 'number') return;
    if (typeof v === 'string') {
      size += v.length;
      if (size > MESSAGE_SIZE) throw cloneError('A message this large');
      return;
    }
    if (typeof v !== 'object') throw cloneError(typeof v === 'function' ? 'A function' : 'A ' + typeof v);
    var proto = Object.getPrototypeOf(v);
    var isArray = Array.isArray(v);
    if (!isArray && proto !== null && proto !== Object.prototype) throw cloneError('An object of this kind');
    if (seen.indexOf(v) >= 0) throw cloneError('A message that holds itself');
    seen.push(v);
    var keys = Object.keys(v);
    for (var i = 0; i < keys.length; i++) {
      size += keys[i].length;
      if (size > MESSAGE_SIZE) throw cloneError('A message this large');
      check(v[keys[i]], depth + 1);
    }
    seen.pop();
  }
  check(value, 0);
  var text = JSON.stringify(value === undefined ? null : value);
  if (text.length > 4 * MESSAGE_SIZE) throw cloneError('A message this large');
  return text;
}
function sendMessage(id, message, targetOrigin) {
  if (targetOrigin !== undefined && typeof targetOrigin === 'object' && targetOrigin !== null)
    targetOrigin = targetOrigin.targetOrigin;
  targetOrigin = targetOrigin === undefined ? '/' : str(targetOrigin);
  N.postMessage(id, messageText(message), targetOrigin);
}

function MessageEvent(type, init) {
  Event.call(this, type, init);
  this.data = init && init.data !== undefined ? init.data : null;
  this.origin = init && init.origin !== undefined ? str(init.origin) : '';
  this.lastEventId = '';
  this.source = init && init.source || null;
  this.ports = [];
}
MessageEvent.prototype = Object.create(Event.prototype);
ownConstructors([MessageEvent]);
global.MessageEvent = MessageEvent;

global.postMessage = function (message, targetOrigin) { sendMessage(N.pageId(), message, targetOrigin); };
Object.defineProperty(global, 'parent', {
  get: function () { return windowOf(N.relativeWindow(0)) || global; }, configurable: true });
Object.defineProperty(global, 'top', {
  get: function () { return windowOf(N.relativeWindow(1)) || global; }, configurable: true });
Object.defineProperty(global, 'frameElement', {
  get: function () { return N.frameElement() || null; }, configurable: true });
// frames is the window itself: its length and indexes are its iframes' windows in order.
Object.defineProperty(global, 'length', {
  get: function () { return N.childWindows().length; }, configurable: true });
// An index is defined as the document attaches its frames, not before: an indexed accessor on
// the window costs every context a tenth of its heap, and a window without frames has none.
var FRAME_INDEXES = 16, frameIndexesMade = 0;
function frameAttached() {
  if (frameIndexesMade >= FRAME_INDEXES) return;
  var i = frameIndexesMade++;
  try {
    Object.defineProperty(global, i, {
      get: function () { return windowOf(N.childWindows()[i]); }, configurable: true });
  } catch (e) {}  // the page's own index, made unchangeable before its frame came
}
Object.defineProperty(Element.prototype, 'srcdoc', {
  get: function () { var v = this.getAttribute('srcdoc'); return v === null ? '' : v; },
  set: function (v) { this.setAttribute('srcdoc', v); }, configurable: true });
function frameWindow(iframe) { return windowOf(N.frameWindow(iframe._id)); }
