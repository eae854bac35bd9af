// Events.
function Event(type, init) {
  this.type = str(type);
  this.bubbles = !!(init && init.bubbles);
  this.cancelable = !!(init && init.cancelable);
  this.defaultPrevented = false;
  this.target = null;
  this.currentTarget = null;
  this.detail = init && init.detail !== undefined ? init.detail : null;
  this.eventPhase = 0;
  this._stop = false;
  this.timeStamp = Date.now();
}
[['NONE', 0], ['CAPTURING_PHASE', 1], ['AT_TARGET', 2], ['BUBBLING_PHASE', 3]].forEach(function (c) {
  Object.defineProperty(Event, c[0], { value: c[1], enumerable: true });
  Object.defineProperty(Event.prototype, c[0], { value: c[1], enumerable: true });
});
Event.prototype.initEvent = function (type, bubbles, cancelable) {
  this.type = str(type); this.bubbles = !!bubbles; this.cancelable = !!cancelable;
};
Event.prototype.initCustomEvent = function (type, bubbles, cancelable, detail) {
  this.initEvent(type, bubbles, cancelable); this.detail = detail;
};
// A passive listener cannot cancel.
Event.prototype.preventDefault = function () { if (this.cancelable && !this._passive) this.defaultPrevented = true; };
Event.prototype.stopPropagation = function () { this._stop = true; };
Event.prototype.stopImmediatePropagation = function () { this._stop = true; this._stopNow = true; };
function CustomEvent(type, init) { Event.call(this, type, init); }
CustomEvent.prototype = Object.create(Event.prototype);
function num(v, d) { v = +v; return isFinite(v) ? v : (d || 0); }
// Subclasses name their constructors, as a browser's do.
function ownConstructors(list) {
  list.forEach(function (c) {
    Object.defineProperty(c.prototype, 'constructor', { value: c, writable: true, configurable: true });
  });
}
ownConstructors([CustomEvent]);
// The input events, with their init dictionaries; made when the page first names one of them or
// a finger first touches it.
var inputEventsMade = null;
function inputEvents(name) { return (inputEventsMade || (inputEventsMade = makeInputEvents()))[name]; }
function makeInputEvents() {
  function UIEvent(type, init) {
    Event.call(this, type, init);
    this.view = (init && init.view) || null;
    this.detail = num(init && init.detail);
  }
  UIEvent.prototype = Object.create(Event.prototype);
  var MODIFIERS = ['ctrlKey', 'shiftKey', 'altKey', 'metaKey'];
  function MouseEvent(type, init) {
    UIEvent.call(this, type, init);
    init = init || {};
    this.screenX = num(init.screenX); this.screenY = num(init.screenY);
    this.clientX = num(init.clientX); this.clientY = num(init.clientY);
    this.pageX = num(init.pageX, this.clientX); this.pageY = num(init.pageY, this.clientY);
    this.x = this.clientX; this.y = this.clientY;
    this.offsetX = num(init.offsetX); this.offsetY = num(init.offsetY);
    this.button = num(init.button); this.buttons = num(init.buttons);
    this.relatedTarget = init.relatedTarget || null;
    for (var i = 0; i < MODIFIERS.length; i++) this[MODIFIERS[i]] = !!init[MODIFIERS[i]];
  }
  MouseEvent.prototype = Object.create(UIEvent.prototype);
  function PointerEvent(type, init) {
    MouseEvent.call(this, type, init);
    init = init || {};
    this.pointerId = num(init.pointerId); this.width = num(init.width, 1); this.height = num(init.height, 1);
    this.pressure = num(init.pressure); this.tiltX = num(init.tiltX); this.tiltY = num(init.tiltY);
    this.pointerType = str(init.pointerType); this.isPrimary = !!init.isPrimary;
  }
  PointerEvent.prototype = Object.create(MouseEvent.prototype);
  function Touch(init) {
    init = init || {};
    this.identifier = num(init.identifier); this.target = init.target || null;
    this.clientX = num(init.clientX); this.clientY = num(init.clientY);
    this.screenX = num(init.screenX, this.clientX); this.screenY = num(init.screenY, this.clientY);
    this.pageX = num(init.pageX, this.clientX); this.pageY = num(init.pageY, this.clientY);
    this.radiusX = num(init.radiusX); this.radiusY = num(init.radiusY);
    this.rotationAngle = num(init.rotationAngle); this.force = num(init.force);
  }
  function touchList(list) {
    var out = (list || []).slice();
    out.item = function (i) { return this[i] || null; };
    return out;
  }
  function TouchEvent(type, init) {
    UIEvent.call(this, type, init);
    init = init || {};
    this.touches = touchList(init.touches);
    this.targetTouches = touchList(init.targetTouches);
    this.changedTouches = touchList(init.changedTouches);
    for (var i = 0; i < MODIFIERS.length; i++) this[MODIFIERS[i]] = !!init[MODIFIERS[i]];
  }
  TouchEvent.prototype = Object.create(UIEvent.prototype);
  ownConstructors([UIEvent, MouseEvent, PointerEvent, TouchEvent]);
  return { UIEvent: UIEvent, MouseEvent: MouseEvent, PointerEvent: PointerEvent, TouchEvent: TouchEvent, Touch: Touch };
}

