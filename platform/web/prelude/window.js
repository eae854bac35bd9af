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
lazyGlobals(['UIEvent', 'MouseEvent', 'PointerEvent', 'TouchEvent', 'Touch'], inputEvents);
global.CSSStyleDeclaration = CSSStyleDeclaration;
lazyGlobals(['CSSStyleSheet', 'CSSRule', 'CSSStyleRule', 'CSSMediaRule'], cssom);
global.CSS = { supports: function (a, b) {
  return N.cssSupports(arguments.length > 1 ? '(' + str(a) + ': ' + str(b) + ')' : str(a));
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
  Object.defineProperty(global, k, { get: function () { return pageScroll().left; } }); });
['scrollY', 'pageYOffset'].forEach(function (k) {
  Object.defineProperty(global, k, { get: function () { return pageScroll().top; } }); });
global.getComputedStyle = function (el, pseudo) {
  if (!el || el.nodeType !== 1) throw new TypeError("getComputedStyle: parameter 1 is not of type 'Element'");
  pseudo = str(pseudo).replace(/^::?/, '').toLowerCase();
  return declaration(1, el, pseudo === 'before' || pseudo === 'after' ? pseudo : '');
};
global.scrollTo = global.scroll = function () {
  var t = scrollTarget(arguments, pageScroll(), false);
  N.scrollPageTo(t.x, t.y, scrollBehavior(t.options));
};
global.scrollBy = function () {
  var t = scrollTarget(arguments, pageScroll(), true);
  N.scrollPageTo(t.x, t.y, scrollBehavior(t.options));
};

// Event handler properties: elements and the document (the body's window events reaching the
// window) on the prototype they share, the document's own two, and the window's.
defineHandlers(handlerNodePrototype, HANDLER_PROPS);
defineHandlers(Document.prototype, ['onreadystatechange', 'onvisibilitychange']);
defineHandlers(global, HANDLER_PROPS.concat(WINDOW_PROPS));
