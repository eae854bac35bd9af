// document.fonts and FontFace: the page's web fonts as its script sees them. The faces load
// natively (the page's @font-face rules when its text needs them, FontFace objects when asked);
// __dom.fontFaceDone tells of each face that loaded or failed.
var fontsMade = null;
function fontsPart(name) { return (fontsMade || (fontsMade = makeFonts()))[name]; }
function makeFonts() {
  var nextFaceId = 1, scriptFaces = {}, readyWait = null, familyWaits = [];
  function deferred() {
    var d = {};
    d.promise = new Promise(function (resolve, reject) { d.resolve = resolve; d.reject = reject; });
    return d;
  }
  // The family list of a CSS font shorthand ("bold 16px Brand, serif"), lower case.
  function fontFamilies(font) {
    var text = str(font).trim();
    var m = /(?:^|\s)(?:[\d.]+[a-z%]*|xx-small|x-small|small|medium|large|x-large|xx-large|xxx-large|smaller|larger)(?:\s*\/\s*\S+)?\s+(.+)$/i.exec(text);
    if (!m) throw domException('SyntaxError', "Could not resolve '" + text + "' as a font.");
    return m[1].split(',').map(function (f) {
      return f.trim().replace(/^["']|["']$/g, '').toLowerCase();
    }).filter(function (f) { return f !== ''; });
  }
  function familiesReady(families) {
    for (var i = 0; i < families.length; i++) if (!N.fontFamilyReady(families[i])) return false;
    return true;
  }
  function settleWaits() {
    var waiting = familyWaits;
    familyWaits = [];
    waiting.forEach(function (w) {
      if (familiesReady(w.families)) w.d.resolve([]); else familyWaits.push(w);
    });
    if (readyWait && !N.fontsLoading()) { var r = readyWait; readyWait = null; r.resolve(fontSet); }
  }

  function addFace(face, source, bytes) {
    N.fontFaceAdd(face._id, face.family, source, face.style, face.weight, face.stretch,
                  face.unicodeRange, face.display, bytes);
  }
  function FontFace(family, source, descriptors) {
    if (arguments.length < 2) throw new TypeError("Failed to construct 'FontFace': 2 arguments required, but only " + arguments.length + ' present.');
    descriptors = descriptors || {};
    this.family = str(family);
    this.style = str(descriptors.style || 'normal');
    this.weight = str(descriptors.weight || 'normal');
    this.stretch = str(descriptors.stretch || 'normal');
    this.unicodeRange = str(descriptors.unicodeRange || 'U+0-10FFFF');
    this.display = str(descriptors.display || 'auto');
    this.status = 'unloaded';
    this._id = nextFaceId++;
    this._source = source;
    this._loaded = deferred();
    this._loaded.promise.catch(function () {});
    scriptFaces[this._id] = this;
    var bytes = source instanceof ArrayBuffer ? new Uint8Array(source)
      : ArrayBuffer.isView(source) ? new Uint8Array(source.buffer, source.byteOffset, source.byteLength) : null;
    // A face of bytes starts loading at once, as a browser's does.
    if (bytes) { this.status = 'loading'; addFace(this, null, bytes); }
  }
  Object.defineProperty(FontFace.prototype, 'loaded', { get: function () { return this._loaded.promise; } });
  FontFace.prototype.load = function () {
    if (this.status === 'unloaded') {
      this.status = 'loading';
      addFace(this, str(this._source), null);
    }
    return this._loaded.promise;
  };

  var fontSet = {
    get status() { return N.fontsLoading() ? 'loading' : 'loaded'; },
    get ready() {
      if (!N.fontsLoading()) return Promise.resolve(fontSet);
      if (!readyWait) readyWait = deferred();
      return readyWait.promise;
    },
    check: function (font) { return familiesReady(fontFamilies(font)); },
    load: function (font) {
      var families;
      try { families = fontFamilies(font); } catch (e) { return Promise.reject(e); }
      families.forEach(function (f) { N.fontLoadFamily(f); });
      if (familiesReady(families)) return Promise.resolve([]);
      var w = { families: families, d: deferred() };
      familyWaits.push(w);
      return w.d.promise;
    },
    add: function (face) { if (face && face.load && face.status === 'unloaded') face.load(); return fontSet; },
    delete: function () { return false; },
    clear: function () {},
    has: function (face) { return !!(face && scriptFaces[face._id] === face); },
    forEach: function () {},
    get size() { return 0; },
    addEventListener: function () {}, removeEventListener: function () {},
    onloading: null, onloadingdone: null, onloadingerror: null
  };
  global.__dom.fontFaceDone = function (id, ok) {
    var face = scriptFaces[id];
    if (face) {
      face.status = ok ? 'loaded' : 'error';
      if (ok) face._loaded.resolve(face);
      else face._loaded.reject(domException('NetworkError', 'A network error occurred.'));
    }
    settleWaits();
  };
  ownConstructors([FontFace]);
  return { FontFace: FontFace, fonts: fontSet };
}
lazyGlobal('FontFace', fontsPart);
Object.defineProperty(document, 'fonts', { get: function () { return fontsPart('fonts'); },
  enumerable: true, configurable: true });
// Faces that finish before the page's script first names document.fonts settle nothing.
global.__dom.fontFaceDone = function () {};
