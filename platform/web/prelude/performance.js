// performance: now() in ms since the page began (the native monotonic clock), timeOrigin,
// and the navigation timing's main marks (Navigation Timing 1) as the load passes them.
var timeOrigin = null;
var timing = { navigationStart: 0, fetchStart: 0, responseEnd: 0, domLoading: 0, domInteractive: 0,
               domContentLoadedEventStart: 0, domContentLoadedEventEnd: 0, domComplete: 0,
               loadEventStart: 0, loadEventEnd: 0 };
function pageNow() { var t = N.now(); return typeof t === 'number' ? t : 0; }
function originTime() {
  if (timeOrigin === null) timeOrigin = Date.now() - pageNow();
  return timeOrigin;
}
function markTiming(names) {
  var now = Date.now();
  names.forEach(function (n) { timing[n] = now; });
  if (!timing.navigationStart) {
    timing.navigationStart = timing.fetchStart = Math.round(originTime());
  }
}
global.performance = {
  now: function () { return pageNow(); },
  get timeOrigin() { return originTime(); },
  timing: timing,
  navigation: { type: 0, redirectCount: 0 },
  getEntries: function () { return []; },
  getEntriesByType: function () { return []; },
  getEntriesByName: function () { return []; },
  mark: function () {}, measure: function () {}, clearMarks: function () {}, clearMeasures: function () {},
  toJSON: function () { return { timeOrigin: originTime(), timing: timing }; }
};
