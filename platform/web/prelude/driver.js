// What the native side drives.
global.__dom = {
  // The document's first turn, after its parse: the view's size and, for a page shown hidden,
  // its first visibility; the pictures and videos it names, and its iframes their frames. The
  // document's nodes are in the native copy and get their objects as they are reached. Answers
  // the parsed scripts still to run, in document order: [src or null, text].
  load: function (width, height, hidden) {
    if (width !== undefined) global.__dom.viewport(width, height);
    if (hidden) visibilityChanged(true, true);
    markTiming(['responseEnd', 'domLoading']);
    document._kids = null;
    var images = elementsByName(document, 'img');
    for (var i = 0; i < images.length; i++) if (wantsImage(images[i])) startImage(images[i]);
    elementsByName(document, 'video').forEach(attachVideo);
    var scripts = elementsByName(document, 'script').filter(isScript).map(function (s) {
      s._started = true;
      return [s.hasAttribute('src') ? s.src : null, textOf(s)];
    });
    elementsByName(document, 'iframe').forEach(attachFrame);
    return scripts;
  },
  // What a video's player reports.
  videoEvent: function (id, type) {
    var el = videos[id];
    if (!el) return;
    var v = el._video;
    if (type === 'loadedmetadata') v.ready = true;
    if (type === 'ended') { v.paused = true; v.ended = true; fireVideo(el, 'pause'); }
    if (type === 'playing' && v.paused) return;
    fireVideo(el, type);
  },
  // A message another window sent this one (its text, origin and window's id).
  message: function (text, origin, sourceId) {
    var data;
    try { data = JSON.parse(text); } catch (e) { return; }
    global.dispatchEvent(new MessageEvent('message',
      { data: data, origin: origin, source: windowOf(N.windowOf(sourceId)) }));
  },
  // The document of an iframe's frame has loaded: its element hears 'load'.
  frameLoaded: function (id) {
    var el = nodeById(id);
    if (el && el.localName === 'iframe') el.dispatchEvent(new Event('load'));
  },
  // The element of a frame of this document's, for the frame's frameElement.
  nodeObject: function (id) { return nodeById(id); },
  contentLoaded: function () {
    markTiming(['domInteractive']);
    document.readyState = 'interactive';
    document.dispatchEvent(new Event('readystatechange'));
    markTiming(['domContentLoadedEventStart']);
    document.dispatchEvent(new Event('DOMContentLoaded', { bubbles: true }));
    markTiming(['domContentLoadedEventEnd']);
  },
  // The document's load, once its style sheets are in: now, answering true, or once the
  // pictures its img elements are loading and those its styles name have arrived or failed,
  // answering false (the page then calls N.loadFinished()).
  loaded: function () {
    loadWaitsForPictures = true;
    if (picturesPending()) return false;
    fireLoad();
    return true;
  },
  // The pictures the page's styles name that the load waited for have arrived or failed.
  stylePicturesArrived: function () { finishLoadAfterPictures(); },
  // A page request's answer or failure.
  requestDone: function (id, result) {
    var done = pageRequests[id];
    delete pageRequests[id];
    if (done) done(result);
  },
  // A picture an img element waits for arrived (ok, with its natural size) or failed.
  imageDone: function (id, src, ok, size) {
    var el = pendingImages[id], s = el && el._img;
    if (!s || !s.loading || s.src !== src) return;
    delete pendingImages[id];
    s.loading = false; s.ok = !!ok;
    s.w = ok ? Math.round(size[0] / s.density) : 0; s.h = ok ? Math.round(size[1] / s.density) : 0;
    el.dispatchEvent(new Event(ok ? 'load' : 'error'));
    finishLoadAfterPictures();
  },
  scriptDone: function (id, ok) {
    var el = scriptCallbacks[id];
    delete scriptCallbacks[id];
    if (el) el.dispatchEvent(new Event(ok ? 'load' : 'error'));
  },
  // A frame of the view's clock: the events transitions and animations owe, then the
  // animation frame callbacks at the frame's time.
  animationEvents: dispatchAnimationEvents,
  // The script animations whose state a frame changed (their promises settle).
  scriptAnimations: function (ids) { if (webAnimationsMade) webAnimationsMade.changed(ids); },
  animationFrame: runAnimationFrame,
  // [target id (0: the page), "scroll" or "scrollend"] by twos, in order.
  scrollEvents: dispatchScrollEvents,
  fireTimer: function (id) {
    var t = timers[id];
    if (!t) return;
    if (!t.repeats) delete timers[id];
    try { t.fn.apply(global, t.args); } catch (e) { reportException(e); }
  },
  // An accepted jump to a fragment of this document moved its URL.
  hashChanged: fragmentJumped,
  viewport: function (width, height) {
    var changed = viewportKnown && (width !== viewWidth || height !== viewHeight);
    viewWidth = width; viewHeight = height; viewportKnown = true;
    if (changed) viewportChanged();
  },
  // The view left or joined a window; `quietly` for a page's first state.
  visibility: visibilityChanged,
  // A finger on the page: "start", "move", "end" or "cancel" at the view's point, over the
  // element the layout found there.
  touch: touchInput,
  logError: logError
};
