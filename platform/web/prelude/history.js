// history: the document's own entries (pushState, replaceState, fragment jumps), in front of
// the view's back-forward list; moving among them fires popstate (and hashchange between
// fragments) at a later turn, moving past them goes back or forward in the view.
// Made when the page first names one of its globals or jumps to a fragment.
var historyMade = null;
function historyPart(name) { return (historyMade || (historyMade = makeHistory()))[name]; }
function makeHistory() {
  var sessionEntries = [{ state: null, url: null }];
  var sessionIndex = 0;
  // A copy of the state as structured cloning makes one (plain data; functions and symbols
  // cannot be cloned), at most 100 levels deep.
  function cloneState(state) { return cloneValue(state === undefined ? null : state, 0, new Map()); }
  function cloneValue(v, depth, seen) {
    if (typeof v === 'function' || typeof v === 'symbol' || depth > 100)
      throw domException('DataCloneError', "Failed to execute 'pushState' on 'History': the state could not be cloned.");
    if (v === null || typeof v !== 'object') return v;
    if (seen.has(v)) return seen.get(v);
    if (v instanceof Date) return new Date(v.getTime());
    if (v instanceof RegExp) return new RegExp(v.source, v.flags);
    if (v instanceof Node) throw domException('DataCloneError', "Failed to execute 'pushState' on 'History': a node could not be cloned.");
    var out = Array.isArray(v) ? [] : {};
    seen.set(v, out);
    Object.keys(v).forEach(function (k) { out[k] = cloneValue(v[k], depth + 1, seen); });
    return out;
  }
  function urlOrigin(url) {
    var m = /^([a-z][a-z0-9+.-]*:)\/\/([^/?#]*)/i.exec(url);
    return m ? m[1].toLowerCase() + '//' + m[2].replace(/^.*@/, '').toLowerCase() : url;
  }
  function sessionURL(url, what) {
    var now = N.documentURL();
    if (url === undefined || url === null) return now;
    var abs = N.resolve(str(url));
    if (abs === undefined || urlOrigin(abs) !== urlOrigin(now))
      throw domException('SecurityError', "Failed to execute '" + what + "' on 'History': A history state object with URL '" +
                         str(abs === undefined ? url : abs) + "' cannot be created in a document with origin '" +
                         urlOrigin(now) + "'.");
    return abs;
  }
  function enterSession(state, url, replace) {
    if (sessionEntries[0].url === null) sessionEntries[0].url = N.documentURL();
    var entry = { state: state, url: url };
    if (replace) sessionEntries[sessionIndex] = entry;
    else { sessionEntries.splice(sessionIndex + 1); sessionEntries.push(entry); sessionIndex++; }
    N.setURL(url);
  }
  var history = {
    pushState: function (state, title, url) { var s = cloneState(state); enterSession(s, sessionURL(url, 'pushState'), false); },
    replaceState: function (state, title, url) { var s = cloneState(state); enterSession(s, sessionURL(url, 'replaceState'), true); },
    go: function (delta) {
      delta = Math.trunc(+delta || 0);
      setTimeout(function () {
        if (delta === 0) { N.reload(); return; }
        var to = sessionIndex + delta;
        if (to < 0 || to >= sessionEntries.length) { N.historyGo(to < 0 ? -1 : 1); return; }
        var from = sessionEntries[sessionIndex].url || N.documentURL();
        sessionIndex = to;
        var url = sessionEntries[to].url;
        N.setURL(url);
        fire(global, new PopStateEvent('popstate', { state: sessionEntries[to].state }));
        if (url.replace(/#.*$/, '') === from.replace(/#.*$/, '') && url !== from)
          fire(global, new HashChangeEvent('hashchange', { oldURL: from, newURL: url }));
      }, 0);
    },
    back: function () { history.go(-1); },
    forward: function () { history.go(1); },
    scrollRestoration: 'auto'
  };
  Object.defineProperty(history, 'length', { get: function () {
    return (N.historyLength() || 1) + sessionEntries.length - 1; } });
  Object.defineProperty(history, 'state', { get: function () { return sessionEntries[sessionIndex].state; } });
  function PopStateEvent(type, init) {
    Event.call(this, type, init);
    this.state = init && init.state !== undefined ? init.state : null;
  }
  PopStateEvent.prototype = Object.create(Event.prototype);
  function HashChangeEvent(type, init) {
    Event.call(this, type, init);
    this.oldURL = str(init && init.oldURL); this.newURL = str(init && init.newURL);
  }
  HashChangeEvent.prototype = Object.create(Event.prototype);
  // A fragment jump the view accepted: a new entry, popstate, then hashchange.
  function fragmentJumped(oldURL, newURL) {
    enterSession(null, newURL, false);
    fire(global, new PopStateEvent('popstate', { state: null }));
    fire(global, new HashChangeEvent('hashchange', { oldURL: oldURL, newURL: newURL }));
  }
  ownConstructors([PopStateEvent, HashChangeEvent]);
  return { history: history, PopStateEvent: PopStateEvent, HashChangeEvent: HashChangeEvent,
           fragmentJumped: fragmentJumped };
}
lazyGlobal('history', historyPart);
function fragmentJumped(oldURL, newURL) { historyPart('fragmentJumped')(oldURL, newURL); }
