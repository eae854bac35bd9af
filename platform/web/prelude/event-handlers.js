// Event handlers as properties (el.onclick, window.onload, document.onreadystatechange...):
// a function set from script, else the handler attribute's text compiled, else null. The body's
// attributes for the window's events (<body onload>) are the window's handlers.
var HANDLER_PROPS = ['onabort', 'onanimationcancel', 'onanimationend', 'onanimationiteration', 'onanimationstart', 'onblur',
  'oncanplay', 'oncanplaythrough', 'onchange', 'onclick', 'oncontextmenu', 'ondblclick', 'ondurationchange',
  'onended', 'onerror', 'onfocus', 'oninput', 'oninvalid', 'onkeydown', 'onkeypress', 'onkeyup', 'onload',
  'onloadeddata', 'onloadedmetadata', 'onloadstart', 'onmousedown', 'onmouseenter', 'onmouseleave',
  'onmousemove', 'onmouseout', 'onmouseover', 'onmouseup', 'onpause', 'onplay', 'onplaying',
  'onpointercancel', 'onpointerdown', 'onpointerenter', 'onpointerleave', 'onpointermove', 'onpointerout',
  'onpointerover', 'onpointerup', 'onprogress', 'onratechange', 'onreset', 'onresize', 'onscroll',
  'onseeked', 'onseeking', 'onselect', 'onstalled', 'onsubmit', 'onsuspend', 'ontimeupdate', 'ontoggle',
  'ontouchcancel', 'ontouchend', 'ontouchmove', 'ontouchstart', 'ontransitioncancel', 'ontransitionend',
  'ontransitionrun', 'ontransitionstart', 'onvolumechange',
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
// The handler properties' accessors, one pair for each name, shared by the objects that have
// it (elements, the document, the window): only a body or frameset element forwards a window
// event to the window, whichever object's property is read. Made as they are first needed.
var handlerDescriptors = {};
// `props`: the handler properties' names, "on" and the event's type. A loop, not a call per
// name, as in `lazyGlobals`.
function defineHandlers(proto, props) {
  for (var i = 0; i < props.length; ++i) {
    var descriptor = handlerDescriptors[props[i]];
    if (!descriptor) {
      const type = props[i].slice(2);
      descriptor = handlerDescriptors[props[i]] = {
        get: function () {
          var t = this == null ? global : this;
          return getHandler(forwardsToWindow(t, type) ? global : t, type);
        },
        set: function (fn) {
          var t = this == null ? global : this;
          setHandler(forwardsToWindow(t, type) ? global : t, type, fn);
        },
        configurable: true, enumerable: true };
    }
    Object.defineProperty(proto, props[i], descriptor);
  }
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
