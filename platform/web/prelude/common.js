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
