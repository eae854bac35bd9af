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
lazyGlobals(['XMLHttpRequest', 'XMLHttpRequestEventTarget', 'XMLHttpRequestUpload', 'ProgressEvent', 'Headers',
             'Response', 'fetch'], requests);
global.Image = Image;
lazyGlobal('Storage', storagePart);
lazyGlobal('Blob', requests);
