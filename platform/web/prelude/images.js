// Pictures: an img element loads its source (its src, or what its srcset or its picture's
// sources choose, natively) when it is set (in the document or not) and when the parser made
// it; load or error follows at a later turn.
var pendingImages = {};
function wantsImage(el) {
  return el.hasAttribute('src') || el.hasAttribute('srcset') ||
    (el.parentNode && el.parentNode.localName === 'picture');
}
function startImage(el) {
  var state = el._img || (el._img = { loading: false, ok: false, w: 0, h: 0, src: '', density: 1 });
  var chosen = N.imageSource(el._id);
  if (!chosen) {
    state.loading = false; state.ok = false; state.src = '';
    delete pendingImages[el._id];
    finishLoadAfterPictures();
    return;
  }
  var src = chosen[0];
  state.src = src; state.density = chosen[1]; state.loading = true; state.ok = false;
  pendingImages[el._id] = el;
  if (src === '') { setTimeout(function () { global.__dom.imageDone(el._id, '', false, [0, 0]); }, 0); return; }
  N.loadImage(src, el._id);
}
function Image(width, height) {
  var el = document.createElement('img');
  if (width !== undefined) el.setAttribute('width', str(width >>> 0));
  if (height !== undefined) el.setAttribute('height', str(height >>> 0));
  return el;
}
function imageState(el) { return el.localName === 'img' ? el._img : undefined; }
Object.defineProperties(Element.prototype, {
  complete: { get: function () { var s = imageState(this); return this.localName !== 'img' ? undefined : !s || !s.loading; } },
  naturalWidth: { get: function () { var s = imageState(this); return this.localName !== 'img' ? undefined : s && !s.loading && s.ok ? s.w : 0; } },
  naturalHeight: { get: function () { var s = imageState(this); return this.localName !== 'img' ? undefined : s && !s.loading && s.ok ? s.h : 0; } },
  currentSrc: { get: function () { var s = imageState(this); return this.localName !== 'img' ? undefined : s && s.ok ? s.src : ''; } }
});
Element.prototype.decode = function () {
  var el = this;
  return new Promise(function (resolve, reject) {
    var s = imageState(el);
    function settle() {
      if (el._img && el._img.ok) resolve();
      else reject(domError('The source image cannot be decoded.', 'EncodingError'));
    }
    if (!s || !s.loading) { settle(); return; }
    el.addEventListener('load', settle); el.addEventListener('error', settle);
  });
};
// HTML's rules for non-negative integers (ASCII whitespace, a sign, digits, the rest ignored), as
// the layout reads the same attributes; NaN where they refuse the value.
// Read by hand, not by a regular expression: a game reads its canvas's size every frame.
function htmlNonNegativeInteger(a) {
  if (a === null) return NaN;
  var i = 0, end = a.length, c = 0;
  while (i < end && ((c = a.charCodeAt(i)) === 32 || c === 9 || c === 10 || c === 12 || c === 13)) i++;
  var negative = c === 45 && i < end;
  if (i < end && (c === 45 || c === 43)) i++;
  var first = i, n = 0;
  while (i < end && (c = a.charCodeAt(i) - 48) >= 0 && c <= 9 && n <= 2147483647) { n = n * 10 + c; i++; }
  if (i === first) return NaN;
  return (negative && n > 0) || n > 2147483647 ? NaN : n;
}
// width and height: numbers for pictures (the laid-out size when rendered, else the attribute,
// else the natural size), videos and canvases; the attribute's text for other elements.
function dimension(name, field, natural) {
  Object.defineProperty(Element.prototype, name, {
    get: function () {
      var a = this.getAttribute(name), n = htmlNonNegativeInteger(a);
      if (this.localName === 'img') {
        if (this.isConnected && isRendered(this)) { var b = offsetBox(this); if (b.offsetWidth || b.offsetHeight) return clientBox(this)[field]; }
        if (!isNaN(n)) return n;
        return this[natural] || 0;
      }
      if (this.localName === 'canvas') return !isNaN(n) ? n : (name === 'width' ? 300 : 150);
      if (this.localName === 'video' || this.localName === 'input') return !isNaN(n) ? n : 0;
      return a === null ? '' : a;
    },
    set: function (v) { this.setAttribute(name, v); } });
}
dimension('width', 'clientWidth', 'naturalWidth'); dimension('height', 'clientHeight', 'naturalHeight');
navigator.cookieEnabled = true;
navigator.sendBeacon = function (url, data) {
  if (arguments.length < 1) throw new TypeError("Failed to execute 'sendBeacon' on 'Navigator': 1 argument required, but only 0 present.");
  var r = N.beacon(str(url), bodyText(data));
  if (r === -1) throw new TypeError("Failed to execute 'sendBeacon' on 'Navigator': Beacons are only supported over HTTP(S).");
  return r === 1;
};
