function Element(tag, id) {
  this.nodeType = 1;
  this.tagName = str(tag).toUpperCase();
  this.nodeName = this.tagName;
  this.localName = str(tag).toLowerCase();
  this._kids = [];
  this.parentNode = null;
  this._attrs = {};
  track(this, id !== undefined ? id : N.domCreate(1, this.localName));
}
Element.prototype = Object.create(handlerNodePrototype);
Object.defineProperty(Element.prototype, 'style', {
  get: function () { return this._style || (this._style = declaration(0, this)); },
  // Assigning a text to el.style sets its cssText.
  set: function (v) { this.style.cssText = str(v); } });
// The native side changed the inline style: the attribute follows.
Element.prototype._inlineChanged = function () {
  var text = N.inlineStyleText(this._id);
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
  if (name === 'src' || (this.localName === 'iframe' && name === 'srcdoc') || (this.localName === 'img' && (name === 'srcset' || name === 'sizes'))) sourceChanged(this);
  if (name.lastIndexOf('on', 0) === 0) handlerAttributeChanged(this, name, true);
  if ((name === 'width' || name === 'height') && this._ctx2d) canvasResized(this);
};
Element.prototype.removeAttribute = function (name) {
  name = str(name).toLowerCase();
  if (!this._attrs.hasOwnProperty(name)) return;
  var old = this._attrs[name];
  delete this._attrs[name];
  N.domRemoveAttr(this._id, name);
  queueMutation(this, 'attributes', { attributeName: name, oldValue: old });
  if (name.lastIndexOf('on', 0) === 0) handlerAttributeChanged(this, name, false);
  if ((name === 'width' || name === 'height') && this._ctx2d) canvasResized(this);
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
      var nodes = N.parseHTML(str(html)).map(function (n) { return inertScripts(build(n)); });
      replaceAllChildren(this, nodes);
    } },
  outerHTML: { get: function () { return serialize(this); } },
  // The native side answers from the computed display, in one call.
  innerText: {
    get: function () {
      var text = N.innerText(this._id);
      return typeof text === 'string' ? text : textOf(this);
    },
    set: function (v) { setText(this, v); } },
  value: {
    get: function () { return this._value !== undefined ? this._value : str(this.getAttribute('value')); },
    set: function (v) { this._value = str(v); } },
  contentWindow: { get: function () { return this.localName === 'iframe' ? frameWindow(this) : undefined; } },
  contentDocument: {
    get: function () {
      if (this.localName !== 'iframe') return undefined;
      var info = N.frameWindow(this._id);
      return info && info[2] ? info[2].document : null;
    } },
  offsetLeft: { get: function () { return offsetBox(this).offsetLeft; } },
  offsetTop: { get: function () { return offsetBox(this).offsetTop; } },
  offsetWidth: { get: function () { return offsetBox(this).offsetWidth; } },
  offsetHeight: { get: function () { return offsetBox(this).offsetHeight; } },
  offsetParent: { get: function () { var id = offsetBox(this).offsetParentId; return id ? nodeById(id) : null; } },
  clientLeft: { get: function () { return clientBox(this).clientLeft; } },
  clientTop: { get: function () { return clientBox(this).clientTop; } },
  clientWidth: { get: function () { return clientBox(this).clientWidth; } },
  clientHeight: { get: function () { return clientBox(this).clientHeight; } },
  scrollWidth: { get: function () { return clientBox(this).scrollWidth; } },
  scrollHeight: { get: function () { return clientBox(this).scrollHeight; } },
  scrollTop: { get: function () { return elementScroll(this).top; },
               set: function (v) { scrollElementTo(this, elementScroll(this).left, +v || 0); } },
  scrollLeft: { get: function () { return elementScroll(this).left; },
                set: function (v) { scrollElementTo(this, +v || 0, elementScroll(this).top); } }
});
Element.prototype.scrollTo = Element.prototype.scroll = function () {
  var t = scrollTarget(arguments, elementScroll(this), false);
  scrollElementTo(this, t.x, t.y, t.options);
};
Element.prototype.scrollBy = function () {
  var t = scrollTarget(arguments, elementScroll(this), true);
  // A scroll by an amount snaps onwards in its direction, not back to where it began.
  scrollElementTo(this, t.x, t.y, t.options, true);
};
Element.prototype.scrollIntoView = function (arg) {
  var ALIGN = { start: 0, center: 1, end: 2, nearest: 3 };
  var block = 0, inline = 3, smooth = false;
  if (arg === false) block = 2;
  else if (arg && typeof arg === 'object') {
    if (str(arg.block) in ALIGN) block = ALIGN[str(arg.block)];
    if (str(arg.inline) in ALIGN) inline = ALIGN[str(arg.inline)];
    smooth = str(arg.behavior) === 'smooth';
  }
  if (this._id) N.scrollIntoView(this._id, inline, block, smooth);
};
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
  return rectObject((this._id && N.boundingClientRect(this._id)) || NO_RECT);
};
Element.prototype.getClientRects = function () {
  var a = (this._id && N.clientRects(this._id)) || [], out = [];
  for (var i = 0; i < a.length; ++i) out.push(rectObject(a[i]));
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
  return asList(elementsByName(this, tag), HTMLCollection);
};
Element.prototype.getElementsByClassName = function (name) {
  return asList(elementsByClass(this, name), HTMLCollection);
};
// Selectors are matched natively, as the style sheets' are; a selector that does not parse
// throws a SyntaxError as in a browser.
function selectorQuery(query, root, selector) {
  var r = query(root._id, str(selector));
  if (r === undefined) throw new SyntaxError("'" + str(selector) + "' is not a valid selector");
  return r;
}
Element.prototype.querySelectorAll = function (selector) {
  return asList(nodesOf(selectorQuery(N.querySelectorAll, this, selector)), NodeList);
};
Element.prototype.querySelector = function (selector) {
  var id = selectorQuery(N.querySelector, this, selector);
  return id === null ? null : nodeById(id);
};
Element.prototype.matches = function (selector) { return selectorQuery(N.matchesSelector, this, selector); };
Element.prototype.webkitMatchesSelector = Element.prototype.matches;
Element.prototype.closest = function (selector) {
  var id = selectorQuery(N.closestMatch, this, selector);
  return id === null ? null : nodeById(id);
};

function ClassList(el) { this._el = el; }
ClassList.prototype._list = function () { return str(this._el.getAttribute('class')).split(/\s+/).filter(Boolean); };
ClassList.prototype.contains = function (c) { return this._list().indexOf(c) >= 0; };
ClassList.prototype.add = function () {
  var l = this._list();
  for (var i = 0; i < arguments.length; i++) { var c = str(arguments[i]); if (l.indexOf(c) < 0) l.push(c); }
  this._el.setAttribute('class', l.join(' '));
};
ClassList.prototype.remove = function () {
  var gone = Array.prototype.map.call(arguments, str);
  this._el.setAttribute('class', this._list().filter(function (x) { return gone.indexOf(x) < 0; }).join(' '));
};
// toggle(c, force): force true only adds, false only removes.
ClassList.prototype.toggle = function (c, force) {
  var has = this.contains(c);
  var want = force === undefined ? !has : !!force;
  if (want && !has) this.add(c);
  if (!want && has) this.remove(c);
  return want;
};
