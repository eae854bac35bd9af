// matchMedia: the query list evaluated natively (the style sheets' evaluator) against the
// view; lists with listeners hear `change` when the view turns or resizes.
var watchedMediaLists = [];
// Made when the page first names one of its globals.
var mediaMade = null;
function media(name) { return (mediaMade || (mediaMade = makeMedia()))[name]; }
function makeMedia() {
  function MediaQueryList(text) {
    var answer = N.matchMedia(text) || [false, 'not all'];
    this._text = text; this._matches = !!answer[0];
    this.media = answer[1];
  }
  for (var mqKey in EventTarget) MediaQueryList.prototype[mqKey] = EventTarget[mqKey];
  MediaQueryList.prototype.addEventListener = function (type, fn, options) {
    watchMediaList(this);
    EventTarget.addEventListener.call(this, type, fn, options);
  };
  MediaQueryList.prototype.addListener = function (fn) { this.addEventListener('change', fn); };
  MediaQueryList.prototype.removeListener = function (fn) { this.removeEventListener('change', fn); };
  Object.defineProperty(MediaQueryList.prototype, 'matches', { get: function () {
    var answer = N.matchMedia(this._text);
    return !!(answer && answer[0]); } });
  Object.defineProperty(MediaQueryList.prototype, 'onchange', {
    get: function () { return getHandler(this, 'change'); },
    set: function (fn) { watchMediaList(this); setHandler(this, 'change', fn); } });
  function watchMediaList(list) {
    if (watchedMediaLists.indexOf(list) < 0) { list._matches = list.matches; watchedMediaLists.push(list); }
  }
  function MediaQueryListEvent(type, init) {
    Event.call(this, type, init);
    this.matches = !!(init && init.matches); this.media = str(init && init.media);
  }
  MediaQueryListEvent.prototype = Object.create(Event.prototype);
  var made = { MediaQueryList: MediaQueryList, MediaQueryListEvent: MediaQueryListEvent };
  made.matchMedia = function (query) {
    if (!arguments.length) throw new TypeError("Failed to execute 'matchMedia' on 'Window': 1 argument required, but only 0 present.");
    return new MediaQueryList(str(query));
  };
  ownConstructors([MediaQueryListEvent, MediaQueryList]);
  return made;
}
lazyGlobal('matchMedia', media);
// The view's size changed: `resize` at the window, then the media lists whose answer changed.
function viewportChanged() {
  fire(global, new Event('resize'));
  for (var i = 0; i < watchedMediaLists.length; i++) {
    var list = watchedMediaLists[i], now = list.matches;
    if (now === list._matches) continue;
    list._matches = now;
    list.dispatchEvent(new (media('MediaQueryListEvent'))('change', { matches: now, media: list.media }));
  }
}
