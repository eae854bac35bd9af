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
// The block's id on the native side: its element's, or the rule's handle.
declarationProto._handle = function () { return this._kind === 2 ? this._target : this._target._id; };
declarationProto._value = function (name) {
  return N.declarationValue(this._kind, this._handle(), this._pseudo, name);
};
declarationProto._set = function (name, value, priority) {
  this._readOnly();
  N.setDeclaration(this._kind, this._handle(), name, str(value), str(priority));
  this._changed();
};
// An inline style's changes are written to its element's attribute.
declarationProto._changed = function () { if (this._kind === 0) this._target._inlineChanged(); };
declarationProto._readOnly = function () {
  if (this._kind === 1) throw new Error('NoModificationAllowedError: a computed style cannot be changed');
};
declarationProto.getPropertyValue = function (name) {
  var v = this._value(dashed(name).trim());
  return v === undefined ? '' : v;
};
declarationProto.getPropertyPriority = function (name) {
  return N.declarationPriority(this._kind, this._handle(), dashed(name).trim());
};
declarationProto.setProperty = function (name, value, priority) {
  this._set(str(name).trim(), value, priority);
};
declarationProto.removeProperty = function (name) {
  this._readOnly();
  var old = N.removeDeclaration(this._kind, this._handle(), str(name).trim());
  this._changed();
  return old;
};
declarationProto.item = function (i) { return N.declarationItem(this._kind, this._handle(), i >>> 0); };
Object.defineProperties(declarationProto, {
  cssText: { get: function () { return N.declarationText(this._kind, this._handle()); },
             set: function (v) {
               this._readOnly();
               N.setDeclarationText(this._kind, this._handle(), str(v));
               this._changed();
             } },
  length: { get: function () { return N.declarationLength(this._kind, this._handle()); } },
  parentRule: { get: function () { return null; } }
});
// The proxy gives the camel-case and dashed properties (style.backgroundColor,
// style['background-color']); a name that is no CSS property is an ordinary property.
var declarationHandler = {
  get: function (t, key) {
    if (typeof key !== 'string' || key in t || key[0] === '_') return t[key];
    if (/^\d+$/.test(key)) return t.item(+key);
    var v = t._value(dashed(key));
    return v === undefined ? t._extra && t._extra[key] : v;
  },
  set: function (t, key, value) {
    if (typeof key !== 'string' || key in t || key[0] === '_') { t[key] = value; return true; }
    if (t._kind === 1) return true;
    if (N.isPropertyName(dashed(key))) t._set(dashed(key), value, '');
    else (t._extra || (t._extra = {}))[key] = value;
    return true;
  },
  has: function (t, key) {
    return key in t || (typeof key === 'string' && N.isPropertyName(dashed(key)));
  }
};
function declaration(kind, target, pseudo) {
  return new Proxy(new CSSStyleDeclaration(kind, target, pseudo), declarationHandler);
}
