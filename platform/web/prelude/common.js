var N = __native;
var VOID = {area:1, base:1, br:1, col:1, embed:1, hr:1, img:1, input:1, link:1, meta:1,
            param:1, source:1, track:1, wbr:1};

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
// One loop over the names: a call per name (the array's forEach calling a function calling
// this) cost every page's context a tenth of its prelude in the engine's interpreter.
function lazyGlobals(names, make) {
  for (var i = 0; i < names.length; ++i) {
    const name = names[i];
    Object.defineProperty(global, name, {
      get: function () { return settleGlobal(name, make(name)); },
      set: function (value) { settleGlobal(name, value); },
      enumerable: true, configurable: true });
  }
}
function lazyGlobal(name, make) { lazyGlobals([name], make); }
