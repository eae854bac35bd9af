/*
 * Holds, as one string, the script that gives a page its window, document and other browser
 * objects. Script nodes keep their own tree and attributes, and changes made from script are
 * passed by node id through `__native`, which also answers for selectors, styles, layout, storage
 * and requests. In the other direction the native side calls `__dom`: `load` builds the script
 * tree from the parser's, `contentLoaded` and `loaded` fire the stages of the load, and timers,
 * answers, pictures and touches are reported there. Groups of interfaces such as input events,
 * history and requests are made on first use.
 */
#include "platform/web/Prelude.h"

namespace platform::web {

// Run this as a classic script, where the outermost `this` is the window, after `__native` is
// installed: the first statements read it and `N.userAgent()` is called while the text runs. The
// raw string keeps the regular expressions' backslashes as written and ends at the first `)JS"`,
// so the script cannot contain that sequence. Ids tie the two trees together: parsed nodes bring
// theirs, while nodes made by script get one from `N.domCreate`. Call `__dom.load` before the
// other load steps; when `loaded` answers false, the load event waits for pictures and
// `N.loadFinished()` follows it.
const char* const kPrelude = R"JS(
(function (global) {
'use strict';
var N = __native;
var VOID = {area:1, base:1, br:1, col:1, embed:1, hr:1, img:1, input:1, link:1, meta:1,
            param:1, source:1, track:1, wbr:1};
var INLINE = {a:1, span:1, b:1, i:1, em:1, strong:1, small:1, font:1, u:1, br:1, img:1,
              label:1, code:1, sub:1, sup:1};
var HIDDEN = {head:1, script:1, style:1, title:1, meta:1, link:1, noscript:1, template:1};

function str(v) { return v === undefined || v === null ? '' : String(v); }
function logError(e) {
  var text = e && e.stack !== undefined && e.message !== undefined ? e.name + ': ' + e.message
                                                                    : str(e);
  N.log('error', text);
}
// Globals made on first use: an accessor until the page reads or assigns the name, then the
// ordinary property it stands for (writable, enumerable, configurable) in the same place among
// the window's properties. `make(name)` makes the value.
function settleGlobal(name, value) {
  Object.defineProperty(global, name, { value: value, writable: true, enumerable: true, configurable: true });
  return value;
}
function lazyGlobal(name, make) {
  Object.defineProperty(global, name, {
    get: function () { return settleGlobal(name, make(name)); },
    set: function (value) { settleGlobal(name, value); },
    enumerable: true, configurable: true });
}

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

// Event handlers as properties (el.onclick, window.onload, document.onreadystatechange...):
// a function set from script, else the handler attribute's text compiled, else null. The body's
// attributes for the window's events (<body onload>) are the window's handlers.
var HANDLER_PROPS = ['onabort', 'onanimationend', 'onanimationiteration', 'onanimationstart', 'onblur',
  'oncanplay', 'oncanplaythrough', 'onchange', 'onclick', 'oncontextmenu', 'ondblclick', 'ondurationchange',
  'onended', 'onerror', 'onfocus', 'oninput', 'oninvalid', 'onkeydown', 'onkeypress', 'onkeyup', 'onload',
  'onloadeddata', 'onloadedmetadata', 'onloadstart', 'onmousedown', 'onmouseenter', 'onmouseleave',
  'onmousemove', 'onmouseout', 'onmouseover', 'onmouseup', 'onpause', 'onplay', 'onplaying',
  'onpointercancel', 'onpointerdown', 'onpointerenter', 'onpointerleave', 'onpointermove', 'onpointerout',
  'onpointerover', 'onpointerup', 'onprogress', 'onratechange', 'onreset', 'onresize', 'onscroll',
  'onseeked', 'onseeking', 'onselect', 'onstalled', 'onsubmit', 'onsuspend', 'ontimeupdate', 'ontoggle',
  'ontouchcancel', 'ontouchend', 'ontouchmove', 'ontouchstart', 'ontransitionend', 'onvolumechange',
  'onwaiting', 'onwheel'];
var WINDOW_PROPS = ['onafterprint', 'onbeforeprint', 'onbeforeunload', 'onhashchange', 'onlanguagechange',
  'onmessage', 'onoffline', 'ononline', 'onorientationchange', 'onpagehide', 'onpageshow', 'onpopstate',
  'onstorage', 'onunhandledrejection', 'onunload'];
var BODY_FORWARDED = { blur: 1, error: 1, focus: 1, load: 1, resize: 1, scroll: 1, afterprint: 1,
                       beforeprint: 1, beforeunload: 1, hashchange: 1, languagechange: 1, message: 1,
                       offline: 1, online: 1, orientationchange: 1, pagehide: 1, pageshow: 1, popstate: 1,
                       storage: 1, unhandledrejection: 1, unload: 1 };
function forwardsToWindow(target, type) {
  return target && target.nodeType === 1 && (target.localName === 'body' || target.localName === 'frameset') &&
         BODY_FORWARDED[type];
}
function parsedHandler(target, type) {
  if (target === global) { var b = document.body; return !!(b && b._attrs.hasOwnProperty('on' + type) && BODY_FORWARDED[type]); }
  return !!(target && target._attrs && target._attrs.hasOwnProperty('on' + type));
}
function handlerMarker(target, type, present) {
  var list = listenersOf(target, type);
  for (var i = 0; i < list.length; i++)
    if (list[i].handler) { if (!present) { list[i].removed = true; list.splice(i, 1); } return; }
  if (present) list.push({ handler: true });
}
function getHandler(target, type) {
  var own = target._handlerProps;
  if (own && own.hasOwnProperty(type)) return own[type];
  if (target === global) {
    var body = document.body;
    return body && BODY_FORWARDED[type] ? inlineHandler(body, 'on' + type) : null;
  }
  return inlineHandler(target, 'on' + type);
}
function setHandler(target, type, fn) {
  fn = typeof fn === 'function' || (fn && typeof fn === 'object') ? fn : null;
  (target._handlerProps || (target._handlerProps = {}))[type] = fn;
  handlerMarker(target, type, !!fn);
}
// The handler attribute changed (set or removed): it is the handler again.
function handlerAttributeChanged(el, name, present) {
  var type = name.slice(2), target = forwardsToWindow(el, type) ? global : el;
  if (target._handlerProps) delete target._handlerProps[type];
  handlerMarker(target, type, present);
}
// `props`: the handler properties' names, "on" and the event's type.
function defineHandlers(proto, props, forward) {
  props.forEach(function (prop) {
    var type = prop.slice(2);
    Object.defineProperty(proto, prop, {
      get: function () {
        var t = this == null ? global : this;
        return forward && forwardsToWindow(t, type) ? getHandler(global, type) : getHandler(t, type);
      },
      set: function (fn) {
        var t = this == null ? global : this;
        setHandler(forward && forwardsToWindow(t, type) ? global : t, type, fn);
      },
      configurable: true, enumerable: true });
  });
}

// An element's handler attribute ("onclick='...'") as a function of `event`, made once per
// text; null without one or when its text does not compile.
function inlineHandler(target, name) {
  var attrs = target && target._attrs;
  if (!attrs || !attrs.hasOwnProperty(name)) return null;
  var cache = target._inlineHandlers || (target._inlineHandlers = {});
  var entry = cache[name];
  if (!entry || entry.text !== attrs[name]) {
    var fn = null;
    try { fn = new Function('event', attrs[name]); } catch (e) { reportException(e); }
    entry = cache[name] = { text: attrs[name], fn: fn };
  }
  return entry.fn;
}

// Lists of nodes: arrays underneath, so they index, count and iterate as arrays do, with
// item() (and namedItem() for element collections).
function NodeList() {}
NodeList.prototype = Object.create(Array.prototype);
NodeList.prototype.item = function (i) { return this[i] || null; };
function HTMLCollection() {}
HTMLCollection.prototype = Object.create(Array.prototype);
HTMLCollection.prototype.item = function (i) { return this[i] || null; };
HTMLCollection.prototype.namedItem = function (name) {
  name = str(name);
  for (var i = 0; i < this.length; i++)
    if (this[i].getAttribute('id') === name || this[i].getAttribute('name') === name) return this[i];
  return null;
};
function asList(array, kind) {
  Object.setPrototypeOf(array, kind.prototype);
  return array;
}

// Nodes.
function Node() {}
Node.ELEMENT_NODE = 1; Node.TEXT_NODE = 3; Node.COMMENT_NODE = 8; Node.DOCUMENT_NODE = 9;
for (var key in EventTarget) Node.prototype[key] = EventTarget[key];
Object.defineProperties(Node.prototype, {
  firstChild: { get: function () { return this.childNodes[0] || null; } },
  lastChild: { get: function () { return this.childNodes[this.childNodes.length - 1] || null; } },
  nextSibling: { get: function () { return sibling(this, 1); } },
  previousSibling: { get: function () { return sibling(this, -1); } },
  parentElement: { get: function () {
    return this.parentNode && this.parentNode.nodeType === 1 ? this.parentNode : null; } },
  ownerDocument: { get: function () { return document; } },
  isConnected: { get: function () {
    for (var n = this; n; n = n.parentNode) if (n === document) return true;
    return false; } },
  textContent: {
    get: function () { return textOf(this); },
    set: function (v) { setText(this, v); } }
});
function sibling(node, step) {
  var p = node.parentNode;
  if (!p) return null;
  return p.childNodes[p.childNodes.indexOf(node) + step] || null;
}
Node.prototype.hasChildNodes = function () { return this.childNodes.length > 0; };
Node.prototype.contains = function (other) {
  for (var n = other; n; n = n.parentNode) if (n === this) return true;
  return false;
};
Node.prototype.appendChild = function (child) { return this.insertBefore(child, null); };
Node.prototype.insertBefore = function (child, ref) {
  if (!child || !(child instanceof Node)) throw new TypeError('insertBefore: not a node');
  if (child.contains(this)) throw domException('HierarchyRequestError', 'The new child element contains the parent.');
  if (child.nodeType === 11) {
    var kids = child.childNodes.slice();
    if (!kids.length) return child;
    var before = ref ? ref.previousSibling : this.lastChild;
    queueMutation(child, 'childList', { removedNodes: kids });
    mutationsHeld++;
    try { for (var i = 0; i < kids.length; i++) this.insertBefore(kids[i], ref); }
    finally { mutationsHeld--; }
    queueMutation(this, 'childList', { addedNodes: kids, previousSibling: before, nextSibling: ref });
    return child;
  }
  if (ref && ref.parentNode !== this) throw new Error('NotFoundError: not a child');
  if (child === ref) ref = child.nextSibling;
  if (child.parentNode) detach(child);
  var at = ref ? this.childNodes.indexOf(ref) : -1;
  if (at < 0) this.childNodes.push(child); else this.childNodes.splice(at, 0, child);
  child.parentNode = this;
  N.domInsert(this._id, child._id, ref ? ref._id : -1);
  queueMutation(this, 'childList', { addedNodes: [child], previousSibling: child.previousSibling, nextSibling: ref });
  if (this.isConnected) connected(child);
  return child;
};
Node.prototype.removeChild = function (child) {
  if (!child || child.parentNode !== this) throw new Error('NotFoundError: not a child');
  detach(child);
  return child;
};
Node.prototype.remove = function () { if (this.parentNode) detach(this); };
Node.prototype.replaceChild = function (child, old) {
  if (!old || old.parentNode !== this) throw domException('NotFoundError', 'The node to be replaced is not a child of this node.');
  if (child === old) return old;
  if (child && child.nodeType !== 11 && child.parentNode) detach(child);
  var before = old.previousSibling, after = old.nextSibling;
  var added = child && child.nodeType === 11 ? child.childNodes.slice() : [child];
  mutationsHeld++;
  try { this.insertBefore(child, old); this.removeChild(old); }
  finally { mutationsHeld--; }
  queueMutation(this, 'childList', { addedNodes: added, removedNodes: [old], previousSibling: before, nextSibling: after });
  return old;
};
Node.prototype.cloneNode = function (deep) {
  var copy;
  if (this.nodeType === 3) return document.createTextNode(this.data);
  if (this.nodeType === 8) return document.createComment(this.data);
  copy = document.createElement(this.tagName);
  for (var k in this._attrs) copy.setAttribute(k, this._attrs[k]);
  if (deep) for (var i = 0; i < this.childNodes.length; i++)
    copy.appendChild(this.childNodes[i].cloneNode(true));
  return copy;
};
function detach(node) {
  var p = node.parentNode;
  queueMutation(p, 'childList', { removedNodes: [node], previousSibling: node.previousSibling, nextSibling: node.nextSibling });
  p.childNodes.splice(p.childNodes.indexOf(node), 1);
  node.parentNode = null;
  N.domRemove(node._id);
}
function textOf(node) {
  if (node.nodeType === 3) return node.data;
  if (node.nodeType === 8) return '';
  var out = '';
  for (var i = 0; i < node.childNodes.length; i++) out += textOf(node.childNodes[i]);
  return out;
}
function setText(node, v) {
  if (node.nodeType === 3 || node.nodeType === 8) { node.data = str(v); return; }
  replaceAllChildren(node, str(v) !== '' ? [document.createTextNode(str(v))] : []);
}

// Every node has the id of its native copy (dom::Document), which the native side made: the
// parser's nodes come with theirs, a script's are made here.
function Text(data, id) {
  this.nodeType = 3; this.nodeName = '#text'; this._data = str(data);
  this.childNodes = []; this.parentNode = null;
  track(this, id !== undefined ? id : N.domCreate(3, this._data));
}
Text.prototype = Object.create(Node.prototype);
Object.defineProperty(Text.prototype, 'data', {
  get: function () { return this._data; },
  set: function (v) {
    var old = this._data;
    this._data = str(v);
    N.domSetData(this._id, this._data);
    queueMutation(this, 'characterData', { oldValue: old });
  } });
Object.defineProperty(Text.prototype, 'nodeValue', {
  get: function () { return this.data; }, set: function (v) { this.data = str(v); } });
Object.defineProperty(Text.prototype, 'length', { get: function () { return this._data.length; } });
function Comment(data, id) {
  this.nodeType = 8; this.nodeName = '#comment'; this._data = str(data);
  this.childNodes = []; this.parentNode = null;
  track(this, id !== undefined ? id : N.domCreate(8, this._data));
}
Comment.prototype = Object.create(Text.prototype);

// The nodes by the id of their native copy, held weakly: what the native side answers (the
// elements a selector matched) maps back to them, and a node the page let go of is forgotten
// on both sides.
var nodesById = new Map();
var released = typeof FinalizationRegistry === 'function'
  ? new FinalizationRegistry(function (id) { nodesById.delete(id); N.domRelease(id); }) : null;
function track(node, id) {
  node._id = id;
  nodesById.set(id, typeof WeakRef === 'function' ? new WeakRef(node) : { deref: function () { return node; } });
  if (released) released.register(node, id);
}
function nodeById(id) {
  if (id === 0) return document;
  var ref = nodesById.get(id);
  return ref ? ref.deref() || null : null;
}

// A CSS declaration block as scripts see it: an element's inline style (el.style), a computed
// style (getComputedStyle) or a rule's declarations. The native side parses, keeps and
// serialises; properties read and set by their camel-case or dashed names.
function dashed(name) {
  name = str(name);
  if (name === 'cssFloat') return 'float';
  if (name.indexOf('-') >= 0) return name.toLowerCase();
  name = name.replace(/^(webkit|Webkit|moz|Moz|ms)(?=[A-Z])/, function (m) { return '-' + m.toLowerCase(); });
  return name.replace(/[A-Z]/g, function (c) { return '-' + c.toLowerCase(); });
}
// `kind`: 0 an element's inline style, 1 a computed style (read-only), 2 a rule's block.
function CSSStyleDeclaration(kind, target, pseudo) {
  this._kind = kind; this._target = target; this._pseudo = pseudo || '';
}
var declarationProto = CSSStyleDeclaration.prototype;
declarationProto._call = function (op, name, value, priority) {
  var t = this._target;
  var r = N.declaration(this._kind, this._kind === 2 ? t : t._id, this._pseudo, op,
                        name === undefined ? '' : str(name), value === undefined ? '' : str(value),
                        priority === undefined ? '' : str(priority));
  if (this._kind === 0 && (op === 'set' || op === 'remove' || op === 'cssText=')) t._inlineChanged();
  return r;
};
declarationProto._readOnly = function () {
  if (this._kind === 1) throw new Error('NoModificationAllowedError: a computed style cannot be changed');
};
declarationProto.getPropertyValue = function (name) {
  var v = this._call('get', dashed(name).trim());
  return v === undefined ? '' : v;
};
declarationProto.getPropertyPriority = function (name) { return this._call('priority', dashed(name).trim()); };
declarationProto.setProperty = function (name, value, priority) {
  this._readOnly();
  this._call('set', str(name).trim(), value === null ? '' : value, priority);
};
declarationProto.removeProperty = function (name) {
  this._readOnly();
  return this._call('remove', str(name).trim());
};
declarationProto.item = function (i) { return this._call('item', String(i >>> 0)); };
Object.defineProperties(declarationProto, {
  cssText: { get: function () { return this._call('cssText'); },
             set: function (v) { this._readOnly(); this._call('cssText=', '', v); } },
  length: { get: function () { return +this._call('length'); } },
  parentRule: { get: function () { return null; } }
});
// The proxy gives the camel-case and dashed properties (style.backgroundColor,
// style['background-color']); a name that is no CSS property is an ordinary property.
var declarationHandler = {
  get: function (t, key) {
    if (typeof key !== 'string' || key in t || key[0] === '_') return t[key];
    if (/^\d+$/.test(key)) return t.item(+key);
    var v = t._call('get', dashed(key));
    return v === undefined ? t._extra && t._extra[key] : v;
  },
  set: function (t, key, value) {
    if (typeof key !== 'string' || key in t || key[0] === '_') { t[key] = value; return true; }
    if (t._kind === 1) return true;
    if (t._call('known', dashed(key)) === 'true') t._call('set', dashed(key), value === null ? '' : value, '');
    else (t._extra || (t._extra = {}))[key] = value;
    return true;
  },
  has: function (t, key) {
    return key in t || (typeof key === 'string' && t._call('known', dashed(key)) === 'true');
  }
};
function declaration(kind, target, pseudo) {
  return new Proxy(new CSSStyleDeclaration(kind, target, pseudo), declarationHandler);
}

// The style sheet object model: sheets and rules are native, known here by handle; one script
// object per handle, so that a rule read twice is the same object.
// Made when the page first asks for a sheet or names one of the interfaces.
var cssomMade = null;
function cssom(name) { return (cssomMade || (cssomMade = makeCSSOM()))[name]; }
function cssObject(handle) { return cssom('cssObject')(handle); }
function ownSheet(el) { return cssom('ownSheet')(el); }
function makeCSSOM() {
  var cssObjects = new Map();
  function cssObject(handle) {
    if (!handle) return null;
    var o = cssObjects.get(handle);
    if (o) return o;
    var kind = N.sheetQuery(handle, 'kind', '', 0);
    if (kind === undefined) return null;
    if (kind === 'sheet') o = new CSSStyleSheet(handle);
    else o = new (RULE_TYPES[+N.sheetQuery(handle, 'type', '', 0)] || CSSRule)(handle);
    cssObjects.set(handle, o);
    return o;
  }
  function sheetCall(handle, op, text, index) {
    var r = N.sheetQuery(handle, op, text === undefined ? '' : str(text), index === undefined ? 0 : +index);
    if (typeof r === 'string' && r[0] === '!') throw domException(r.slice(1), op + ' failed');
    return r;
  }
  function ruleList(handle) {
    var handles = N.childRules(handle);
    if (typeof handles === 'string')
      throw domException(handles.slice(1), 'Cannot access rules of a style sheet of another origin');
    return handles.map(cssObject);
  }
  function CSSStyleSheet(handle) { this._h = handle; }
  Object.defineProperties(CSSStyleSheet.prototype, {
    cssRules: { get: function () { return ruleList(this._h); } },
    rules: { get: function () { return ruleList(this._h); } },
    disabled: { get: function () { return sheetCall(this._h, 'disabled') === 'true'; },
                set: function (v) { sheetCall(this._h, 'disabled=', v ? 'true' : 'false'); } },
    href: { get: function () { var h = sheetCall(this._h, 'href'); return h === undefined ? null : h; } },
    ownerNode: { get: function () { var id = +sheetCall(this._h, 'owner'); return id ? nodeById(id) : null; } },
    media: { get: function () { return { mediaText: sheetCall(this._h, 'mediaText') || '' }; } },
    type: { get: function () { return 'text/css'; } },
    title: { get: function () { return null; } }
  });
  CSSStyleSheet.prototype.insertRule = function (text, index) {
    return +sheetCall(this._h, 'insertRule', text, index === undefined ? 0 : index);
  };
  CSSStyleSheet.prototype.deleteRule = function (index) { sheetCall(this._h, 'deleteRule', '', index); };
  CSSStyleSheet.prototype.addRule = function (selector, style, index) {
    var at = index === undefined ? this.cssRules.length : index;
    this.insertRule(str(selector) + ' { ' + str(style) + ' }', at);
    return -1;
  };
  CSSStyleSheet.prototype.removeRule = function (index) { this.deleteRule(index === undefined ? 0 : index); };
  function CSSRule(handle) { this._h = handle; }
  CSSRule.STYLE_RULE = 1; CSSRule.IMPORT_RULE = 3; CSSRule.MEDIA_RULE = 4; CSSRule.FONT_FACE_RULE = 5;
  CSSRule.KEYFRAMES_RULE = 7; CSSRule.KEYFRAME_RULE = 8; CSSRule.SUPPORTS_RULE = 12;
  Object.defineProperties(CSSRule.prototype, {
    type: { get: function () { return +sheetCall(this._h, 'type'); } },
    cssText: { get: function () { return sheetCall(this._h, 'cssText') || ''; } },
    parentStyleSheet: { get: function () { return cssObject(+sheetCall(this._h, 'sheet') || 0); } }
  });
  function ruleKind(props) {
    function Rule(handle) { CSSRule.call(this, handle); }
    Rule.prototype = Object.create(CSSRule.prototype);
    Object.defineProperties(Rule.prototype, props);
    return Rule;
  }
  var grouping = {
    cssRules: { get: function () { return ruleList(this._h); } },
    insertRule: { value: function (text, index) { return +sheetCall(this._h, 'insertRule', text, index === undefined ? 0 : index); } },
    deleteRule: { value: function (index) { sheetCall(this._h, 'deleteRule', '', index); } },
    conditionText: { get: function () { return sheetCall(this._h, 'conditionText') || ''; } }
  };
  var CSSStyleRule = ruleKind({
    selectorText: { get: function () { return sheetCall(this._h, 'selectorText') || ''; },
                    set: function (v) { sheetCall(this._h, 'selectorText=', v); } },
    style: { get: function () { return this._style || (this._style = declaration(2, this._h)); } }
  });
  var CSSMediaRule = ruleKind(Object.assign({
    media: { get: function () { return { mediaText: sheetCall(this._h, 'mediaText') || '' }; } }
  }, grouping));
  var CSSSupportsRule = ruleKind(grouping);
  var CSSImportRule = ruleKind({
    href: { get: function () { return sheetCall(this._h, 'href') || ''; } },
    styleSheet: { get: function () { return cssObject(+sheetCall(this._h, 'styleSheet') || 0); } }
  });
  var CSSKeyframesRule = ruleKind({
    name: { get: function () { return sheetCall(this._h, 'name') || ''; } },
    cssRules: { get: function () { return ruleList(this._h); } }
  });
  var CSSKeyframeRule = ruleKind({
    keyText: { get: function () { return sheetCall(this._h, 'keyText') || ''; } },
    style: { get: function () { return this._style || (this._style = declaration(2, this._h)); } }
  });
  var CSSFontFaceRule = ruleKind({});
  var RULE_TYPES = { 1: CSSStyleRule, 3: CSSImportRule, 4: CSSMediaRule, 5: CSSFontFaceRule,
                     7: CSSKeyframesRule, 8: CSSKeyframeRule, 12: CSSSupportsRule };
  // A <style> or <link> element's sheet.
  function ownSheet(el) {
    var handles = N.styleSheets();
    for (var i = 0; i < handles.length; i++) {
      var sheet = cssObject(handles[i]);
      if (sheet && sheet.ownerNode === el) return sheet;
    }
    return null;
  }
  return { cssObject: cssObject, ownSheet: ownSheet, CSSStyleSheet: CSSStyleSheet, CSSRule: CSSRule,
           CSSStyleRule: CSSStyleRule, CSSMediaRule: CSSMediaRule };
}

function Element(tag, id) {
  this.nodeType = 1;
  this.tagName = str(tag).toUpperCase();
  this.nodeName = this.tagName;
  this.localName = str(tag).toLowerCase();
  this.childNodes = [];
  this.parentNode = null;
  this._attrs = {};
  track(this, id !== undefined ? id : N.domCreate(1, this.localName));
}
Element.prototype = Object.create(Node.prototype);
Object.defineProperty(Element.prototype, 'style', {
  get: function () { return this._style || (this._style = declaration(0, this)); },
  // Assigning a text to el.style sets its cssText.
  set: function (v) { this.style.cssText = str(v); } });
// The native side changed the inline style: the attribute follows.
Element.prototype._inlineChanged = function () {
  var text = N.declaration(0, this._id, '', 'attribute', '', '', '');
  var old = this.getAttribute('style');
  if (text === undefined) delete this._attrs.style; else this._attrs.style = text;
  queueMutation(this, 'attributes', { attributeName: 'style', oldValue: old });
};
Element.prototype.getAttribute = function (name) {
  name = str(name).toLowerCase();
  return this._attrs.hasOwnProperty(name) ? this._attrs[name] : null;
};
Element.prototype.hasAttribute = function (name) {
  return this._attrs.hasOwnProperty(str(name).toLowerCase());
};
Element.prototype.setAttribute = function (name, value) {
  name = str(name).toLowerCase();
  value = str(value);
  var old = this.getAttribute(name);
  this._attrs[name] = value;
  N.domSetAttr(this._id, name, value);
  queueMutation(this, 'attributes', { attributeName: name, oldValue: old });
  if (name === 'src') sourceChanged(this);
  if (name.lastIndexOf('on', 0) === 0) handlerAttributeChanged(this, name, true);
};
Element.prototype.removeAttribute = function (name) {
  name = str(name).toLowerCase();
  if (!this._attrs.hasOwnProperty(name)) return;
  var old = this._attrs[name];
  delete this._attrs[name];
  N.domRemoveAttr(this._id, name);
  queueMutation(this, 'attributes', { attributeName: name, oldValue: old });
  if (name.lastIndexOf('on', 0) === 0) handlerAttributeChanged(this, name, false);
};
function reflect(prop, attr) {
  Object.defineProperty(Element.prototype, prop, {
    get: function () { var v = this.getAttribute(attr); return v === null ? '' : v; },
    set: function (v) { this.setAttribute(attr, v); } });
}
reflect('id', 'id'); reflect('className', 'class'); reflect('name', 'name');
reflect('type', 'type'); reflect('title', 'title'); reflect('alt', 'alt');
reflect('rel', 'rel'); reflect('media', 'media'); reflect('lang', 'lang'); reflect('dir', 'dir');
reflect('target', 'target'); reflect('placeholder', 'placeholder'); reflect('htmlFor', 'for');
function reflectURL(prop) {
  Object.defineProperty(Element.prototype, prop, {
    get: function () {
      var v = this.getAttribute(prop);
      if (v === null) return '';
      var abs = N.resolve(v);
      return abs === undefined ? v : abs;
    },
    set: function (v) { this.setAttribute(prop, v); } });
}
reflectURL('src'); reflectURL('href');
Object.defineProperties(Element.prototype, {
  children: { get: function () {
    return asList(this.childNodes.filter(function (n) { return n.nodeType === 1; }),
                  HTMLCollection); } },
  firstElementChild: { get: function () { return this.children[0] || null; } },
  classList: { get: function () { return new ClassList(this); } },
  innerHTML: {
    get: function () { return serializeChildren(this); },
    set: function (html) {
      var nodes = N.parseHTML(str(html)).map(function (n) { return inertScripts(build(n, true)); });
      replaceAllChildren(this, nodes);
    } },
  outerHTML: { get: function () { return serialize(this); } },
  innerText: {
    get: function () {
      var out = '';
      for (var i = 0; i < this.childNodes.length; i++) out += visibleText(this.childNodes[i]);
      return out.replace(/ *\n[\n ]*/g, '\n').replace(/^\n+|\n+$/g, '');
    },
    set: function (v) { setText(this, v); } },
  value: {
    get: function () { return this._value !== undefined ? this._value : str(this.getAttribute('value')); },
    set: function (v) { this._value = str(v); } },
  contentWindow: { get: function () { return this.localName === 'iframe' ? frameWindow(this) : undefined; } },
  offsetLeft: { get: function () { return boxOf(this)[0]; } },
  offsetTop: { get: function () { return boxOf(this)[1]; } },
  offsetWidth: { get: function () { return boxOf(this)[2]; } },
  offsetHeight: { get: function () { return boxOf(this)[3]; } },
  offsetParent: { get: function () { var id = boxOf(this)[4]; return id ? nodeById(id) : null; } },
  clientLeft: { get: function () { return boxOf(this)[5]; } },
  clientTop: { get: function () { return boxOf(this)[6]; } },
  clientWidth: { get: function () { return boxOf(this)[7]; } },
  clientHeight: { get: function () { return boxOf(this)[8]; } },
  scrollWidth: { get: function () { return boxOf(this)[9]; } },
  scrollHeight: { get: function () { return boxOf(this)[10]; } },
  scrollTop: { get: function () { return this === document.documentElement || this === document.body ? scrollState()[1] : 0; },
               set: function (v) { if (this === document.documentElement || this === document.body) global.scrollTo(scrollState()[0], v); } },
  scrollLeft: { get: function () { return this === document.documentElement || this === document.body ? scrollState()[0] : 0; },
                set: function (v) { if (this === document.documentElement || this === document.body) global.scrollTo(v, scrollState()[1]); } }
});
Object.defineProperty(Element.prototype, 'sheet', { get: function () {
  return this.localName === 'style' || this.localName === 'link' ? ownSheet(this) : undefined; } });
Object.defineProperty(Element.prototype, 'disabled', {
  get: function () {
    if (this.localName === 'style') { var s = ownSheet(this); return s ? s.disabled : false; }
    return this.hasAttribute('disabled');
  },
  set: function (v) {
    if (this.localName === 'style') { var s = ownSheet(this); if (s) s.disabled = !!v; return; }
    if (this.localName === 'link') { var l = ownSheet(this); if (l) l.disabled = !!v; }
    if (v) this.setAttribute('disabled', ''); else this.removeAttribute('disabled');
  } });
Element.prototype.getBoundingClientRect = function () {
  var a = (this._id && N.geometry('rects', this._id)) || [];
  return rectObject(a.length ? a : [0, 0, 0, 0], 0);
};
Element.prototype.getClientRects = function () {
  var a = (this._id && N.geometry('rects', this._id)) || [], out = [];
  for (var i = 4; i + 3 < a.length; i += 4) out.push(rectObject(a, i));
  out.item = function (k) { return this[k] || null; };
  return out;
};
Element.prototype.click = function () {
  var e = new Event('click', { bubbles: true, cancelable: true });
  if (this.dispatchEvent(e)) activate(this, 5);
};
Element.prototype.focus = function () {};
Element.prototype.blur = function () {};
Element.prototype.getElementsByTagName = function (tag) {
  return asList(collect(this, matcher(str(tag) === '*' ? '*' : str(tag))), HTMLCollection);
};
Element.prototype.getElementsByClassName = function (name) {
  return asList(collect(this, classMatcher(name)), HTMLCollection);
};
// Selectors are matched natively, as the style sheets' are; a selector that does not parse
// throws a SyntaxError as in a browser.
function selectorQuery(root, selector, op) {
  var r = N.selectorQuery(root._id, str(selector), op);
  if (r === undefined) throw new SyntaxError("'" + str(selector) + "' is not a valid selector");
  return r;
}
Element.prototype.querySelectorAll = function (selector) {
  var ids = selectorQuery(this, selector, 'all');
  var out = [];
  for (var i = 0; i < ids.length; i++) { var n = nodeById(ids[i]); if (n) out.push(n); }
  return asList(out, NodeList);
};
Element.prototype.querySelector = function (selector) {
  var id = selectorQuery(this, selector, 'first');
  return id === null ? null : nodeById(id);
};
Element.prototype.matches = function (selector) { return selectorQuery(this, selector, 'matches'); };
Element.prototype.webkitMatchesSelector = Element.prototype.matches;
Element.prototype.closest = function (selector) {
  var id = selectorQuery(this, selector, 'closest');
  return id === null ? null : nodeById(id);
};
function frameWindow(iframe) {
  return iframe._window || (iframe._window = { postMessage: function () {}, document: null });
}

function ClassList(el) { this._el = el; }
ClassList.prototype._list = function () { return str(this._el.getAttribute('class')).split(/\s+/).filter(Boolean); };
ClassList.prototype.contains = function (c) { return this._list().indexOf(c) >= 0; };
ClassList.prototype.add = function (c) { var l = this._list(); if (l.indexOf(c) < 0) l.push(c); this._el.setAttribute('class', l.join(' ')); };
ClassList.prototype.remove = function (c) { this._el.setAttribute('class', this._list().filter(function (x) { return x !== c; }).join(' ')); };
ClassList.prototype.toggle = function (c) { if (this.contains(c)) { this.remove(c); return false; } this.add(c); return true; };

// ChildNode and ParentNode (DOM 4.2.6, 4.2.8): strings become text nodes, several nodes go in
// as one fragment.
function nodesToNode(args) {
  var nodes = Array.prototype.map.call(args, function (n) {
    return n instanceof Node ? n : document.createTextNode(String(n));
  });
  if (nodes.length === 1) return nodes[0];
  var fragment = document.createDocumentFragment();
  for (var i = 0; i < nodes.length; i++) fragment.appendChild(nodes[i]);
  return fragment;
}
function notIn(node, args) {
  for (var n = node; n; n = n.nextSibling) if (Array.prototype.indexOf.call(args, n) < 0) return n;
  return null;
}
Node.prototype.before = function () {
  var parent = this.parentNode;
  if (!parent) return;
  var prev = this.previousSibling;
  while (prev && Array.prototype.indexOf.call(arguments, prev) >= 0) prev = prev.previousSibling;
  var node = nodesToNode(arguments);
  parent.insertBefore(node, prev ? prev.nextSibling : parent.firstChild);
};
Node.prototype.after = function () {
  var parent = this.parentNode;
  if (!parent) return;
  var next = notIn(this.nextSibling, arguments);
  parent.insertBefore(nodesToNode(arguments), next);
};
Node.prototype.replaceWith = function () {
  var parent = this.parentNode;
  if (!parent) return;
  var next = notIn(this.nextSibling, arguments);
  var node = nodesToNode(arguments);
  if (this.parentNode === parent) parent.replaceChild(node, this);
  else parent.insertBefore(node, next);
};
Node.prototype.append = function () { this.insertBefore(nodesToNode(arguments), null); };
Node.prototype.prepend = function () { this.insertBefore(nodesToNode(arguments), this.firstChild); };
Node.prototype.replaceChildren = function () {
  var node = nodesToNode(arguments);
  replaceAllChildren(this, node.nodeType === 11 ? node.childNodes.slice() : [node]);
};
Node.prototype.getRootNode = function () {
  var n = this;
  while (n.parentNode) n = n.parentNode;
  return n;
};
Node.prototype.isSameNode = function (other) { return this === other; };
Object.defineProperties(Node.prototype, {
  lastElementChild: { get: function () {
    for (var i = this.childNodes.length - 1; i >= 0; i--) if (this.childNodes[i].nodeType === 1) return this.childNodes[i];
    return null; } },
  childElementCount: { get: function () {
    return this.childNodes.filter(function (n) { return n.nodeType === 1; }).length; } },
  nextElementSibling: { get: function () {
    for (var n = this.nextSibling; n; n = n.nextSibling) if (n.nodeType === 1) return n;
    return null; } },
  previousElementSibling: { get: function () {
    for (var n = this.previousSibling; n; n = n.previousSibling) if (n.nodeType === 1) return n;
    return null; } }
});
// Replaces every child of `parent` with `nodes` (one childList record for observers).
function replaceAllChildren(parent, nodes) {
  var removed = parent.childNodes.slice();
  mutationsHeld++;
  try {
    while (parent.childNodes.length) detach(parent.childNodes[0]);
    for (var i = 0; i < nodes.length; i++) parent.insertBefore(nodes[i], null);
  } finally { mutationsHeld--; }
  if (removed.length || nodes.length)
    queueMutation(parent, 'childList', { addedNodes: nodes, removedNodes: removed });
}

// Attributes.
Element.prototype.toggleAttribute = function (name, force) {
  name = str(name).toLowerCase();
  if (!/^[^\s"'>\/=]+$/.test(name)) throw domException('InvalidCharacterError', "'" + name + "' is not a valid attribute name.");
  var has = this.hasAttribute(name);
  if (has && force !== true) { this.removeAttribute(name); return false; }
  if (!has && (force === undefined || force)) { this.setAttribute(name, ''); return true; }
  return has;
};
Element.prototype.getAttributeNames = function () { return Object.keys(this._attrs); };
Element.prototype.hasAttributes = function () { return Object.keys(this._attrs).length > 0; };
Object.defineProperty(Element.prototype, 'hidden', {
  get: function () { return this.hasAttribute('hidden'); },
  set: function (v) { if (v) this.setAttribute('hidden', ''); else this.removeAttribute('hidden'); } });
// el.dataset: the data-* attributes by their camel-case names (HTML 3.2.6.8), both ways.
function dataName(key) {
  if (/-[a-z]/.test(key)) throw domException('SyntaxError', "'" + key + "' is not a valid property name.");
  return 'data-' + key.replace(/[A-Z]/g, function (c) { return '-' + c.toLowerCase(); });
}
function datasetKey(attr) {
  return attr.slice(5).replace(/-([a-z])/g, function (m, c) { return c.toUpperCase(); });
}
var datasetHandler = {
  get: function (el, key) {
    if (typeof key !== 'string') return undefined;
    var name = 'data-' + key.replace(/[A-Z]/g, function (c) { return '-' + c.toLowerCase(); });
    return !/-[a-z]/.test(key) && el.hasAttribute(name) ? el.getAttribute(name) : undefined;
  },
  set: function (el, key, value) {
    if (typeof key === 'string') el.setAttribute(dataName(key), value);
    return true;
  },
  has: function (el, key) { return typeof key === 'string' && !/-[a-z]/.test(key) && el.hasAttribute(dataName(key)); },
  deleteProperty: function (el, key) {
    if (typeof key === 'string' && !/-[a-z]/.test(key)) el.removeAttribute(dataName(key));
    return true;
  },
  ownKeys: function (el) {
    return Object.keys(el._attrs).filter(function (a) { return /^data-/.test(a); }).map(datasetKey);
  },
  getOwnPropertyDescriptor: function (el, key) {
    var v = datasetHandler.get(el, key);
    return v === undefined ? undefined : { value: v, writable: true, enumerable: true, configurable: true };
  }
};
Object.defineProperty(Element.prototype, 'dataset', { get: function () {
  return this._dataset || (this._dataset = new Proxy(this, datasetHandler)); } });
function domException(name, message) {
  if (typeof global.DOMException === 'function') return new global.DOMException(message, name);
  var e = new Error(message);
  e.name = name;
  return e;
}

// Scripts that arrive as markup (innerHTML, insertAdjacentHTML) never run.
function inertScripts(node) {
  if (node.nodeType === 1) {
    if (node.localName === 'script') node._started = true;
    for (var i = 0; i < node.childNodes.length; i++) inertScripts(node.childNodes[i]);
  }
  return node;
}
// insertAdjacentHTML/Element/Text (DOM 4.9, HTML 8.5).
function adjacent(el, where, node) {
  switch (str(where).toLowerCase()) {
    case 'beforebegin': if (!el.parentNode) return null; el.parentNode.insertBefore(node, el); return node;
    case 'afterbegin': el.insertBefore(node, el.firstChild); return node;
    case 'beforeend': el.insertBefore(node, null); return node;
    case 'afterend': if (!el.parentNode) return null; el.parentNode.insertBefore(node, el.nextSibling); return node;
  }
  throw domException('SyntaxError', "The value provided ('" + str(where) + "') is not one of 'beforeBegin', 'afterBegin', 'beforeEnd', or 'afterEnd'.");
}
Element.prototype.insertAdjacentElement = function (where, el) {
  if (!(el instanceof Element)) throw new TypeError("insertAdjacentElement: parameter 2 is not of type 'Element'");
  return adjacent(this, where, el);
};
Element.prototype.insertAdjacentText = function (where, text) {
  adjacent(this, where, document.createTextNode(str(text)));
};
Element.prototype.insertAdjacentHTML = function (where, html) {
  var w = str(where).toLowerCase();
  if ((w === 'beforebegin' || w === 'afterend') && (!this.parentNode || this.parentNode === document))
    throw domException('NoModificationAllowedError', 'The element has no parent.');
  var fragment = document.createDocumentFragment();
  var nodes = N.parseHTML(str(html));
  for (var i = 0; i < nodes.length; i++) fragment.appendChild(inertScripts(build(nodes[i], true)));
  adjacent(this, w, fragment);
};

// The element interfaces, for instanceof and their constructors' names: each element is made
// with the prototype of its tag's interface (HTML's element index), unknown tags as
// HTMLUnknownElement, custom element names (with a dash) as HTMLElement. An interface is made
// when a page first reads its name or makes an element of it: making all 72 at every page's
// start cost a third of the prelude.
function illegalConstructor() { throw new TypeError('Illegal constructor'); }
// The interfaces, in the order of their names on the window.
var INTERFACE_NAMES = ['HTMLElement', 'HTMLMediaElement', 'HTMLDivElement', 'HTMLSpanElement',
  'HTMLParagraphElement', 'HTMLAnchorElement', 'HTMLImageElement', 'HTMLButtonElement', 'HTMLInputElement',
  'HTMLIFrameElement', 'HTMLScriptElement', 'HTMLStyleElement', 'HTMLCanvasElement', 'HTMLBodyElement',
  'HTMLHtmlElement', 'HTMLHeadElement', 'HTMLTitleElement', 'HTMLMetaElement', 'HTMLLinkElement',
  'HTMLFormElement', 'HTMLSelectElement', 'HTMLOptionElement', 'HTMLTextAreaElement', 'HTMLLabelElement',
  'HTMLUListElement', 'HTMLOListElement', 'HTMLLIElement', 'HTMLTableElement', 'HTMLTableRowElement',
  'HTMLTableCellElement', 'HTMLTableSectionElement', 'HTMLBRElement', 'HTMLHRElement', 'HTMLHeadingElement',
  'HTMLSourceElement', 'HTMLPreElement', 'HTMLBaseElement', 'HTMLTemplateElement', 'HTMLFieldSetElement',
  'HTMLLegendElement', 'HTMLObjectElement', 'HTMLEmbedElement', 'HTMLAreaElement', 'HTMLMapElement',
  'HTMLQuoteElement', 'HTMLTrackElement', 'HTMLProgressElement', 'HTMLDListElement', 'HTMLPictureElement',
  'HTMLFontElement', 'HTMLDialogElement', 'HTMLDetailsElement', 'HTMLModElement', 'HTMLTimeElement',
  'HTMLDataElement', 'HTMLOutputElement', 'HTMLMeterElement', 'HTMLOptGroupElement', 'HTMLSlotElement',
  'HTMLTableCaptionElement', 'HTMLTableColElement', 'HTMLMenuElement', 'HTMLDirectoryElement',
  'HTMLFrameSetElement', 'HTMLFrameElement', 'HTMLMarqueeElement', 'HTMLParamElement', 'HTMLVideoElement',
  'HTMLAudioElement', 'HTMLUnknownElement'];
// Each known tag with the middle of its interface's name ("HTML" + it + "Element"); an empty
// one for HTMLElement itself.
var INTERFACE_OF_TAG = ' div:Div span:Span p:Paragraph a:Anchor img:Image button:Button input:Input ' +
  'iframe:IFrame script:Script style:Style canvas:Canvas body:Body html:Html head:Head title:Title meta:Meta ' +
  'link:Link form:Form select:Select option:Option textarea:TextArea label:Label ul:UList ol:OList li:LI ' +
  'table:Table tr:TableRow td:TableCell th:TableCell thead:TableSection tbody:TableSection ' +
  'tfoot:TableSection br:BR hr:HR h1:Heading h2:Heading h3:Heading h4:Heading h5:Heading h6:Heading ' +
  'source:Source pre:Pre listing:Pre xmp:Pre base:Base template:Template fieldset:FieldSet legend:Legend ' +
  'object:Object embed:Embed area:Area map:Map blockquote:Quote q:Quote track:Track progress:Progress ' +
  'dl:DList picture:Picture font:Font dialog:Dialog details:Details ins:Mod del:Mod time:Time data:Data ' +
  'output:Output meter:Meter optgroup:OptGroup slot:Slot caption:TableCaption col:TableCol ' +
  'colgroup:TableCol menu:Menu dir:Directory frameset:FrameSet frame:Frame marquee:Marquee param:Param ' +
  'video:Video audio:Audio abbr: address: article: aside: b: bdi: bdo: cite: code: dd: dfn: dt: em: ' +
  'figcaption: figure: footer: header: hgroup: i: kbd: main: mark: nav: noscript: rp: rt: ruby: s: samp: ' +
  'section: small: strong: sub: summary: sup: u: var: wbr: acronym: basefont: big: center: nobr: noembed: ' +
  'noframes: plaintext: rb: rtc: strike: tt: search: ';
var interfacesMade = new Map();
function elementInterface(name) {
  var ctor = interfacesMade.get(name);
  if (ctor) return ctor;
  var parent = name === 'HTMLElement' ? Element
    : elementInterface(name === 'HTMLVideoElement' || name === 'HTMLAudioElement' ? 'HTMLMediaElement' : 'HTMLElement');
  // A computed method name names the function without compiling text.
  ctor = ({ [name]: function () { illegalConstructor(); } })[name];
  ctor.prototype = Object.create(parent.prototype);
  Object.defineProperty(ctor.prototype, 'constructor', { value: ctor, writable: true, configurable: true });
  // The body's attributes for the window's events are the window's handlers.
  if (name === 'HTMLBodyElement') defineHandlers(ctor.prototype, WINDOW_PROPS, true);
  interfacesMade.set(name, ctor);
  return ctor;
}
INTERFACE_NAMES.forEach(function (name) { lazyGlobal(name, elementInterface); });
var protoOfTag = new Map();
function elementProto(tag) {
  var proto = protoOfTag.get(tag);
  if (proto) return proto;
  var at = /^[a-z][a-z0-9]*$/.test(tag) ? INTERFACE_OF_TAG.indexOf(' ' + tag + ':') : -1;
  var name = at >= 0 ? 'HTML' + INTERFACE_OF_TAG.slice(at + tag.length + 2, INTERFACE_OF_TAG.indexOf(' ', at + 1)) + 'Element'
    : tag.indexOf('-') > 0 ? 'HTMLElement' : 'HTMLUnknownElement';
  proto = elementInterface(name).prototype;
  protoOfTag.set(tag, proto);
  return proto;
}
function makeElement(tag, id) {
  var el = Object.create(elementProto(str(tag).toLowerCase()));
  Element.call(el, tag, id);
  return el;
}
function DocumentFragment() { illegalConstructor(); }
DocumentFragment.prototype = Object.create(Element.prototype);
DocumentFragment.prototype.constructor = DocumentFragment;

// MutationObserver (DOM 4.3): records of child-list, attribute and character-data changes,
// delivered to each observer's callback in a microtask after the change, observers in the
// order they were made.
var mutationsHeld = 0;
var observersMade = [];
var deliveryQueued = false;
function MutationObserver(callback) {
  if (typeof callback !== 'function') throw new TypeError("MutationObserver: parameter 1 is not of type 'MutationCallback'");
  this._callback = callback; this._records = []; this._targets = [];
}
MutationObserver.prototype.observe = function (target, options) {
  if (!(target instanceof Node)) throw new TypeError("observe: parameter 1 is not of type 'Node'");
  var o = {};
  options = options || {};
  ['childList', 'attributes', 'characterData', 'subtree', 'attributeOldValue', 'characterDataOldValue']
    .forEach(function (k) { if (options[k] !== undefined) o[k] = !!options[k]; });
  if (options.attributeFilter !== undefined) o.attributeFilter = Array.prototype.map.call(options.attributeFilter, str);
  if (o.attributes === undefined && (o.attributeOldValue || o.attributeFilter)) o.attributes = true;
  if (o.characterData === undefined && o.characterDataOldValue) o.characterData = true;
  if (!o.childList && !o.attributes && !o.characterData)
    throw new TypeError("observe: The options object must set at least one of 'attributes', 'characterData', or 'childList' to true.");
  if (o.attributeOldValue && !o.attributes || o.attributeFilter && !o.attributes)
    throw new TypeError("observe: The options object may only set 'attributeOldValue' or 'attributeFilter' when 'attributes' is true or not present.");
  if (o.characterDataOldValue && !o.characterData)
    throw new TypeError("observe: The options object may only set 'characterDataOldValue' when 'characterData' is true or not present.");
  var regs = target._observers || (target._observers = []);
  for (var i = 0; i < regs.length; i++) if (regs[i].observer === this) { regs[i].options = o; return; }
  regs.push({ observer: this, options: o });
  this._targets.push(target);
  if (observersMade.indexOf(this) < 0) observersMade.push(this);
};
MutationObserver.prototype.disconnect = function () {
  var self = this;
  this._targets.forEach(function (t) {
    t._observers = t._observers.filter(function (r) { return r.observer !== self; });
  });
  this._targets = []; this._records = [];
};
MutationObserver.prototype.takeRecords = function () {
  var r = this._records; this._records = []; return r;
};
function MutationRecord(type, target, f) {
  this.type = type; this.target = target;
  this.addedNodes = asList((f.addedNodes || []).slice(), NodeList);
  this.removedNodes = asList((f.removedNodes || []).slice(), NodeList);
  this.previousSibling = f.previousSibling || null; this.nextSibling = f.nextSibling || null;
  this.attributeName = f.attributeName === undefined ? null : f.attributeName;
  this.attributeNamespace = null;
  this.oldValue = f.oldValue === undefined ? null : f.oldValue;
}
// Queues a record for every observer of `target` or, with subtree, of an ancestor.
function queueMutation(target, type, f) {
  if (mutationsHeld) return;
  var interested = [];
  for (var n = target; n; n = n.parentNode) {
    var regs = n._observers;
    if (!regs) continue;
    for (var i = 0; i < regs.length; i++) {
      var o = regs[i].options;
      if (n !== target && !o.subtree) continue;
      if (type === 'attributes' && (!o.attributes || (o.attributeFilter && o.attributeFilter.indexOf(f.attributeName) < 0))) continue;
      if (type === 'characterData' && !o.characterData) continue;
      if (type === 'childList' && !o.childList) continue;
      var wantsOld = type === 'attributes' ? o.attributeOldValue : type === 'characterData' ? o.characterDataOldValue : false;
      var seen = false;
      for (var k = 0; k < interested.length; k++)
        if (interested[k].observer === regs[i].observer) { seen = true; if (wantsOld) interested[k].old = true; }
      if (!seen) interested.push({ observer: regs[i].observer, old: wantsOld });
    }
  }
  if (!interested.length) return;
  for (var j = 0; j < interested.length; j++) {
    var fields = f;
    if (!interested[j].old && f.oldValue !== undefined) { fields = Object.assign({}, f); delete fields.oldValue; }
    interested[j].observer._records.push(new MutationRecord(type, target, fields));
  }
  if (!deliveryQueued) {
    deliveryQueued = true;
    Promise.resolve().then(deliverMutations);
  }
}
function deliverMutations() {
  deliveryQueued = false;
  var list = observersMade.slice();
  for (var i = 0; i < list.length; i++) {
    var records = list[i].takeRecords();
    if (!records.length) continue;
    try { list[i]._callback.call(list[i], records, list[i]); } catch (e) { reportException(e); }
  }
  observersMade = observersMade.filter(function (o) { return o._targets.length > 0; });
}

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
function visibleText(n) {
  if (n.nodeType === 3) return n.data.replace(/\s+/g, ' ');
  if (n.nodeType !== 1 || HIDDEN[n.localName] || !isRendered(n)) return '';
  if (n.localName === 'br') return '\n';
  var out = '';
  for (var i = 0; i < n.childNodes.length; i++) out += visibleText(n.childNodes[i]);
  if (!INLINE[n.localName] && out !== '') out = '\n' + out.trim() + '\n';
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

// Scripts, images and frames entering the document.
var scriptCallbacks = {};
var nextScriptId = 1;
function isScript(el) {
  var t = str(el.getAttribute('type')).toLowerCase();
  return t === '' || /^(text|application)\/(x-)?(java|ecma)script$/.test(t) || t === 'module';
}
function connected(node) {
  if (node.nodeType !== 1) return;
  if (node.localName === 'script' && !node._parsed && !node._started && isScript(node)) {
    node._started = true;
    if (node.hasAttribute('src')) {
      var url = node.src, id = nextScriptId++;
      scriptCallbacks[id] = node;
      N.loadScript(url, id);
    } else if (node.text !== '') {
      N.evaluate(textOf(node), document.URL);
    }
  }
  if (node.localName === 'img' && node.hasAttribute('src') && !node._img) startImage(node);
  if (node.localName === 'iframe' && node.hasAttribute('src')) frameSource(node);
  if (node.localName === 'video') attachVideo(node);
  for (var i = 0; i < node.childNodes.length; i++) connected(node.childNodes[i]);
}
Object.defineProperty(Element.prototype, 'text', {
  get: function () { return textOf(this); }, set: function (v) { setText(this, v); } });
function sourceChanged(el) {
  if (el.localName === 'img') startImage(el);
  if (!el.isConnected) return;
  if (el.localName === 'iframe') frameSource(el);
  if (el.localName === 'video') attachVideo(el);
}

// Video elements, played by the native player: src (or the first <source>), autoplay, muted,
// play(), pause(), load(), currentTime, duration, paused, ended, volume, readyState; events
// loadedmetadata, loadeddata, canplay, canplaythrough, play, playing, pause, timeupdate,
// seeked, ended, error.
var videos = {};
var nextVideoId = 1;
function videoOf(el) {
  if (!el._video) {
    el._video = { id: nextVideoId++, src: '', paused: true, ended: false, ready: false };
    videos[el._video.id] = el;
  }
  return el._video;
}
function videoSource(el) {
  if (el.hasAttribute('src')) return el.src;
  var sources = collect(el, matcher('source')).filter(function (n) { return n.hasAttribute('src'); });
  return sources.length ? sources[0].src : '';
}
function attachVideo(el) {
  var v = videoOf(el), src = videoSource(el);
  if (src === v.src) return;
  v.src = src; v.ended = false; v.ready = false;
  v.paused = !el.hasAttribute('autoplay');
  if (src !== '') N.videoLoad(v.id, src, !v.paused, el.hasAttribute('muted'), el._id);
}
function fireVideo(el, type) { el.dispatchEvent(new Event(type)); }
function videoProp(name, get, set) {
  Object.defineProperty(Element.prototype, name, {
    get: function () { return this.localName === 'video' ? get(videoOf(this), this) : undefined; },
    set: function (value) { if (this.localName === 'video' && set) set(videoOf(this), value, this); } });
}
videoProp('currentTime', function (v) { return N.videoTime(v.id); },
          function (v, t) { v.ended = false; N.videoSeek(v.id, +t || 0); });
videoProp('duration', function (v) { return N.videoDuration(v.id); });
videoProp('paused', function (v) { return v.paused; });
videoProp('ended', function (v) { return v.ended; });
videoProp('readyState', function (v) { return v.ready ? 4 : 0; });
videoProp('muted', function (v, el) { return v.muted === undefined ? el.hasAttribute('muted') : v.muted; },
          function (v, m) { v.muted = !!m; N.videoVolume(v.id, v.volume === undefined ? 1 : v.volume, v.muted); });
videoProp('volume', function (v) { return v.volume === undefined ? 1 : v.volume; },
          function (v, x, el) { v.volume = Math.max(0, Math.min(1, +x || 0)); N.videoVolume(v.id, v.volume, el.muted); });
Element.prototype.play = function () {
  if (this.localName !== 'video') return undefined;
  var v = videoOf(this);
  if (v.paused) {
    v.paused = false;
    if (v.ended) { v.ended = false; N.videoSeek(v.id, 0); }
    N.videoPlay(v.id);
    fireVideo(this, 'play');
    if (v.ready) fireVideo(this, 'playing');
  }
  return Promise.resolve();
};
Element.prototype.pause = function () {
  if (this.localName !== 'video') return;
  var v = videoOf(this);
  if (!v.paused) { v.paused = true; N.videoPause(v.id); fireVideo(this, 'pause'); }
};
Element.prototype.load = function () {
  if (this.localName !== 'video') return;
  videoOf(this).src = '';
  attachVideo(this);
};
Element.prototype.canPlayType = function (type) {
  return /^video\/(mp4|webm|quicktime)|^audio\/(mp4|mpeg|aac|wav|ogg)/.test(str(type)) ? 'maybe' : '';
};
var nextFrameId = 1;
function frameIdOf(iframe) { return iframe._frameId || (iframe._frameId = nextFrameId++); }
function frameSource(iframe) {
  var url = iframe.src;
  if (url !== '') N.navigate(url, 5, true, '', frameIdOf(iframe));
}
// A form goes to its action with its named fields in the query (GET) or the URL alone (POST).
function submitForm(form) {
  var fields = collect(form, function (n) {
    return n.nodeType === 1 && (n.localName === 'input' || n.localName === 'select' ||
                                n.localName === 'textarea') && n.hasAttribute('name');
  });
  var query = fields.map(function (f) {
    return encodeURIComponent(f.getAttribute('name')) + '=' + encodeURIComponent(f.value);
  }).join('&');
  var action = form.getAttribute('action');
  var url = N.resolve(action === null || action === '' ? N.documentURL() : action);
  if (url === undefined) return;
  if (str(form.getAttribute('method')).toLowerCase() !== 'post')
    url = url.replace(/[?#].*$/, '') + '?' + query;
  N.navigate(url, 1, false);
}
Element.prototype.submit = function () { if (this.localName === 'form') submitForm(this); };
function activate(el, type) {
  if ((el.localName === 'input' || el.localName === 'button') &&
      str(el.getAttribute('type') || (el.localName === 'button' ? 'submit' : '')).toLowerCase() === 'submit') {
    for (var f = el.parentNode; f && f.nodeType === 1; f = f.parentNode)
      if (f.localName === 'form') {
        var e = new Event('submit', { bubbles: true, cancelable: true });
        if (f.dispatchEvent(e)) submitForm(f);
        return;
      }
  }
  for (var n = el; n && n.nodeType === 1; n = n.parentNode) {
    if (n.localName === 'a' && n.hasAttribute('href')) {
      var target = str(n.getAttribute('target'));
      N.navigate(n.href, type, false, target, 0, /^_blank$/i.test(target));
      return;
    }
  }
}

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

// Touches, in a mobile browser's order: pointerdown, touchstart; touchmove while it moves;
// pointerup, touchend, then mousedown, mouseup and click at the same point unless a touch
// listener cancelled them. Move and end go to the element the touch started on.
var touchState = null;
function touchAt(el, x, y) {
  var scroll = scrollState();
  return new (inputEvents('Touch'))({ identifier: 0, target: el, clientX: x, clientY: y,
                     pageX: x + scroll[0], pageY: y + scroll[1], radiusX: 1, radiusY: 1, force: 1 });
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
function touchInput(phase, x, y, id) {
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
    if (phase === 'start') return;
  }
  if (!touchState) return;
  var target = touchState.target, t = touchAt(target, x, y);
  if (phase === 'move') {
    target.dispatchEvent(new PointerEvent('pointermove', pointerInit(t, 1)));
    if (!target.dispatchEvent(touchEvent('touchmove', t, true))) touchState.cancelled = true;
    return;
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
  if (state.cancelled) return;
  var mouse = pointerInit(touchAt(el, x, y), 1);
  mouse.detail = 1;
  el.dispatchEvent(new MouseEvent('mousedown', mouse));
  mouse.buttons = 0;
  el.dispatchEvent(new MouseEvent('mouseup', mouse));
  // A browser's click after a tap is a PointerEvent of the touch (not its primary pointer).
  mouse.isPrimary = false;
  if (el.dispatchEvent(new PointerEvent('click', mouse))) activate(el, 0);
}

// The document.
function Document() {
  this.nodeType = 9; this.nodeName = '#document'; this.childNodes = []; this.parentNode = null;
  this.readyState = 'loading';
  this._id = 0;
}
Document.prototype = Object.create(Node.prototype);
Document.prototype.createElement = function (tag) { return makeElement(tag); };
Document.prototype.elementFromPoint = function (x, y) {
  x = +x; y = +y;
  if (!(x >= 0 && y >= 0 && x < viewWidth && y < viewHeight)) return null;
  return hit(x, y) || this.body || null;
};
Document.prototype.createTextNode = function (data) { return new Text(data); };
Document.prototype.createComment = function (data) { return new Comment(data); };
Document.prototype.createDocumentFragment = function () {
  var f = Object.create(DocumentFragment.prototype);
  Element.call(f, '#fragment', N.domCreate(11, ''));
  f.nodeType = 11; f.nodeName = '#document-fragment';
  return f;
};
Document.prototype.createEvent = function () { return new Event(''); };
Document.prototype.getElementById = function (id) {
  return collect(this, function (n) { return n.nodeType === 1 && n.getAttribute('id') === str(id); })[0] || null;
};
['getElementsByTagName', 'getElementsByClassName', 'querySelector', 'querySelectorAll'].forEach(function (k) {
  Document.prototype[k] = function (a) { return Element.prototype[k].call(this, a); };
});
Document.prototype.write = function () {
  var html = Array.prototype.join.call(arguments, '');
  var nodes = N.parseHTML(html);
  var parent = this.body || this.documentElement;
  for (var i = 0; i < nodes.length; i++) parent.appendChild(build(nodes[i], true));
};
Document.prototype.writeln = function (t) { this.write(str(t) + '\n'); };
Document.prototype.open = function () {};
Document.prototype.close = function () {};
Document.prototype.hasFocus = function () { return true; };
Object.defineProperties(Document.prototype, {
  documentElement: { get: function () { return this.childNodes.filter(function (n) { return n.nodeType === 1; })[0] || null; } },
  body: { get: function () { return find(this, 'body'); } },
  head: { get: function () { return find(this, 'head'); } },
  // HTML standard, "document.title": the first title element's text with its white space
  // collapsed; set, it replaces that text, making the element in the head when there is none.
  title: {
    get: function () {
      var t = collect(this, matcher('title'))[0];
      return t ? textOf(t).replace(/[\t\n\f\r ]+/g, ' ').replace(/^ | $/g, '') : '';
    },
    set: function (v) {
      var t = collect(this, matcher('title'))[0];
      if (!t) {
        var head = this.head;
        if (!head) return;
        t = head.appendChild(this.createElement('title'));
      }
      t.textContent = str(v);
    } },
  URL: { get: function () { return N.documentURL(); } },
  location: { get: function () { return location; }, set: function (v) { location.href = v; } },
  cookie: { get: function () { return N.cookie(); }, set: function (v) { N.cookie(str(v)); } },
  styleSheets: { get: function () { return N.styleSheets().map(cssObject).filter(Boolean); } },
  defaultView: { get: function () { return global; } },
  referrer: { get: function () { return ''; } },
  visibilityState: { get: function () { return visibility; } },
  hidden: { get: function () { return visibility === 'hidden'; } },
  currentScript: { get: function () { return null; } }
});
function find(doc, tag) {
  var root = doc.documentElement;
  if (!root) return null;
  for (var i = 0; i < root.childNodes.length; i++) if (root.childNodes[i].localName === tag) return root.childNodes[i];
  return null;
}
var document = new Document();

// location.
function parts() {
  var m = /^([a-z][a-z0-9+.-]*:)(?:\/\/([^/?#]*))?([^?#]*)(\?[^#]*)?(#.*)?$/i.exec(N.documentURL()) || [];
  var host = m[2] || '';
  var at = host.lastIndexOf('@'); if (at >= 0) host = host.slice(at + 1);
  var colon = host.lastIndexOf(':');
  return { protocol: m[1] || '', host: host, hostname: colon > 0 && host.indexOf(']') < colon ? host.slice(0, colon) : host,
           port: colon > 0 && host.indexOf(']') < colon ? host.slice(colon + 1) : '', pathname: m[3] || '',
           search: m[4] && m[4] !== '?' ? m[4] : '', hash: m[5] && m[5] !== '#' ? m[5] : '' };
}
// The native side resolves the address against the document's and logs one it cannot read.
function go(url) { N.navigate(str(url), 5, false); }
var location = {
  assign: go, replace: go,
  reload: function () { N.reload(); },
  toString: function () { return N.documentURL(); }
};
Object.defineProperty(location, 'href', { get: function () { return N.documentURL(); }, set: go, enumerable: true });
Object.defineProperty(location, 'origin', { get: function () { var p = parts(); return p.protocol + '//' + p.host; } });
['protocol', 'host', 'hostname', 'port', 'pathname', 'search'].forEach(function (k) {
  Object.defineProperty(location, k, { get: function () { return parts()[k]; }, enumerable: true });
});
Object.defineProperty(location, 'hash', {
  get: function () { return parts().hash; },
  set: function (v) { v = str(v); go((v[0] === '#' ? '' : '#') + v); }, enumerable: true
});

// Timers.
var timers = {};
var nextTimer = 1;
function addTimer(fn, ms, args, repeats) {
  var id = nextTimer++;
  if (typeof fn !== 'function') { var code = str(fn); fn = function () { (0, eval)(code); }; }
  timers[id] = { fn: fn, args: args, repeats: repeats };
  N.setTimer(id, Math.max(0, +ms || 0), repeats);
  return id;
}
function clearTimer(id) {
  if (timers[id]) { delete timers[id]; N.clearTimer(id); }
}

// window.
for (var key in EventTarget) global[key] = EventTarget[key];
global.window = global; global.self = global; global.top = global; global.parent = global;
global.frames = global;
global.document = document;
// An accessor, as a browser's: assigning a URL navigates as location.href = url does, and
// location itself is never replaced.
Object.defineProperty(global, 'location', { get: function () { return location; }, set: go,
                                            enumerable: true, configurable: false });
global.Node = Node; global.Element = Element;
global.NodeList = NodeList; global.HTMLCollection = HTMLCollection;
global.Event = Event; global.CustomEvent = CustomEvent; global.Document = Document;
['UIEvent', 'MouseEvent', 'PointerEvent', 'TouchEvent', 'Touch'].forEach(function (name) { lazyGlobal(name, inputEvents); });
global.CSSStyleDeclaration = CSSStyleDeclaration;
['CSSStyleSheet', 'CSSRule', 'CSSStyleRule', 'CSSMediaRule'].forEach(function (name) { lazyGlobal(name, cssom); });
global.CSS = { supports: function (a, b) {
  return N.sheetQuery(0, 'supports', arguments.length > 1 ? '(' + str(a) + ': ' + str(b) + ')' : str(a), 0) === 'true';
}, escape: function (v) { return str(v).replace(/([^\w-])/g, '\\$1'); } };
global.setTimeout = function (fn, ms) { return addTimer(fn, ms, Array.prototype.slice.call(arguments, 2), false); };
global.setInterval = function (fn, ms) { return addTimer(fn, ms, Array.prototype.slice.call(arguments, 2), true); };
global.clearTimeout = clearTimer; global.clearInterval = clearTimer;
function logger(level) {
  return function () {
    N.log(level, Array.prototype.map.call(arguments, function (a) {
      if (typeof a === 'object' && a !== null) { try { return JSON.stringify(a); } catch (e) {} }
      return str(a);
    }).join(' '));
  };
}
global.console = { log: logger('log'), info: logger('info'), warn: logger('warn'),
                   error: logger('error'), debug: logger('debug') };
global.alert = function (m) { N.log('alert', str(m)); };
global.navigator = { userAgent: N.userAgent(), language: 'zh-CN', platform: 'Linux',
                     onLine: true, cookieEnabled: false };
global.orientation = 0;
global.devicePixelRatio = 2;
global.screen = { get width() { return viewWidth; }, get height() { return viewHeight; } };
Object.defineProperty(global, 'innerWidth', { get: function () { return viewWidth; } });
Object.defineProperty(global, 'innerHeight', { get: function () { return viewHeight; } });
['scrollX', 'pageXOffset'].forEach(function (k) {
  Object.defineProperty(global, k, { get: function () { return scrollState()[0]; } }); });
['scrollY', 'pageYOffset'].forEach(function (k) {
  Object.defineProperty(global, k, { get: function () { return scrollState()[1]; } }); });
global.getComputedStyle = function (el, pseudo) {
  if (!el || el.nodeType !== 1) throw new TypeError("getComputedStyle: parameter 1 is not of type 'Element'");
  pseudo = str(pseudo).replace(/^::?/, '').toLowerCase();
  return declaration(1, el, pseudo === 'before' || pseudo === 'after' ? pseudo : '');
};
global.postMessage = function () {};
global.scrollTo = global.scroll = function (x, y) {
  if (x && typeof x === 'object') { y = x.top; x = x.left; }
  var now = scrollState();
  N.geometry('scrollTo', 0, x === undefined ? now[0] : +x || 0, y === undefined ? now[1] : +y || 0);
};
global.scrollBy = function (x, y) {
  if (x && typeof x === 'object') { y = x.top; x = x.left; }
  var now = scrollState();
  global.scrollTo(now[0] + (+x || 0), now[1] + (+y || 0));
};

// Event handler properties: elements (the body's window events reaching the window), the
// document and the window.
defineHandlers(Element.prototype, HANDLER_PROPS, true);
defineHandlers(Document.prototype, HANDLER_PROPS.concat(['onreadystatechange', 'onvisibilitychange']), false);
defineHandlers(global, HANDLER_PROPS.concat(WINDOW_PROPS), false);

// performance: now() in ms since the page began (the native monotonic clock), timeOrigin,
// and the navigation timing's main marks (Navigation Timing 1) as the load passes them.
var timeOrigin = null;
var timing = { navigationStart: 0, fetchStart: 0, responseEnd: 0, domLoading: 0, domInteractive: 0,
               domContentLoadedEventStart: 0, domContentLoadedEventEnd: 0, domComplete: 0,
               loadEventStart: 0, loadEventEnd: 0 };
function pageNow() { var t = N.now(); return typeof t === 'number' ? t : 0; }
function originTime() {
  if (timeOrigin === null) timeOrigin = Date.now() - pageNow();
  return timeOrigin;
}
function markTiming(names) {
  var now = Date.now();
  names.forEach(function (n) { timing[n] = now; });
  if (!timing.navigationStart) {
    timing.navigationStart = timing.fetchStart = Math.round(originTime());
  }
}
global.performance = {
  now: function () { return pageNow(); },
  get timeOrigin() { return originTime(); },
  timing: timing,
  navigation: { type: 0, redirectCount: 0 },
  getEntries: function () { return []; },
  getEntriesByType: function () { return []; },
  getEntriesByName: function () { return []; },
  mark: function () {}, measure: function () {}, clearMarks: function () {}, clearMeasures: function () {},
  toJSON: function () { return { timeOrigin: originTime(), timing: timing }; }
};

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

// matchMedia: the query list evaluated natively (the style sheets' evaluator) against the
// view; lists with listeners hear `change` when the view turns or resizes.
var watchedMediaLists = [];
// Made when the page first names one of its globals.
var mediaMade = null;
function media(name) { return (mediaMade || (mediaMade = makeMedia()))[name]; }
function makeMedia() {
  function MediaQueryList(text) {
    var answer = N.matchMedia(text) || [false, 'not all'];
    this._text = text; this._matches = !!answer[0];
    this.media = answer[1];
  }
  for (var mqKey in EventTarget) MediaQueryList.prototype[mqKey] = EventTarget[mqKey];
  MediaQueryList.prototype.addEventListener = function (type, fn, options) {
    watchMediaList(this);
    EventTarget.addEventListener.call(this, type, fn, options);
  };
  MediaQueryList.prototype.addListener = function (fn) { this.addEventListener('change', fn); };
  MediaQueryList.prototype.removeListener = function (fn) { this.removeEventListener('change', fn); };
  Object.defineProperty(MediaQueryList.prototype, 'matches', { get: function () {
    var answer = N.matchMedia(this._text);
    return !!(answer && answer[0]); } });
  Object.defineProperty(MediaQueryList.prototype, 'onchange', {
    get: function () { return getHandler(this, 'change'); },
    set: function (fn) { watchMediaList(this); setHandler(this, 'change', fn); } });
  function watchMediaList(list) {
    if (watchedMediaLists.indexOf(list) < 0) { list._matches = list.matches; watchedMediaLists.push(list); }
  }
  function MediaQueryListEvent(type, init) {
    Event.call(this, type, init);
    this.matches = !!(init && init.matches); this.media = str(init && init.media);
  }
  MediaQueryListEvent.prototype = Object.create(Event.prototype);
  var made = { MediaQueryList: MediaQueryList, MediaQueryListEvent: MediaQueryListEvent };
  made.matchMedia = function (query) {
    if (!arguments.length) throw new TypeError("Failed to execute 'matchMedia' on 'Window': 1 argument required, but only 0 present.");
    return new MediaQueryList(str(query));
  };
  ownConstructors([MediaQueryListEvent, MediaQueryList]);
  return made;
}
lazyGlobal('matchMedia', media);
// The view's size changed: `resize` at the window, then the media lists whose answer changed.
function viewportChanged() {
  fire(global, new Event('resize'));
  for (var i = 0; i < watchedMediaLists.length; i++) {
    var list = watchedMediaLists[i], now = list.matches;
    if (now === list._matches) continue;
    list._matches = now;
    list.dispatchEvent(new (media('MediaQueryListEvent'))('change', { matches: now, media: list.media }));
  }
}

// history: the document's own entries (pushState, replaceState, fragment jumps), in front of
// the view's back-forward list; moving among them fires popstate (and hashchange between
// fragments) at a later turn, moving past them goes back or forward in the view.
// Made when the page first names one of its globals or jumps to a fragment.
var historyMade = null;
function historyPart(name) { return (historyMade || (historyMade = makeHistory()))[name]; }
function makeHistory() {
  var sessionEntries = [{ state: null, url: null }];
  var sessionIndex = 0;
  // A copy of the state as structured cloning makes one (plain data; functions and symbols
  // cannot be cloned), at most 100 levels deep.
  function cloneState(state) { return cloneValue(state === undefined ? null : state, 0, new Map()); }
  function cloneValue(v, depth, seen) {
    if (typeof v === 'function' || typeof v === 'symbol' || depth > 100)
      throw domException('DataCloneError', "Failed to execute 'pushState' on 'History': the state could not be cloned.");
    if (v === null || typeof v !== 'object') return v;
    if (seen.has(v)) return seen.get(v);
    if (v instanceof Date) return new Date(v.getTime());
    if (v instanceof RegExp) return new RegExp(v.source, v.flags);
    if (v instanceof Node) throw domException('DataCloneError', "Failed to execute 'pushState' on 'History': a node could not be cloned.");
    var out = Array.isArray(v) ? [] : {};
    seen.set(v, out);
    Object.keys(v).forEach(function (k) { out[k] = cloneValue(v[k], depth + 1, seen); });
    return out;
  }
  function urlOrigin(url) {
    var m = /^([a-z][a-z0-9+.-]*:)\/\/([^/?#]*)/i.exec(url);
    return m ? m[1].toLowerCase() + '//' + m[2].replace(/^.*@/, '').toLowerCase() : url;
  }
  function sessionURL(url, what) {
    var now = N.documentURL();
    if (url === undefined || url === null) return now;
    var abs = N.resolve(str(url));
    if (abs === undefined || urlOrigin(abs) !== urlOrigin(now))
      throw domException('SecurityError', "Failed to execute '" + what + "' on 'History': A history state object with URL '" +
                         str(abs === undefined ? url : abs) + "' cannot be created in a document with origin '" +
                         urlOrigin(now) + "'.");
    return abs;
  }
  function enterSession(state, url, replace) {
    if (sessionEntries[0].url === null) sessionEntries[0].url = N.documentURL();
    var entry = { state: state, url: url };
    if (replace) sessionEntries[sessionIndex] = entry;
    else { sessionEntries.splice(sessionIndex + 1); sessionEntries.push(entry); sessionIndex++; }
    N.setURL(url);
  }
  var history = {
    pushState: function (state, title, url) { var s = cloneState(state); enterSession(s, sessionURL(url, 'pushState'), false); },
    replaceState: function (state, title, url) { var s = cloneState(state); enterSession(s, sessionURL(url, 'replaceState'), true); },
    go: function (delta) {
      delta = Math.trunc(+delta || 0);
      setTimeout(function () {
        if (delta === 0) { N.reload(); return; }
        var to = sessionIndex + delta;
        if (to < 0 || to >= sessionEntries.length) { N.historyGo(to < 0 ? -1 : 1); return; }
        var from = sessionEntries[sessionIndex].url || N.documentURL();
        sessionIndex = to;
        var url = sessionEntries[to].url;
        N.setURL(url);
        fire(global, new PopStateEvent('popstate', { state: sessionEntries[to].state }));
        if (url.replace(/#.*$/, '') === from.replace(/#.*$/, '') && url !== from)
          fire(global, new HashChangeEvent('hashchange', { oldURL: from, newURL: url }));
      }, 0);
    },
    back: function () { history.go(-1); },
    forward: function () { history.go(1); },
    scrollRestoration: 'auto'
  };
  Object.defineProperty(history, 'length', { get: function () {
    return (N.historyLength() || 1) + sessionEntries.length - 1; } });
  Object.defineProperty(history, 'state', { get: function () { return sessionEntries[sessionIndex].state; } });
  function PopStateEvent(type, init) {
    Event.call(this, type, init);
    this.state = init && init.state !== undefined ? init.state : null;
  }
  PopStateEvent.prototype = Object.create(Event.prototype);
  function HashChangeEvent(type, init) {
    Event.call(this, type, init);
    this.oldURL = str(init && init.oldURL); this.newURL = str(init && init.newURL);
  }
  HashChangeEvent.prototype = Object.create(Event.prototype);
  // A fragment jump the view accepted: a new entry, popstate, then hashchange.
  function fragmentJumped(oldURL, newURL) {
    enterSession(null, newURL, false);
    fire(global, new PopStateEvent('popstate', { state: null }));
    fire(global, new HashChangeEvent('hashchange', { oldURL: oldURL, newURL: newURL }));
  }
  ownConstructors([PopStateEvent, HashChangeEvent]);
  return { history: history, PopStateEvent: PopStateEvent, HashChangeEvent: HashChangeEvent,
           fragmentJumped: fragmentJumped };
}
lazyGlobal('history', historyPart);
function fragmentJumped(oldURL, newURL) { historyPart('fragmentJumped')(oldURL, newURL); }

// window.open: a new-window navigation for the view's delegate to accept or refuse; "_self",
// "_parent" and "_top" navigate this page. Answers a stand-in for the window.
global.open = function (url, target) {
  url = url === undefined ? '' : str(url);
  target = target === undefined ? '_blank' : str(target);
  var here = /^_(self|parent|top)$/i.test(target);
  if (url !== '') N.navigate(url, 5, false, target, 0, !here);
  if (here) return global;
  var opened = { closed: false, opener: global, document: null, location: { href: url },
                 close: function () { opened.closed = true; }, focus: function () {}, blur: function () {},
                 postMessage: function () {} };
  return opened;
};

// Visibility (Page Visibility): hidden while the view is in no window.
var visibility = 'visible';
function visibilityChanged(hidden, quietly) {
  var state = hidden ? 'hidden' : 'visible';
  if (state === visibility) return;
  visibility = state;
  if (!quietly) document.dispatchEvent(new Event('visibilitychange', { bubbles: true }));
}

global.DocumentFragment = DocumentFragment;
global.MutationObserver = MutationObserver; global.WebKitMutationObserver = MutationObserver;
global.MutationRecord = MutationRecord; global.ErrorEvent = ErrorEvent;
lazyGlobal('MediaQueryList', media); lazyGlobal('MediaQueryListEvent', media);
lazyGlobal('PopStateEvent', historyPart); lazyGlobal('HashChangeEvent', historyPart);
global.Text = Text; global.Comment = Comment;
ownConstructors([ErrorEvent, Text, Comment, Element, Document, NodeList, HTMLCollection, MutationObserver]);

// Requests from the page: XMLHttpRequest (asynchronous only), fetch and navigator.sendBeacon.
// The native side loads them under the page's rules (the local-file rule, the cross-origin
// rule) and answers each whole at a later turn: requestDone(id, [error kind, status, status
// text, URL, headers, body, same origin]).
function domError(message, name) {
  var Type = global.DOMException;
  return new Type(message, name);
}
if (typeof global.DOMException !== 'function') lazyGlobal('DOMException', function () {
  var CODES = { IndexSizeError: 1, HierarchyRequestError: 3, WrongDocumentError: 4,
                InvalidCharacterError: 5, NotFoundError: 8, NotSupportedError: 9,
                InvalidStateError: 11, SyntaxError: 12, InvalidAccessError: 15,
                SecurityError: 18, NetworkError: 19, AbortError: 20, QuotaExceededError: 22,
                TimeoutError: 23, DataCloneError: 25 };
  function DOMException(message, name) {
    this.message = message === undefined ? '' : str(message);
    this.name = name === undefined ? 'Error' : str(name);
    this.code = CODES[this.name] || 0;
    this.stack = '';
  }
  DOMException.prototype = Object.create(Error.prototype);
  DOMException.prototype.constructor = DOMException;
  return DOMException;
});
var pageRequests = {};
function bodyText(body) {
  if (body === undefined || body === null) return null;
  return typeof body === 'string' ? body : str(body);
}
// The rest is made when the page first names one of its globals.
var requestsMade = null;
function requests(name) { return (requestsMade || (requestsMade = makeRequests()))[name]; }
function makeRequests() {
  function ProgressEvent(type, init) {
    Event.call(this, type, init);
    this.lengthComputable = !!(init && init.lengthComputable);
    this.loaded = num(init && init.loaded); this.total = num(init && init.total);
  }
  ProgressEvent.prototype = Object.create(Event.prototype);
  var nextPageRequest = 1;
  var TOKEN = /^[!#$%&'*+.^_`|~0-9A-Za-z-]+$/;
  function requestMethod(method, what) {
    var m = str(method);
    if (!TOKEN.test(m)) throw domError(what + ": '" + m + "' is not a valid HTTP method.", 'SyntaxError');
    if (/^(connect|trace|track)$/i.test(m)) throw domError(what + ": '" + m + "' HTTP method is unsupported.", 'SecurityError');
    return /^(delete|get|head|options|post|put)$/i.test(m) ? m.toUpperCase() : m;
  }
  function startRequest(method, url, headers, body, timeout, credentials, done) {
    var id = nextPageRequest++;
    pageRequests[id] = done;
    var flat = [];
    for (var i = 0; i < headers.length; i++) flat.push(headers[i][0], headers[i][1]);
    N.request(id, method, url, flat, body, timeout, credentials);
    return id;
  }
  function headerLines(text) {
    var out = [];
    str(text).split('\r\n').forEach(function (line) {
      var at = line.indexOf(':');
      if (at > 0) out.push([line.slice(0, at).toLowerCase(), line.slice(at + 1).replace(/^[ \t]+/, '')]);
    });
    return out;
  }

  function XMLHttpRequestEventTarget() {}
  for (var key in EventTarget) XMLHttpRequestEventTarget.prototype[key] = EventTarget[key];
  // The upload side: listeners may be added; it reports nothing.
  function XMLHttpRequestUpload() {}
  XMLHttpRequestUpload.prototype = Object.create(XMLHttpRequestEventTarget.prototype);
  function XMLHttpRequest() {
    this.readyState = 0; this.timeout = 0; this.withCredentials = false;
    this._type = ''; this._reset();
    this.upload = new XMLHttpRequestUpload();
  }
  XMLHttpRequest.prototype = Object.create(XMLHttpRequestEventTarget.prototype);
  ['UNSENT', 'OPENED', 'HEADERS_RECEIVED', 'LOADING', 'DONE'].forEach(function (name, i) {
    XMLHttpRequest[name] = i; XMLHttpRequest.prototype[name] = i;
  });
  var xhrProto = XMLHttpRequest.prototype;
  xhrProto._reset = function () {
    this.status = 0; this.statusText = ''; this.responseURL = '';
    this._text = ''; this._headers = ''; this._json = undefined;
    this._bytes = null; this._binary = undefined;
  };
  xhrProto._state = function (n) {
    this.readyState = n;
    this.dispatchEvent(new Event('readystatechange'));
  };
  xhrProto._progress = function (type) {
    var n = this._bytes ? this._bytes.byteLength : this._text.length;
    this.dispatchEvent(new ProgressEvent(type, { lengthComputable: n > 0, loaded: n, total: n }));
  };
  xhrProto._stop = function () {
    if (this._id) { delete pageRequests[this._id]; N.requestCancel(this._id); this._id = 0; }
  };
  xhrProto._fail = function (type) {
    this._stop();
    this._sent = false;
    this._reset();
    this._state(4);
    this.dispatchEvent(new ProgressEvent(type));
    this.dispatchEvent(new ProgressEvent('loadend'));
  };
  xhrProto.open = function (method, url, async) {
    var what = "Failed to execute 'open' on 'XMLHttpRequest'";
    var m = requestMethod(method, what);
    var abs = N.resolve(str(url));
    if (abs === undefined) throw domError(what + ': Invalid URL', 'SyntaxError');
    this._stop();
    this._method = m; this._url = abs;
    this._sync = arguments.length > 2 && !async;
    this._requestHeaders = []; this._sent = false;
    this._reset();
    if (this._sync) N.log('error', 'synchronous XMLHttpRequest is not supported: ' + abs + ' fails as a network error');
    this._state(1);
  };
  xhrProto.setRequestHeader = function (name, value) {
    var what = "Failed to execute 'setRequestHeader' on 'XMLHttpRequest'";
    if (this.readyState !== 1 || this._sent) throw domError(what + ": The object's state must be OPENED.", 'InvalidStateError');
    if (!TOKEN.test(str(name))) throw domError(what + ": '" + str(name) + "' is not a valid HTTP header field name.", 'SyntaxError');
    this._requestHeaders.push([str(name), str(value).replace(/^[ \t]+|[ \t]+$/g, '')]);
  };
  xhrProto.send = function (body) {
    var self = this;
    if (this.readyState !== 1 || this._sent) throw domError("Failed to execute 'send' on 'XMLHttpRequest': The object's state must be OPENED.", 'InvalidStateError');
    var text = this._method === 'GET' || this._method === 'HEAD' ? null : bodyText(body);
    this._sent = true;
    if (this._sync) {
      this._sent = false;
      this._state(4);
      throw domError("Failed to execute 'send' on 'XMLHttpRequest': Failed to load '" + this._url + "'.", 'NetworkError');
    }
    this.dispatchEvent(new ProgressEvent('loadstart'));
    if (!this._sent) return;  // a loadstart listener aborted it
    this._id = startRequest(this._method, this._url, this._requestHeaders, text, +this.timeout || 0,
                            this.withCredentials ? 'include' : 'same-origin', function (r) {
      self._id = 0;
      if (r[0]) { self._fail(r[0] === 'timeout' && self.timeout > 0 ? 'timeout' : 'error'); return; }
      self.status = r[1]; self.statusText = r[2]; self.responseURL = r[3]; self._headers = r[4];
      self._state(2);
      self._text = r[5]; self._bytes = r[7] || null;
      self._state(3);
      self._progress('progress');
      self._sent = false;
      self._state(4);
      self._progress('load');
      self._progress('loadend');
    });
  };
  xhrProto.abort = function () {
    var running = this._id !== 0 && this._id !== undefined;
    this._stop();
    if (running || (this.readyState === 1 && this._sent)) {
      this._sent = false;
      this._reset();
      this._state(4);
      this.dispatchEvent(new ProgressEvent('abort'));
      this.dispatchEvent(new ProgressEvent('loadend'));
    }
    if (this.readyState === 4) { this.readyState = 0; this._reset(); }
  };
  xhrProto.getResponseHeader = function (name) {
    if (this.readyState < 2) return null;
    var wanted = str(name).toLowerCase(), values = [];
    headerLines(this._headers).forEach(function (h) { if (h[0] === wanted) values.push(h[1]); });
    return values.length ? values.join(', ') : null;
  };
  xhrProto.getAllResponseHeaders = function () { return this.readyState < 2 ? '' : this._headers; };
  xhrProto.overrideMimeType = function () {};
  Object.defineProperties(xhrProto, {
    responseType: {
      get: function () { return this._type; },
      set: function (v) {
        v = str(v);
        if (this.readyState >= 3) throw domError("Failed to set the 'responseType' property on 'XMLHttpRequest': The response type cannot be set if the object's state is LOADING or DONE.", 'InvalidStateError');
        if (['', 'text', 'json', 'arraybuffer', 'blob', 'document'].indexOf(v) >= 0) this._type = v;
      } },
    responseText: { get: function () {
      if (this._type !== '' && this._type !== 'text') throw domError("Failed to read the 'responseText' property from 'XMLHttpRequest': The value is only accessible if the object's 'responseType' is '' or 'text' (was '" + this._type + "').", 'InvalidStateError');
      return this._text; } },
    response: { get: function () {
      if (this._type === '' || this._type === 'text') return this._text;
      if (this.readyState !== 4) return null;
      // The same ArrayBuffer or Blob at every read, as in a browser.
      if (this._type === 'arraybuffer' || this._type === 'blob') {
        if (this._binary === undefined) {
          var bytes = bytesOfBuffer(this._bytes, this._text);
          this._binary = this._type === 'blob' ? blobOfBytes(bytes, this.getResponseHeader('content-type'), this._text)
                                               : bytes.buffer;
        }
        return this._binary;
      }
      if (this._type !== 'json') return null;
      if (this._json === undefined) {
        try { this._json = this._text === '' ? null : JSON.parse(this._text); } catch (e) { this._json = null; }
      }
      return this._json; } },
    responseXML: { get: function () { return null; } }
  });

  // Bytes and text: UTF-8 both ways (a malformed sequence reads as U+FFFD, a lone surrogate is
  // written as one).
  function utf8Bytes(text) {
    var out = [];
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
        var d = text.charCodeAt(i + 1);
        if (d >= 0xdc00 && d <= 0xdfff) { c = 0x10000 + ((c - 0xd800) << 10) + (d - 0xdc00); i++; }
      }
      if (c >= 0xd800 && c <= 0xdfff) c = 0xfffd;
      if (c < 0x80) out.push(c);
      else if (c < 0x800) out.push(0xc0 | (c >> 6), 0x80 | (c & 63));
      else if (c < 0x10000) out.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
      else out.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
    }
    return new Uint8Array(out);
  }
  function utf8Text(bytes) {
    var out = '', i = 0, n = bytes.length;
    while (i < n) {
      var b = bytes[i], need = b < 0x80 ? 0 : b >= 0xc2 && b < 0xe0 ? 1 : b >= 0xe0 && b < 0xf0 ? 2 : b >= 0xf0 && b < 0xf5 ? 3 : -1;
      var c = need === 0 ? b : need === 1 ? b & 31 : need === 2 ? b & 15 : b & 7, j = 1;
      if (need < 0) { out += '\ufffd'; i++; continue; }
      for (; j <= need; j++) {
        var next = bytes[i + j];
        var low = j === 1 && b === 0xe0 ? 0xa0 : j === 1 && b === 0xf0 ? 0x90 : 0x80;
        var high = j === 1 && b === 0xed ? 0x9f : j === 1 && b === 0xf4 ? 0x8f : 0xbf;
        if (i + j >= n || next < low || next > high) break;
        c = (c << 6) | (next & 63);
      }
      if (j <= need) { out += '\ufffd'; i += j; continue; }
      out += String.fromCodePoint(c);
      i += need + 1;
    }
    return out;
  }
  // A fresh Uint8Array of an answer's bytes (its ArrayBuffer, else its text in UTF-8).
  function bytesOfBuffer(buffer, text) {
    return buffer instanceof ArrayBuffer ? new Uint8Array(buffer.slice(0)) : utf8Bytes(str(text));
  }

  // Blob: bytes in memory with a type, made from strings (in UTF-8), ArrayBuffers, their views
  // and other Blobs.
  function Blob(parts, options) {
    if (!(this instanceof Blob)) throw new TypeError("Failed to construct 'Blob': Please use the 'new' operator, this DOM object constructor cannot be called as a function.");
    var chunks = [], size = 0;
    if (parts !== undefined) {
      if (parts === null || typeof parts !== 'object' || typeof parts[Symbol.iterator] !== 'function')
        throw new TypeError("Failed to construct 'Blob': The provided value cannot be converted to a sequence.");
      Array.from(parts).forEach(function (p) {
        var b = p instanceof Blob ? p._bytes
              : p instanceof ArrayBuffer ? new Uint8Array(p)
              : ArrayBuffer.isView(p) ? new Uint8Array(p.buffer, p.byteOffset, p.byteLength)
              : utf8Bytes(String(p));
        chunks.push(b); size += b.length;
      });
    }
    var bytes = new Uint8Array(size), at = 0;
    chunks.forEach(function (c) { bytes.set(c, at); at += c.length; });
    var type = options && options.type !== undefined ? String(options.type) : '';
    Object.defineProperty(this, '_bytes', { value: bytes });
    Object.defineProperty(this, '_type', { value: /^[\x20-\x7e]*$/.test(type) ? type.toLowerCase() : '' });
  }
  Object.defineProperties(Blob.prototype, {
    size: { get: function () { return this._bytes.length; }, enumerable: true, configurable: true },
    type: { get: function () { return this._type; }, enumerable: true, configurable: true }
  });
  Object.defineProperty(Blob.prototype, Symbol.toStringTag, { value: 'Blob', configurable: true });
  Blob.prototype.arrayBuffer = function () { return Promise.resolve(this._bytes.slice().buffer); };
  Blob.prototype.text = function () {
    return Promise.resolve(this._text !== undefined ? this._text : utf8Text(this._bytes));
  };
  // An answer's bytes as a Blob of its Content-Type (its text kept, already decoded).
  function blobOfBytes(bytes, type, text) {
    var blob = new Blob([bytes], { type: str(type) });
    if (text !== undefined) Object.defineProperty(blob, '_text', { value: str(text) });
    return blob;
  }

  // fetch's Headers and Response.
  function Headers(init) {
    this._list = [];
    if (init === undefined || init === null) return;
    var self = this;
    if (init instanceof Headers) init._list.forEach(function (h) { self.append(h[0], h[1]); });
    else if (Array.isArray(init)) init.forEach(function (h) {
      if (!h || h.length !== 2) throw new TypeError("Failed to construct 'Headers': Invalid value");
      self.append(h[0], h[1]);
    });
    else if (typeof init === 'object') Object.keys(init).forEach(function (k) { self.append(k, init[k]); });
    else throw new TypeError("Failed to construct 'Headers': The provided value is not of type '(record<ByteString, ByteString> or sequence<sequence<ByteString>>)'.");
  }
  function headerName(name, what) {
    name = str(name);
    if (!TOKEN.test(name)) throw new TypeError("Failed to execute '" + what + "' on 'Headers': Invalid name");
    return name.toLowerCase();
  }
  Headers.prototype.append = function (name, value) {
    this._list.push([headerName(name, 'append'), str(value).replace(/^[ \t\r\n]+|[ \t\r\n]+$/g, '')]);
  };
  Headers.prototype.set = function (name, value) { this.delete(name); this.append(name, value); };
  Headers.prototype.delete = function (name) {
    var n = headerName(name, 'delete');
    this._list = this._list.filter(function (h) { return h[0] !== n; });
  };
  Headers.prototype.get = function (name) {
    var n = headerName(name, 'get'), values = [];
    this._list.forEach(function (h) { if (h[0] === n) values.push(h[1]); });
    return values.length ? values.join(', ') : null;
  };
  Headers.prototype.has = function (name) {
    var n = headerName(name, 'has');
    return this._list.some(function (h) { return h[0] === n; });
  };
  // Sorted by name, each name's values joined, as the Fetch standard lists them.
  Headers.prototype._sorted = function () {
    var names = [];
    this._list.forEach(function (h) { if (names.indexOf(h[0]) < 0) names.push(h[0]); });
    names.sort();
    var self = this;
    return names.map(function (n) { return [n, self.get(n)]; });
  };
  Headers.prototype.forEach = function (fn, thisArg) {
    var self = this;
    this._sorted().forEach(function (h) { fn.call(thisArg, h[1], h[0], self); });
  };
  Headers.prototype.entries = function () { return this._sorted()[Symbol.iterator](); };
  Headers.prototype.keys = function () { return this._sorted().map(function (h) { return h[0]; })[Symbol.iterator](); };
  Headers.prototype.values = function () { return this._sorted().map(function (h) { return h[1]; })[Symbol.iterator](); };
  Headers.prototype[Symbol.iterator] = Headers.prototype.entries;
  function Response(body, init) {
    init = init || {};
    this._body = body === undefined || body === null ? '' : str(body);
    this._bytes = null;  // the answer's bytes (an ArrayBuffer) for a fetched one
    this.status = init.status === undefined ? 200 : +init.status;
    this.statusText = init.statusText === undefined ? '' : str(init.statusText);
    this.headers = new Headers(init.headers);
    this.ok = this.status >= 200 && this.status < 300;
    this.url = ''; this.redirected = false; this.type = 'default'; this.bodyUsed = false;
  }
  Response.prototype.text = function () {
    if (this.bodyUsed) return Promise.reject(new TypeError("Failed to execute 'text' on 'Response': body stream already read"));
    this.bodyUsed = true;
    return Promise.resolve(this._body);
  };
  Response.prototype.arrayBuffer = function () {
    if (this.bodyUsed) return Promise.reject(new TypeError("Failed to execute 'arrayBuffer' on 'Response': body stream already read"));
    this.bodyUsed = true;
    return Promise.resolve(bytesOfBuffer(this._bytes, this._body).buffer);
  };
  Response.prototype.blob = function () {
    if (this.bodyUsed) return Promise.reject(new TypeError("Failed to execute 'blob' on 'Response': body stream already read"));
    this.bodyUsed = true;
    return Promise.resolve(blobOfBytes(bytesOfBuffer(this._bytes, this._body), this.headers.get('content-type'), this._body));
  };
  Response.prototype.json = function () {
    if (this.bodyUsed) return Promise.reject(new TypeError("Failed to execute 'json' on 'Response': body stream already read"));
    this.bodyUsed = true;
    var body = this._body;
    return new Promise(function (resolve) { resolve(JSON.parse(body)); });
  };
  Response.prototype.clone = function () {
    if (this.bodyUsed) throw new TypeError("Failed to execute 'clone' on 'Response': Response body is already used");
    var copy = new Response(this._body, { status: this.status, statusText: this.statusText, headers: this.headers });
    copy._bytes = this._bytes;
    copy.url = this.url; copy.redirected = this.redirected; copy.type = this.type;
    return copy;
  };
  function fetch(input, init) {
    return new Promise(function (resolve, reject) {
      init = init || {};
      var what = "Failed to execute 'fetch' on 'Window'";
      var url = input && typeof input === 'object' && input.url !== undefined ? input.url : input;
      var abs = N.resolve(str(url));
      if (abs === undefined) throw new TypeError(what + ': Failed to parse URL from ' + str(url));
      var method;
      try { method = requestMethod(init.method === undefined ? 'GET' : init.method, what); }
      catch (e) { throw new TypeError(e.message); }
      var headers = new Headers(init.headers);
      var body = bodyText(init.body);
      if (body !== null && (method === 'GET' || method === 'HEAD')) throw new TypeError(what + ': Request with GET/HEAD method cannot have body.');
      var credentials = str(init.credentials || 'same-origin');
      startRequest(method, abs, headers._list, body, 0, credentials, function (r) {
        if (r[0]) { reject(new TypeError('Failed to fetch')); return; }
        var response = new Response(r[5], { status: r[1], statusText: r[2], headers: headerLines(r[4]) });
        response._bytes = r[7] || null;
        response.url = r[3].replace(/#.*$/, '');
        response.redirected = response.url !== abs.replace(/#.*$/, '');
        response.type = r[6] ? 'basic' : 'cors';
        resolve(response);
      });
    });
  }
  return { XMLHttpRequest: XMLHttpRequest, XMLHttpRequestEventTarget: XMLHttpRequestEventTarget,
           XMLHttpRequestUpload: XMLHttpRequestUpload, ProgressEvent: ProgressEvent, Headers: Headers,
           Response: Response, fetch: fetch, Blob: Blob };
}

// Pictures: an img element loads its src when it is set (in the document or not) and when
// the parser made it; load or error follows at a later turn.
var pendingImages = {};
function startImage(el) {
  var state = el._img || (el._img = { loading: false, ok: false, w: 0, h: 0, src: '' });
  if (!el.hasAttribute('src')) {
    state.loading = false; state.ok = false; state.src = '';
    delete pendingImages[el._id];
    finishLoadAfterPictures();
    return;
  }
  var src = el.src;
  state.src = src; state.loading = true; state.ok = false;
  pendingImages[el._id] = el;
  if (src === '') { setTimeout(function () { global.__dom.imageDone(el._id, '', false, [0, 0]); }, 0); return; }
  N.loadImage(src, el._id);
}
function Image(width, height) {
  var el = document.createElement('img');
  if (width !== undefined) el.setAttribute('width', str(width >>> 0));
  if (height !== undefined) el.setAttribute('height', str(height >>> 0));
  return el;
}
function imageState(el) { return el.localName === 'img' ? el._img : undefined; }
Object.defineProperties(Element.prototype, {
  complete: { get: function () { var s = imageState(this); return this.localName !== 'img' ? undefined : !s || !s.loading; } },
  naturalWidth: { get: function () { var s = imageState(this); return this.localName !== 'img' ? undefined : s && !s.loading && s.ok ? s.w : 0; } },
  naturalHeight: { get: function () { var s = imageState(this); return this.localName !== 'img' ? undefined : s && !s.loading && s.ok ? s.h : 0; } },
  currentSrc: { get: function () { var s = imageState(this); return this.localName !== 'img' ? undefined : s && s.ok ? s.src : ''; } }
});
Element.prototype.decode = function () {
  var el = this;
  return new Promise(function (resolve, reject) {
    var s = imageState(el);
    function settle() {
      if (el._img && el._img.ok) resolve();
      else reject(domError('The source image cannot be decoded.', 'EncodingError'));
    }
    if (!s || !s.loading) { settle(); return; }
    el.addEventListener('load', settle); el.addEventListener('error', settle);
  });
};
// width and height: numbers for pictures (the laid-out size when rendered, else the attribute,
// else the natural size), videos and canvases; the attribute's text for other elements.
function dimension(name, index, natural) {
  Object.defineProperty(Element.prototype, name, {
    get: function () {
      var a = this.getAttribute(name), n = parseInt(a, 10);
      if (this.localName === 'img') {
        if (this.isConnected && isRendered(this)) { var b = boxOf(this); if (b[2] || b[3]) return b[index]; }
        if (!isNaN(n) && n >= 0) return n;
        return this[natural] || 0;
      }
      if (this.localName === 'canvas') return !isNaN(n) && n >= 0 ? n : (name === 'width' ? 300 : 150);
      if (this.localName === 'video' || this.localName === 'input') return !isNaN(n) && n >= 0 ? n : 0;
      return a === null ? '' : a;
    },
    set: function (v) { this.setAttribute(name, v); } });
}
dimension('width', 7, 'naturalWidth'); dimension('height', 8, 'naturalHeight');
navigator.cookieEnabled = true;
navigator.sendBeacon = function (url, data) {
  if (arguments.length < 1) throw new TypeError("Failed to execute 'sendBeacon' on 'Navigator': 1 argument required, but only 0 present.");
  var r = N.beacon(str(url), bodyText(data));
  if (r === -1) throw new TypeError("Failed to execute 'sendBeacon' on 'Navigator': Beacons are only supported over HTTP(S).");
  return r === 1;
};

// Web storage: the native side keeps the items (localStorage per origin across launches,
// sessionStorage per view); items read and written as properties too.
// Made when the page first reads either storage or names Storage.
var storageMade = null;
function storagePart(name) { return (storageMade || (storageMade = makeStorageKinds()))[name]; }
function makeStorageKinds() {
  var storageKind = Symbol('storage kind');
  function Storage() { throw new TypeError('Illegal constructor'); }
  // Keys and values together hold at most this many UTF-16 code units (kStorageQuota, which
  // the native side keeps to). Longer text is answered here: its length is known without the
  // engine first making a joined string whole, which handing it over would.
  var quota = 5 * 1024 * 1024;
  function storageCall(kind, op, key, value) {
    if (typeof key === 'string' && key.length + (typeof value === 'string' ? value.length : 0) > quota)
      return op === 'set' ? false : null;
    var r = N.storage(kind, op, key, value);
    return r === undefined ? null : r;
  }
  // Keys and values are strings as String() makes them (null is "null").
  Storage.prototype.getItem = function (key) { return storageCall(this[storageKind], 'get', String(key)); };
  Storage.prototype.setItem = function (key, value) {
    if (storageCall(this[storageKind], 'set', String(key), String(value)) === false)
      throw domError("Failed to execute 'setItem' on 'Storage': Setting the value of '" + String(key) + "' exceeded the quota.", 'QuotaExceededError');
  };
  Storage.prototype.removeItem = function (key) { storageCall(this[storageKind], 'remove', String(key)); };
  Storage.prototype.clear = function () { storageCall(this[storageKind], 'clear'); };
  Storage.prototype.key = function (i) { return storageCall(this[storageKind], 'key', +i >>> 0); };
  Object.defineProperty(Storage.prototype, 'length', { get: function () { return storageCall(this[storageKind], 'length') || 0; } });
  function makeStorage(kind) {
    var target = Object.create(Storage.prototype);
    Object.defineProperty(target, storageKind, { value: kind, configurable: true });
    return new Proxy(target, {
      get: function (t, key) {
        if (typeof key !== 'string' || key in t) return t[key];
        var v = storageCall(kind, 'get', key);
        return v === null ? undefined : v;
      },
      set: function (t, key, value) {
        if (typeof key !== 'string') t[key] = value;
        else Storage.prototype.setItem.call(t, key, value);
        return true;
      },
      has: function (t, key) { return key in t || (typeof key === 'string' && storageCall(kind, 'get', key) !== null); },
      deleteProperty: function (t, key) {
        if (typeof key === 'string' && !(key in t)) storageCall(kind, 'remove', key);
        return true;
      },
      ownKeys: function () { return storageCall(kind, 'keys') || []; },
      getOwnPropertyDescriptor: function (t, key) {
        if (typeof key !== 'string') return undefined;
        var v = storageCall(kind, 'get', key);
        return v === null ? undefined : { value: v, writable: true, enumerable: true, configurable: true };
      },
      defineProperty: function (t, key, desc) {
        if (typeof key === 'string' && 'value' in desc) Storage.prototype.setItem.call(t, key, desc.value);
        return true;
      }
    });
  }
  return { Storage: Storage, makeStorage: makeStorage };
}
var storages = {};
['localStorage', 'sessionStorage'].forEach(function (name) {
  Object.defineProperty(global, name, { enumerable: true, configurable: true, get: function () {
    return storages[name] || (storages[name] = storagePart('makeStorage')(name === 'localStorage' ? 'local' : 'session'));
  } });
});
['XMLHttpRequest', 'XMLHttpRequestEventTarget', 'XMLHttpRequestUpload', 'ProgressEvent', 'Headers', 'Response',
 'fetch'].forEach(function (name) { lazyGlobal(name, requests); });
global.Image = Image;
lazyGlobal('Storage', storagePart);
lazyGlobal('Blob', requests);

// The window's load waits for the pictures the document's img elements are loading (in the
// document or not), as in a browser; a picture that fails lets it go too.
var loadWaitsForPictures = false;
function picturesPending() {
  for (var id in pendingImages) if (pendingImages[id]._img && pendingImages[id]._img.loading) return true;
  return false;
}
function fireLoad() {
  loadWaitsForPictures = false;
  markTiming(['domComplete']);
  document.readyState = 'complete';
  document.dispatchEvent(new Event('readystatechange'));
  var e = new Event('load');
  e.target = document;
  markTiming(['loadEventStart']);
  fire(global, e);
  markTiming(['loadEventEnd']);
}
function finishLoadAfterPictures() {
  if (!loadWaitsForPictures || picturesPending()) return;
  fireLoad();
  N.loadFinished();
}

// What the native side drives.
global.__dom = {
  load: function (tree) {
    markTiming(['responseEnd', 'domLoading']);
    var root = build(tree, false);
    document.childNodes = [root];
    root.parentNode = document;
    var images = collect(document, matcher('img'));
    for (var i = 0; i < images.length; i++) if (images[i].hasAttribute('src')) startImage(images[i]);
    collect(document, matcher('video')).forEach(attachVideo);
  },
  // What a video's player reports.
  videoEvent: function (id, type) {
    var el = videos[id];
    if (!el) return;
    var v = el._video;
    if (type === 'loadedmetadata') v.ready = true;
    if (type === 'ended') { v.paused = true; v.ended = true; fireVideo(el, 'pause'); }
    if (type === 'playing' && v.paused) return;
    fireVideo(el, type);
  },
  // The parsed scripts still to run, in document order: [src or null, text].
  scripts: function () {
    return collect(document, matcher('script')).filter(isScript).map(function (s) {
      s._started = true;
      return [s.hasAttribute('src') ? s.src : null, textOf(s)];
    });
  },
  // The parsed iframes' sources, in document order.
  frames: function () {
    return collect(document, matcher('iframe')).filter(function (f) { return f.hasAttribute('src'); })
      .map(function (f) { return [f.src, frameIdOf(f)]; });
  },
  contentLoaded: function () {
    markTiming(['domInteractive']);
    document.readyState = 'interactive';
    document.dispatchEvent(new Event('readystatechange'));
    markTiming(['domContentLoadedEventStart']);
    document.dispatchEvent(new Event('DOMContentLoaded', { bubbles: true }));
    markTiming(['domContentLoadedEventEnd']);
  },
  // The document's load, once its style sheets are in: now, answering true, or once the
  // pictures its img elements are loading have arrived or failed, answering false (the page
  // then calls N.loadFinished()).
  loaded: function () {
    loadWaitsForPictures = true;
    if (picturesPending()) return false;
    fireLoad();
    return true;
  },
  // A page request's answer or failure.
  requestDone: function (id, result) {
    var done = pageRequests[id];
    delete pageRequests[id];
    if (done) done(result);
  },
  // A picture an img element waits for arrived (ok, with its natural size) or failed.
  imageDone: function (id, src, ok, size) {
    var el = pendingImages[id], s = el && el._img;
    if (!s || !s.loading || s.src !== src) return;
    delete pendingImages[id];
    s.loading = false; s.ok = !!ok; s.w = ok ? size[0] : 0; s.h = ok ? size[1] : 0;
    el.dispatchEvent(new Event(ok ? 'load' : 'error'));
    finishLoadAfterPictures();
  },
  scriptDone: function (id, ok) {
    var el = scriptCallbacks[id];
    delete scriptCallbacks[id];
    if (el) el.dispatchEvent(new Event(ok ? 'load' : 'error'));
  },
  fireTimer: function (id) {
    var t = timers[id];
    if (!t) return;
    if (!t.repeats) delete timers[id];
    try { t.fn.apply(global, t.args); } catch (e) { reportException(e); }
  },
  // An accepted jump to a fragment of this document moved its URL.
  hashChanged: fragmentJumped,
  viewport: function (width, height) {
    var changed = viewportKnown && (width !== viewWidth || height !== viewHeight);
    viewWidth = width; viewHeight = height; viewportKnown = true;
    if (changed) viewportChanged();
  },
  // The view left or joined a window; `quietly` for a page's first state.
  visibility: visibilityChanged,
  // A finger on the page: "start", "move", "end" or "cancel" at the view's point, over the
  // element the layout found there.
  touch: touchInput,
  logError: logError
};
})(this);
)JS";

}  // namespace platform::web
