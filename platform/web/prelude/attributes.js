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