// Listeners in the order they were added, each capturing or not; an event handler (el.onclick,
// an onclick attribute) takes its place among the non-capturing ones when it is first set, as in
// a browser, and a parsed handler attribute comes first. A {once: true} listener is removed as
// its first call begins; a {passive: true} one cannot cancel the event.
function listenersOf(target, type) {
  var map = target._listeners || (target._listeners = {});
  return map[type] || (map[type] = []);
}
function listenerCapture(options) {
  return options && typeof options === 'object' ? !!options.capture : !!options;
}
var EventTarget = {
  addEventListener: function (type, fn, options) {
    var t = this == null ? global : this;
    if (!fn) return;
    var capture = listenerCapture(options), object = options && typeof options === 'object';
    var list = listenersOf(t, str(type));
    for (var i = 0; i < list.length; i++) if (list[i].fn === fn && list[i].capture === capture) return;
    list.push({ fn: fn, capture: capture, once: !!(object && options.once), passive: !!(object && options.passive) });
  },
  removeEventListener: function (type, fn, options) {
    var t = this == null ? global : this;
    var list = t._listeners && t._listeners[str(type)];
    if (!list) return;
    var capture = listenerCapture(options);
    for (var i = 0; i < list.length; i++)
      if (list[i].fn === fn && list[i].capture === capture) { list[i].removed = true; list.splice(i, 1); return; }
  },
  // DOM standard, "dispatch": the capturing listeners from the window down to the target's, then
  // the target's other listeners and, for an event that bubbles, its ancestors' up to the window.
  dispatchEvent: function (event) {
    var t = this == null ? global : this;
    if (!(event instanceof Event)) throw new TypeError("dispatchEvent: parameter 1 is not of type 'Event'");
    event.target = t;
    var path = [];
    for (var n = t; n; n = n.parentNode) path.push(n);
    if (path[path.length - 1] === document && t !== global) path.push(global);
    for (var k = path.length - 1; k >= 0 && !event._stop; k--)
      invokeListeners(path[k], event, k === 0 ? Event.AT_TARGET : Event.CAPTURING_PHASE, true);
    for (var j = 0; j < path.length && !event._stop; j++) {
      if (j > 0 && !event.bubbles) break;
      invokeListeners(path[j], event, j === 0 ? Event.AT_TARGET : Event.BUBBLING_PHASE, false);
    }
    return endDispatch(event);
  }
};
function endDispatch(event) {
  event.eventPhase = Event.NONE;
  event.currentTarget = null;
  event._stop = false; event._stopNow = false;
  return !event.defaultPrevented;
}
// An event at a target alone (the window's own events): its capturing listeners, then the others.
function fire(target, event) {
  if (!event.target) event.target = target;
  invokeListeners(target, event, Event.AT_TARGET, true);
  if (!event._stop) invokeListeners(target, event, Event.AT_TARGET, false);
  return endDispatch(event);
}
function invokeListeners(target, event, phase, capturing) {
  event.currentTarget = target;
  event.eventPhase = phase;
  var type = event.type;
  var list = target._listeners && target._listeners[type];
  list = list ? list.slice() : [];
  if (!capturing) {
    var handled = false;
    for (var i = 0; i < list.length; i++) if (list[i].handler) handled = true;
    // A handler without a place among the listeners: a parsed attribute runs first, a plain
    // object's onload (set before handlers had places) last.
    if (!handled && parsedHandler(target, type)) list.unshift({ handler: true });
    else if (!handled) list.push({ handler: true });
  }
  for (var j = 0; j < list.length; j++) {
    var entry = list[j];
    if (entry.removed || !!entry.capture !== capturing) continue;
    if (entry.handler) { runHandler(target, event); }
    else {
      if (entry.once) EventTarget.removeEventListener.call(target, type, entry.fn, entry.capture);
      event._passive = entry.passive;
      try {
        var fn = entry.fn;
        if (typeof fn === 'function') fn.call(target, event);
        else if (fn && typeof fn.handleEvent === 'function') fn.handleEvent(event);
      } catch (e) { reportException(e); }
      event._passive = false;
    }
    if (event._stopNow) return;
  }
}
function runHandler(target, event) {
  var handler = target['on' + event.type];
  if (typeof handler !== 'function') return;
  try {
    if (target === global && event.type === 'error' && event instanceof ErrorEvent) {
      if (handler.call(global, event.message, event.filename, event.lineno, event.colno, event.error) === true)
        event.preventDefault();
    } else if (handler.call(target, event) === false) {
      event.preventDefault();
    }
  } catch (e) { reportException(e); }
}
// An exception no script caught: a console line, and an `error` event at the window (whose
// own listeners' exceptions are only logged).
var reportingError = false;
function reportException(e) {
  logError(e);
  if (reportingError) return;
  reportingError = true;
  try {
    var message = e && e.message !== undefined ? 'Uncaught ' + e.name + ': ' + e.message : 'Uncaught ' + str(e);
    fire(global, new ErrorEvent('error', { message: message, error: e, cancelable: true }));
  } finally { reportingError = false; }
}
function ErrorEvent(type, init) {
  Event.call(this, type, init);
  init = init || {};
  this.message = str(init.message); this.filename = str(init.filename);
  this.lineno = num(init.lineno); this.colno = num(init.colno);
  this.error = init.error === undefined ? null : init.error;
}
ErrorEvent.prototype = Object.create(Event.prototype);
ErrorEvent.prototype.constructor = ErrorEvent;
