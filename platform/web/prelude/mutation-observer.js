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
