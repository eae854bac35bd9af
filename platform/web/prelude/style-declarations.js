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
