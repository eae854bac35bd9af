// The 2-D canvas: getContext('2d') and CanvasRenderingContext2D, drawn natively into the
// canvas's backing store (CanvasBindings.cpp); CanvasGradient, CanvasPattern, Path2D (also from
// SVG path text), ImageData, TextMetrics, createImageBitmap, toDataURL and toBlob. Other
// context types ('webgl', 'webgl2', 'bitmaprenderer') answer null, so a page falls back.
// Made on a page's first use of a canvas (canvasPart), as most pages draw none.
var canvasMade = null;
function canvasPart(name) { return (canvasMade || (canvasMade = makeCanvas()))[name]; }
function defineCanvas(proto) { canvasPart('defineCanvas')(proto); }
function canvasResized(el) { canvasPart('canvasResized')(el); }

function makeCanvas() {
  var CANVAS_OPS = { save: 0, restore: 1, reset: 2, translate: 3, rotate: 4, scale: 5, transform: 6,
    setTransform: 7, resetTransform: 8, beginPath: 9, moveTo: 10, lineTo: 11, quadraticCurveTo: 12,
    bezierCurveTo: 13, arcTo: 14, arc: 15, ellipse: 16, rect: 17, closePath: 18, fillRect: 19,
    strokeRect: 20, clearRect: 21, roundRect: 22 };
  // How many arguments each call needs, as a browser counts them.
  var CANVAS_ARITY = { translate: 2, rotate: 1, scale: 2, transform: 6, moveTo: 2, lineTo: 2,
    quadraticCurveTo: 4, bezierCurveTo: 6, arcTo: 5, arc: 5, ellipse: 7, rect: 4, fillRect: 4,
    strokeRect: 4, clearRect: 4, roundRect: 4 };
  var canvasRegistry = typeof FinalizationRegistry === 'function'
    ? new FinalizationRegistry(function (id) { N.canvasRelease(id); }) : null;
  var MAX_PATH2D_NUMBERS = 1 << 22;

  function canvasArgs(iface, name, args, n) {
    if (args.length < n) {
      throw new TypeError("Failed to execute '" + name + "' on '" + iface + "': " + n + ' argument' +
        (n === 1 ? '' : 's') + ' required, but only ' + args.length + ' present.');
    }
  }
  function ctxId(ctx) {
    if (!ctx || !ctx._cid) throw new TypeError('Illegal invocation');
    return ctx._cid;
  }

  function CanvasRenderingContext2D() { illegalConstructor(); }
  function CanvasGradient() { illegalConstructor(); }
  function CanvasPattern() { illegalConstructor(); }
  function TextMetrics() { illegalConstructor(); }
  function ImageBitmap() { illegalConstructor(); }

  function makeCanvasContext(el, width, height) {
    var id = N.canvasContext(el ? el._id : 0, width, height);
    if (!id) return null;
    var ctx = Object.create(CanvasRenderingContext2D.prototype);
    Object.defineProperty(ctx, '_cid', { value: id });
    Object.defineProperty(ctx, '_styles', { value: [noStyles()], writable: true });
    // The bitmap's size as last set, read by each drawImage of this canvas.
    Object.defineProperty(ctx, '_w', { value: width, writable: true });
    Object.defineProperty(ctx, '_h', { value: height, writable: true });
    Object.defineProperty(ctx, 'canvas', { value: el, enumerable: true });
    if (canvasRegistry) canvasRegistry.register(el || ctx, id);
    return ctx;
  }
  // The canvas's width or height attribute changed: its bitmap is made again, cleared, and its
  // context's state reset.
  function canvasResized(el) {
    var ctx = el._ctx2d;
    if (!ctx) return;
    ctx._w = el.width; ctx._h = el.height;
    N.canvasSize(ctx._cid, ctx._w, ctx._h);
    ctx._styles = [noStyles()];
  }
  // A state's styles as the script set them: [fill, stroke] the gradient or pattern held (null
  // for a colour), then [fill, stroke] the colour text last taken, so that a page setting the
  // same colour every frame crosses to the native side once.
  function noStyles() { return [null, null, null, null]; }

  function defineCanvas(proto) {
    proto.getContext = function (type) {
      canvasArgs('HTMLCanvasElement', 'getContext', arguments, 1);
      if (str(type) !== '2d') return null;
      if (!this._ctx2d) {
        var ctx = makeCanvasContext(this, this.width, this.height);
        if (!ctx) return null;
        Object.defineProperty(this, '_ctx2d', { value: ctx });
      }
      return this._ctx2d;
    };
    proto.toDataURL = function (type, quality) {
      var ctx = this._ctx2d || this.getContext('2d');
      if (!ctx) return 'data:,';
      var url = N.canvasDataURL(ctx._cid, canvasImageType(type), quality);
      if (url === null) {
        throw domError("Failed to execute 'toDataURL' on 'HTMLCanvasElement': Tainted canvases may not be exported.", 'SecurityError');
      }
      return url;
    };
    proto.toBlob = function (callback, type, quality) {
      canvasArgs('HTMLCanvasElement', 'toBlob', arguments, 1);
      if (typeof callback !== 'function') {
        throw new TypeError("Failed to execute 'toBlob' on 'HTMLCanvasElement': The callback provided as parameter 1 is not a function.");
      }
      var url = this.toDataURL(type, quality);
      setTimeout(function () {
        if (url === 'data:,') { callback(null); return; }
        var comma = url.indexOf(',');
        callback(new global.Blob([base64Bytes(url.slice(comma + 1))], { type: url.slice(5, url.indexOf(';')) }));
      }, 0);
    };
    proto.transferControlToOffscreen = undefined;
  }
  function canvasImageType(type) {
    type = str(type).toLowerCase();
    return type === 'image/jpeg' ? type : 'image/png';
  }
  function base64Bytes(text) {
    var digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
    var clean = text.replace(/=+$/, '');
    var out = new Uint8Array(Math.floor(clean.length * 3 / 4)), n = 0, bits = 0, value = 0;
    for (var i = 0; i < clean.length; i++) {
      value = (value << 6) | digits.indexOf(clean.charAt(i)); bits += 6;
      if (bits >= 8) { bits -= 8; out[n++] = (value >> bits) & 255; }
    }
    return out;
  }

  // The context's calls whose arguments are numbers.
  Object.keys(CANVAS_OPS).forEach(function (name) {
    var op = CANVAS_OPS[name], arity = CANVAS_ARITY[name] || 0;
    if (name === 'roundRect' || name === 'setTransform' || name === 'save' || name === 'restore' || name === 'reset') return;
    CanvasRenderingContext2D.prototype[name] = function (a, b, c, d, e, f, g, h) {
      var id = ctxId(this);
      if (arguments.length < arity) canvasArgs('CanvasRenderingContext2D', name, arguments, arity);
      if (!N.canvasOp(id, op, +a, +b, +c, +d, +e, +f, +g, h === undefined ? 0 : +h)) {
        throw domError("Failed to execute '" + name + "' on 'CanvasRenderingContext2D': The radius provided is negative.", 'IndexSizeError');
      }
    };
  });
  CanvasRenderingContext2D.prototype.arc = function (x, y, r, start, end, ccw) {
    var id = ctxId(this);
    canvasArgs('CanvasRenderingContext2D', 'arc', arguments, 5);
    if (!N.canvasOp(id, 15, +x, +y, +r, +start, +end, ccw ? 1 : 0)) {
      throw domError("Failed to execute 'arc' on 'CanvasRenderingContext2D': The radius provided (" + r + ') is negative.', 'IndexSizeError');
    }
  };
  CanvasRenderingContext2D.prototype.ellipse = function (x, y, rx, ry, rot, start, end, ccw) {
    var id = ctxId(this);
    canvasArgs('CanvasRenderingContext2D', 'ellipse', arguments, 7);
    if (!N.canvasOp(id, 16, +x, +y, +rx, +ry, +rot, +start, +end, ccw ? 1 : 0)) {
      throw domError("Failed to execute 'ellipse' on 'CanvasRenderingContext2D': The radius provided is negative.", 'IndexSizeError');
    }
  };
  CanvasRenderingContext2D.prototype.save = function () {
    var id = ctxId(this);
    N.canvasOp(id, 0);
    if (this._styles.length < 1024) this._styles.push(this._styles[this._styles.length - 1].slice());
  };
  CanvasRenderingContext2D.prototype.restore = function () {
    var id = ctxId(this);
    N.canvasOp(id, 1);
    if (this._styles.length > 1) this._styles.pop();
  };
  CanvasRenderingContext2D.prototype.reset = function () {
    N.canvasOp(ctxId(this), 2);
    this._styles = [noStyles()];
  };
  CanvasRenderingContext2D.prototype.setTransform = function (a, b, c, d, e, f) {
    var id = ctxId(this);
    if (arguments.length === 0 || (arguments.length === 1 && (a === undefined || a === null))) {
      N.canvasOp(id, 8); return;
    }
    if (arguments.length === 1) {
      var m = a;
      var v = [m.a !== undefined ? m.a : m.m11, m.b !== undefined ? m.b : m.m12, m.c !== undefined ? m.c : m.m21,
        m.d !== undefined ? m.d : m.m22, m.e !== undefined ? m.e : m.m41, m.f !== undefined ? m.f : m.m42];
      var id0 = [1, 0, 0, 1, 0, 0];
      for (var i = 0; i < 6; i++) v[i] = v[i] === undefined ? id0[i] : +v[i];
      N.canvasOp(id, 7, v[0], v[1], v[2], v[3], v[4], v[5]);
      return;
    }
    canvasArgs('CanvasRenderingContext2D', 'setTransform', arguments, 6);
    N.canvasOp(id, 7, +a, +b, +c, +d, +e, +f);
  };
  function roundRectRadii(radii) {
    var list = radii === undefined ? [0] : (typeof radii === 'object' && radii !== null && typeof radii.length === 'number' ? Array.prototype.slice.call(radii) : [radii]);
    if (list.length < 1 || list.length > 4) {
      throw new RangeError("Failed to execute 'roundRect' on 'CanvasRenderingContext2D': " + list.length + ' radii provided. Between one and four radii are necessary.');
    }
    var xy = list.map(function (r) {
      return typeof r === 'object' && r !== null ? [+(r.x || 0), +(r.y || 0)] : [+r, +r];
    });
    var tl, tr, br, bl;
    if (xy.length === 1) { tl = tr = br = bl = xy[0]; }
    else if (xy.length === 2) { tl = br = xy[0]; tr = bl = xy[1]; }
    else if (xy.length === 3) { tl = xy[0]; tr = bl = xy[1]; br = xy[2]; }
    else { tl = xy[0]; tr = xy[1]; br = xy[2]; bl = xy[3]; }
    var out = tl.concat(tr, br, bl);
    for (var i = 0; i < 8; i++) {
      if (out[i] < 0) throw new RangeError("Failed to execute 'roundRect' on 'CanvasRenderingContext2D': Radius value " + out[i] + ' is negative.');
    }
    return out;
  }
  CanvasRenderingContext2D.prototype.roundRect = function (x, y, w, h, radii) {
    var id = ctxId(this);
    canvasArgs('CanvasRenderingContext2D', 'roundRect', arguments, 4);
    var r = roundRectRadii(radii);
    N.canvasOp(id, 22, +x, +y, +w, +h, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
  };
  CanvasRenderingContext2D.prototype.getTransform = function () {
    var m = N.canvasGet(ctxId(this), 'transform');
    return makeMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
  };
  function makeMatrix(a, b, c, d, e, f) {
    var M = global.DOMMatrix;
    if (typeof M === 'function') { try { return new M([a, b, c, d, e, f]); } catch (err) { } }
    return { a: a, b: b, c: c, d: d, e: e, f: f, m11: a, m12: b, m21: c, m22: d, m41: e, m42: f,
      m13: 0, m14: 0, m23: 0, m24: 0, m31: 0, m32: 0, m33: 1, m34: 0, m43: 0, m44: 1, is2D: true,
      isIdentity: a === 1 && b === 0 && c === 0 && d === 1 && e === 0 && f === 0 };
  }

  // Properties kept natively; styles (gradients and patterns) are kept here as the objects set.
  ['globalAlpha', 'globalCompositeOperation', 'imageSmoothingEnabled', 'imageSmoothingQuality',
   'lineWidth', 'lineCap', 'lineJoin', 'miterLimit', 'lineDashOffset', 'shadowColor', 'shadowBlur',
   'shadowOffsetX', 'shadowOffsetY', 'font', 'textAlign', 'textBaseline', 'direction',
   'letterSpacing'].forEach(function (name) {
    var numeric = /^(globalAlpha|lineWidth|miterLimit|lineDashOffset|shadowBlur|shadowOffsetX|shadowOffsetY)$/.test(name);
    Object.defineProperty(CanvasRenderingContext2D.prototype, name, {
      get: function () { return N.canvasGet(ctxId(this), name); },
      set: function (v) { N.canvasSet(ctxId(this), name, numeric ? +v : name === 'imageSmoothingEnabled' ? !!v : str(v)); },
      enumerable: true, configurable: true });
  });
  function canvasStyle(which) {
    var index = which === 'strokeStyle' ? 1 : 0;
    Object.defineProperty(CanvasRenderingContext2D.prototype, which, {
      get: function () {
        var id = ctxId(this), held = this._styles[this._styles.length - 1][index];
        return held || N.canvasGet(id, which);
      },
      set: function (v) {
        var id = ctxId(this), top = this._styles[this._styles.length - 1];
        if (typeof v === 'string' && v === top[index + 2]) return;
        if (v instanceof CanvasGradient) {
          var p = v._p;
          N.canvasGradient(id, index === 1, v._kind, p[0], p[1], p[2], p[3], p[4], p[5], v._stops);
          top[index] = v; top[index + 2] = null;
        } else if (v instanceof CanvasPattern) {
          var s = v._source, m = v._m;
          N.canvasPattern(id, index === 1, s[0], s[1], s[2], v._rep, m[0], m[1], m[2], m[3], m[4], m[5]);
          top[index] = v; top[index + 2] = null;
        } else if (typeof v === 'string' || (typeof v === 'object' && v !== null) || typeof v === 'number') {
          if (N.canvasSet(id, which, str(v))) { top[index] = null; top[index + 2] = typeof v === 'string' ? v : null; }
        }
      },
      enumerable: true, configurable: true });
  }
  canvasStyle('fillStyle'); canvasStyle('strokeStyle');
  CanvasRenderingContext2D.prototype.setLineDash = function (list) {
    canvasArgs('CanvasRenderingContext2D', 'setLineDash', arguments, 1);
    if (typeof list !== 'object' || list === null || typeof list.length !== 'number') {
      throw new TypeError("Failed to execute 'setLineDash' on 'CanvasRenderingContext2D': The provided value cannot be converted to a sequence.");
    }
    N.canvasLineDash(ctxId(this), Array.prototype.slice.call(list, 0, 1 << 16).map(Number));
  };
  CanvasRenderingContext2D.prototype.getLineDash = function () { return N.canvasGet(ctxId(this), 'lineDash'); };

  // Paths: the current one, or a Path2D given first.
  function fillRuleOf(rule, name) {
    if (rule === undefined) return false;
    rule = str(rule);
    if (rule !== 'nonzero' && rule !== 'evenodd') {
      throw new TypeError("Failed to execute '" + name + "' on 'CanvasRenderingContext2D': The provided value '" + rule + "' is not a valid enum value of type CanvasFillRule.");
    }
    return rule === 'evenodd';
  }
  function pathCommands(path) { return path._n ? path._c.subarray(0, path._n) : new Float64Array(0); }
  ['fill', 'clip'].forEach(function (name, op) {
    var code = op === 0 ? 0 : 2;
    CanvasRenderingContext2D.prototype[name] = function (a, b) {
      var id = ctxId(this);
      if (a instanceof Path2D) N.canvasPath(id, code, fillRuleOf(b, name), pathCommands(a), 0, 0);
      else N.canvasPath(id, code, fillRuleOf(a, name), null, 0, 0);
    };
  });
  CanvasRenderingContext2D.prototype.stroke = function (path) {
    var id = ctxId(this);
    N.canvasPath(id, 1, false, path instanceof Path2D ? pathCommands(path) : null, 0, 0);
  };
  CanvasRenderingContext2D.prototype.isPointInPath = function (a, b, c, d) {
    var id = ctxId(this);
    if (a instanceof Path2D) {
      canvasArgs('CanvasRenderingContext2D', 'isPointInPath', arguments, 3);
      return N.canvasPath(id, 3, fillRuleOf(d, 'isPointInPath'), pathCommands(a), +b, +c);
    }
    canvasArgs('CanvasRenderingContext2D', 'isPointInPath', arguments, 2);
    return N.canvasPath(id, 3, fillRuleOf(c, 'isPointInPath'), null, +a, +b);
  };
  CanvasRenderingContext2D.prototype.isPointInStroke = function (a, b, c) {
    var id = ctxId(this);
    if (a instanceof Path2D) return N.canvasPath(id, 4, false, pathCommands(a), +b, +c);
    canvasArgs('CanvasRenderingContext2D', 'isPointInStroke', arguments, 2);
    return N.canvasPath(id, 4, false, null, +a, +b);
  };

  // Gradients and patterns.
  function finiteArgs(name, args) {
    for (var i = 0; i < args.length; i++) {
      if (!isFinite(args[i])) {
        throw new TypeError("Failed to execute '" + name + "' on 'CanvasRenderingContext2D': The provided double value is non-finite.");
      }
    }
  }
  function makeGradient(kind, p) {
    var g = Object.create(CanvasGradient.prototype);
    Object.defineProperty(g, '_kind', { value: kind });
    Object.defineProperty(g, '_p', { value: p });
    Object.defineProperty(g, '_stops', { value: [] });
    return g;
  }
  CanvasGradient.prototype.addColorStop = function (offset, color) {
    canvasArgs('CanvasGradient', 'addColorStop', arguments, 2);
    offset = +offset;
    if (!(offset >= 0 && offset <= 1)) {
      throw domError("Failed to execute 'addColorStop' on 'CanvasGradient': The provided value (" + offset + ') is outside the range (0.0, 1.0).', 'IndexSizeError');
    }
    if (!N.canvasColor(str(color))) {
      throw domError("Failed to execute 'addColorStop' on 'CanvasGradient': The value provided ('" + str(color) + "') could not be parsed as a color.", 'SyntaxError');
    }
    if (this._stops.length < 1 << 16) this._stops.push(offset, str(color));
  };
  CanvasRenderingContext2D.prototype.createLinearGradient = function (x0, y0, x1, y1) {
    ctxId(this);
    canvasArgs('CanvasRenderingContext2D', 'createLinearGradient', arguments, 4);
    var p = [+x0, +y0, +x1, +y1, 0, 0];
    finiteArgs('createLinearGradient', p);
    return makeGradient(0, p);
  };
  CanvasRenderingContext2D.prototype.createRadialGradient = function (x0, y0, r0, x1, y1, r1) {
    ctxId(this);
    canvasArgs('CanvasRenderingContext2D', 'createRadialGradient', arguments, 6);
    var p = [+x0, +y0, +r0, +x1, +y1, +r1];
    finiteArgs('createRadialGradient', p);
    if (p[2] < 0 || p[5] < 0) {
      throw domError("Failed to execute 'createRadialGradient' on 'CanvasRenderingContext2D': The " + (p[2] < 0 ? 'r0' : 'r1') + ' provided is less than 0.', 'IndexSizeError');
    }
    return makeGradient(1, p);
  };
  CanvasRenderingContext2D.prototype.createConicGradient = function (angle, x, y) {
    ctxId(this);
    canvasArgs('CanvasRenderingContext2D', 'createConicGradient', arguments, 3);
    var p = [+angle, +x, +y, 0, 0, 0];
    finiteArgs('createConicGradient', p);
    return makeGradient(2, p);
  };
  // A picture source as the native side names it: [kind, ref, url], null when it has no pixels
  // yet; what is no source throws.
  function pictureSource(image, name) {
    if (image instanceof ImageBitmap) {
      if (!image._ctx) throw domError("Failed to execute '" + name + "' on 'CanvasRenderingContext2D': The image source is detached.", 'InvalidStateError');
      return [2, image._ctx._cid, ''];
    }
    var tag = image && image.nodeType === 1 ? image.localName : '';
    if (tag === 'img') {
      if (!image.complete) return null;
      if (!image.naturalWidth) {
        if (image.hasAttribute('src') && image.getAttribute('src') !== '') throw domError("Failed to execute '" + name + "' on 'CanvasRenderingContext2D': The HTMLImageElement provided is in the 'broken' state.", 'InvalidStateError');
        return null;
      }
      return [1, 0, image.currentSrc || image.src];
    }
    if (tag === 'canvas') {
      var own = image._ctx2d;
      if (own ? !own._w || !own._h : !image.width || !image.height) throw domError("Failed to execute '" + name + "' on 'CanvasRenderingContext2D': The image argument is a canvas element with a width or height of 0.", 'InvalidStateError');
      return own ? [2, own._cid, ''] : null;
    }
    if (tag === 'video') return [3, image._id, videoSource(image)];
    throw new TypeError("Failed to execute '" + name + "' on 'CanvasRenderingContext2D': The provided value is not of type '(CSSImageValue or HTMLCanvasElement or HTMLImageElement or HTMLVideoElement or ImageBitmap or OffscreenCanvas or SVGImageElement or VideoFrame)'.");
  }
  CanvasRenderingContext2D.prototype.createPattern = function (image, repetition) {
    ctxId(this);
    canvasArgs('CanvasRenderingContext2D', 'createPattern', arguments, 2);
    var source = pictureSource(image, 'createPattern');
    var rep = repetition === null || repetition === undefined || repetition === '' ? 'repeat' : str(repetition);
    if (!/^(repeat|repeat-x|repeat-y|no-repeat)$/.test(rep)) {
      throw domError("Failed to execute 'createPattern' on 'CanvasRenderingContext2D': The provided type ('" + rep + "') is not one of 'repeat', 'no-repeat', 'repeat-x', or 'repeat-y'.", 'SyntaxError');
    }
    if (!source) return null;
    var p = Object.create(CanvasPattern.prototype);
    Object.defineProperty(p, '_source', { value: source });
    Object.defineProperty(p, '_rep', { value: rep });
    Object.defineProperty(p, '_m', { value: [1, 0, 0, 1, 0, 0], writable: true });
    return p;
  };
  CanvasPattern.prototype.setTransform = function (m) {
    m = m || {};
    var v = [m.a, m.b, m.c, m.d, m.e, m.f], id0 = [1, 0, 0, 1, 0, 0];
    for (var i = 0; i < 6; i++) v[i] = v[i] === undefined ? id0[i] : +v[i];
    this._m = v;
  };

  // Pictures.
  CanvasRenderingContext2D.prototype.drawImage = function (image, a, b, c, d, e, f, g, h) {
    var id = ctxId(this), n = arguments.length;
    if (n !== 3 && n !== 5 && n !== 9) {
      if (n < 3) canvasArgs('CanvasRenderingContext2D', 'drawImage', arguments, 3);
      throw new TypeError("Failed to execute 'drawImage' on 'CanvasRenderingContext2D': Valid arities are: [3, 5, 9], but " + n + ' arguments provided.');
    }
    var source = pictureSource(image, 'drawImage');
    if (!source) return;
    // Only the numbers of the form used cross (a game draws hundreds of pictures a frame).
    if (n === 3) N.canvasDrawImage(id, source[0], source[1], source[2], 3, +a, +b);
    else if (n === 5) N.canvasDrawImage(id, source[0], source[1], source[2], 5, +a, +b, +c, +d);
    else N.canvasDrawImage(id, source[0], source[1], source[2], 9, +a, +b, +c, +d, +e, +f, +g, +h);
  };

  // Text.
  CanvasRenderingContext2D.prototype.fillText = function (text, x, y, maxWidth) {
    var id = ctxId(this);
    canvasArgs('CanvasRenderingContext2D', 'fillText', arguments, 3);
    N.canvasText(id, false, str(text), +x, +y, maxWidth === undefined ? null : +maxWidth);
  };
  CanvasRenderingContext2D.prototype.strokeText = function (text, x, y, maxWidth) {
    var id = ctxId(this);
    canvasArgs('CanvasRenderingContext2D', 'strokeText', arguments, 3);
    N.canvasText(id, true, str(text), +x, +y, maxWidth === undefined ? null : +maxWidth);
  };
  var TEXT_METRICS = ['width', 'actualBoundingBoxLeft', 'actualBoundingBoxRight', 'actualBoundingBoxAscent',
    'actualBoundingBoxDescent', 'fontBoundingBoxAscent', 'fontBoundingBoxDescent', 'emHeightAscent',
    'emHeightDescent', 'hangingBaseline', 'alphabeticBaseline', 'ideographicBaseline'];
  CanvasRenderingContext2D.prototype.measureText = function (text) {
    var id = ctxId(this);
    canvasArgs('CanvasRenderingContext2D', 'measureText', arguments, 1);
    var values = N.canvasMeasure(id, str(text)), m = Object.create(TextMetrics.prototype);
    TEXT_METRICS.forEach(function (name, i) { Object.defineProperty(m, name, { value: values[i], enumerable: true }); });
    return m;
  };

  // Pixels.
  function ImageData(a, b, c) {
    if (!(this instanceof ImageData)) throw new TypeError("Failed to construct 'ImageData': Please use the 'new' operator, this DOM object constructor cannot be called as a function.");
    var data, w, h;
    if (a instanceof Uint8ClampedArray) {
      canvasArgs('ImageData', 'constructor', arguments, 2);
      w = b >>> 0;
      if (!a.length) throw domError("Failed to construct 'ImageData': The input data has zero elements.", 'InvalidStateError');
      if (a.length % 4) throw domError("Failed to construct 'ImageData': The input data length is not a multiple of 4.", 'InvalidStateError');
      if (!w) throw domError("Failed to construct 'ImageData': The source width is zero or not a number.", 'IndexSizeError');
      if ((a.length / 4) % w) throw domError("Failed to construct 'ImageData': The input data length is not a multiple of (4 * width).", 'IndexSizeError');
      h = a.length / 4 / w;
      if (c !== undefined && (c >>> 0) !== h) throw domError("Failed to construct 'ImageData': The input data length is not equal to (4 * width * height).", 'IndexSizeError');
      data = a;
    } else {
      canvasArgs('ImageData', 'constructor', arguments, 2);
      w = a >>> 0; h = b >>> 0;
      if (!w || !h) throw domError("Failed to construct 'ImageData': The source " + (!w ? 'width' : 'height') + ' is zero or not a number.', 'IndexSizeError');
      if (w * h > (1 << 24)) throw new RangeError("Failed to construct 'ImageData': Out of memory at ImageData creation");
      data = new Uint8ClampedArray(w * h * 4);
    }
    Object.defineProperty(this, 'width', { value: w, enumerable: true });
    Object.defineProperty(this, 'height', { value: h, enumerable: true });
    Object.defineProperty(this, 'data', { value: data, enumerable: true });
    Object.defineProperty(this, 'colorSpace', { value: 'srgb', enumerable: true });
  }
  CanvasRenderingContext2D.prototype.createImageData = function (a, b) {
    ctxId(this);
    canvasArgs('CanvasRenderingContext2D', 'createImageData', arguments, 1);
    if (a instanceof ImageData) return new ImageData(a.width, a.height);
    canvasArgs('CanvasRenderingContext2D', 'createImageData', arguments, 2);
    var w = Math.abs(Math.trunc(+a)), h = Math.abs(Math.trunc(+b));
    if (!w || !h) throw domError("Failed to execute 'createImageData' on 'CanvasRenderingContext2D': The source " + (!w ? 'width' : 'height') + ' is 0.', 'IndexSizeError');
    return new ImageData(w, h);
  };
  CanvasRenderingContext2D.prototype.getImageData = function (sx, sy, sw, sh) {
    var id = ctxId(this);
    canvasArgs('CanvasRenderingContext2D', 'getImageData', arguments, 4);
    sw = Math.trunc(+sw); sh = Math.trunc(+sh);
    if (!sw || !sh) throw domError("Failed to execute 'getImageData' on 'CanvasRenderingContext2D': The source " + (!sw ? 'width' : 'height') + ' is 0.', 'IndexSizeError');
    if (Math.abs(sw) * Math.abs(sh) > (1 << 24)) throw new RangeError("Failed to execute 'getImageData' on 'CanvasRenderingContext2D': Out of memory at ImageData creation");
    var buffer = N.canvasImageData(id, Math.trunc(+sx), Math.trunc(+sy), sw, sh);
    if (buffer === null) throw domError("Failed to execute 'getImageData' on 'CanvasRenderingContext2D': The canvas has been tainted by cross-origin data.", 'SecurityError');
    return new ImageData(new Uint8ClampedArray(buffer), Math.abs(sw), Math.abs(sh));
  };
  CanvasRenderingContext2D.prototype.putImageData = function (image, dx, dy, x, y, w, h) {
    var id = ctxId(this);
    canvasArgs('CanvasRenderingContext2D', 'putImageData', arguments, 3);
    if (!(image instanceof ImageData)) throw new TypeError("Failed to execute 'putImageData' on 'CanvasRenderingContext2D': parameter 1 is not of type 'ImageData'.");
    var data = image.data;
    if (data.byteOffset !== 0) data = new Uint8ClampedArray(data);
    var dirty = arguments.length >= 7;
    N.canvasPutImageData(id, data, image.width, image.height, Math.trunc(+dx), Math.trunc(+dy),
                         dirty ? Math.trunc(+x) : 0, dirty ? Math.trunc(+y) : 0,
                         dirty ? Math.trunc(+w) : image.width, dirty ? Math.trunc(+h) : image.height);
  };

  CanvasRenderingContext2D.prototype.getContextAttributes = function () {
    ctxId(this);
    return { alpha: true, colorSpace: 'srgb', desynchronized: false, willReadFrequently: false };
  };
  CanvasRenderingContext2D.prototype.isContextLost = function () { return false; };

  // Path2D: its calls kept as numbers (canvas/ replays them), from another path or SVG path text.
  function Path2D(init) {
    if (!(this instanceof Path2D)) throw new TypeError("Failed to construct 'Path2D': Please use the 'new' operator, this DOM object constructor cannot be called as a function.");
    Object.defineProperty(this, '_c', { value: new Float64Array(16), writable: true });
    Object.defineProperty(this, '_n', { value: 0, writable: true });
    if (init instanceof Path2D) pathPush(this, pathCommands(init));
    else if (init !== undefined) svgPath(this, str(init));
  }
  function pathPush(path, numbers) {
    var n = path._n + numbers.length;
    if (n > MAX_PATH2D_NUMBERS) return;
    if (n > path._c.length) {
      var grown = new Float64Array(Math.max(n, path._c.length * 2));
      grown.set(path._c.subarray(0, path._n));
      path._c = grown;
    }
    path._c.set(numbers, path._n);
    path._n = n;
  }
  var PATH_OPS = { moveTo: [0, 2], lineTo: [1, 2], quadraticCurveTo: [2, 4], bezierCurveTo: [3, 6],
    arcTo: [4, 5], arc: [5, 6], ellipse: [6, 8], rect: [7, 4], closePath: [9, 0] };
  Object.keys(PATH_OPS).forEach(function (name) {
    var op = PATH_OPS[name][0], count = PATH_OPS[name][1];
    Path2D.prototype[name] = function () {
      var numbers = [op];
      for (var i = 0; i < count; i++) numbers.push(+arguments[i]);
      if ((name === 'arc' && arguments[2] < 0) || (name === 'ellipse' && (arguments[2] < 0 || arguments[3] < 0)) ||
          (name === 'arcTo' && arguments[4] < 0)) {
        throw domError("Failed to execute '" + name + "' on 'Path2D': The radius provided is negative.", 'IndexSizeError');
      }
      if (name === 'arc') numbers[6] = arguments[5] ? 1 : 0;
      if (name === 'ellipse') numbers[8] = arguments[7] ? 1 : 0;
      pathPush(this, numbers);
    };
  });
  Path2D.prototype.roundRect = function (x, y, w, h, radii) {
    pathPush(this, [8, +x, +y, +w, +h].concat(roundRectRadii(radii)));
  };
  Path2D.prototype.addPath = function (path, m) {
    if (!(path instanceof Path2D)) throw new TypeError("Failed to execute 'addPath' on 'Path2D': parameter 1 is not of type 'Path2D'.");
    m = m || {};
    var v = [m.a, m.b, m.c, m.d, m.e, m.f], id0 = [1, 0, 0, 1, 0, 0];
    for (var i = 0; i < 6; i++) v[i] = v[i] === undefined ? id0[i] : +v[i];
    pathPush(this, [10].concat(v));
    pathPush(this, pathCommands(path));
    pathPush(this, [10, 1, 0, 0, 1, 0, 0]);
  };
  // SVG path data (moveto, lineto, curves, arcs, closepath; relative forms too), up to the first
  // error, as SVG reads it.
  function svgPath(path, d) {
    var tokens = d.match(/[MmLlHhVvCcSsQqTtAaZz]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/g) || [];
    var i = 0, cmd = '', x = 0, y = 0, sx = 0, sy = 0, cx = 0, cy = 0, prev = '';
    function num() { if (i >= tokens.length || /[A-Za-z]/.test(tokens[i])) throw 0; return +tokens[i++]; }
    function push(a) { pathPush(path, a); }
    try {
      while (i < tokens.length) {
        if (/[A-Za-z]/.test(tokens[i])) cmd = tokens[i++];
        else if (!cmd || cmd === 'Z' || cmd === 'z') break;
        var rel = cmd === cmd.toLowerCase(), C = cmd.toUpperCase(), ox = rel ? x : 0, oy = rel ? y : 0;
        if (C === 'M') {
          x = ox + num(); y = oy + num(); sx = x; sy = y; push([0, x, y]);
          cmd = rel ? 'l' : 'L';
        } else if (C === 'L') { x = ox + num(); y = oy + num(); push([1, x, y]); }
        else if (C === 'H') { x = ox + num(); push([1, x, y]); }
        else if (C === 'V') { y = oy + num(); push([1, x, y]); }
        else if (C === 'C' || C === 'S') {
          var x1, y1;
          if (C === 'C') { x1 = ox + num(); y1 = oy + num(); }
          else if (prev === 'C' || prev === 'S') { x1 = 2 * x - cx; y1 = 2 * y - cy; }
          else { x1 = x; y1 = y; }
          cx = ox + num(); cy = oy + num(); x = ox + num(); y = oy + num();
          push([3, x1, y1, cx, cy, x, y]);
        } else if (C === 'Q' || C === 'T') {
          if (C === 'Q') { cx = ox + num(); cy = oy + num(); }
          else if (prev === 'Q' || prev === 'T') { cx = 2 * x - cx; cy = 2 * y - cy; }
          else { cx = x; cy = y; }
          x = ox + num(); y = oy + num();
          push([2, cx, cy, x, y]);
        } else if (C === 'A') {
          var rx = Math.abs(num()), ry = Math.abs(num()), phi = num() * Math.PI / 180;
          var large = num() !== 0, sweep = num() !== 0, x2 = ox + num(), y2 = oy + num();
          svgArc(push, x, y, rx, ry, phi, large, sweep, x2, y2);
          x = x2; y = y2;
        } else if (C === 'Z') { push([9]); x = sx; y = sy; }
        prev = C;
        if (C !== 'C' && C !== 'S') { if (C !== 'Q' && C !== 'T') { cx = x; cy = y; } }
      }
    } catch (err) { if (err !== 0) throw err; }
  }
  // An SVG arc from its end points to the ellipse the canvas draws (SVG's implementation notes).
  function svgArc(push, x1, y1, rx, ry, phi, large, sweep, x2, y2) {
    if (x1 === x2 && y1 === y2) return;
    if (!rx || !ry) { push([1, x2, y2]); return; }
    var c = Math.cos(phi), s = Math.sin(phi);
    var dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
    var xp = c * dx + s * dy, yp = -s * dx + c * dy;
    var lambda = (xp * xp) / (rx * rx) + (yp * yp) / (ry * ry);
    if (lambda > 1) { rx *= Math.sqrt(lambda); ry *= Math.sqrt(lambda); }
    var num = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
    var den = rx * rx * yp * yp + ry * ry * xp * xp;
    var k = Math.sqrt(Math.max(0, num / den)) * (large === sweep ? -1 : 1);
    var cxp = k * rx * yp / ry, cyp = -k * ry * xp / rx;
    var cx = c * cxp - s * cyp + (x1 + x2) / 2, cy = s * cxp + c * cyp + (y1 + y2) / 2;
    function angle(ux, uy, vx, vy) {
      var a = Math.atan2(ux * vy - uy * vx, ux * vx + uy * vy);
      return a;
    }
    var t1 = angle(1, 0, (xp - cxp) / rx, (yp - cyp) / ry);
    var dt = angle((xp - cxp) / rx, (yp - cyp) / ry, (-xp - cxp) / rx, (-yp - cyp) / ry);
    if (!sweep && dt > 0) dt -= 2 * Math.PI;
    if (sweep && dt < 0) dt += 2 * Math.PI;
    push([6, cx, cy, rx, ry, phi, t1, t1 + dt, sweep ? 0 : 1]);
  }

  // createImageBitmap: the source's pixels (or a part of them) copied into a bitmap of its own.
  function createImageBitmap(image, sx, sy, sw, sh) {
    var part = arguments.length >= 5;
    return new Promise(function (resolve, reject) {
      var source, w, h;
      try {
        if (image instanceof ImageData) {
          w = image.width; h = image.height;
        } else {
          source = pictureSource(image, 'createImageBitmap');
          if (!source) throw domError("Failed to execute 'createImageBitmap' on 'Window': The source image could not be decoded.", 'InvalidStateError');
          var size = N.canvasSourceSize(source[0], source[1], source[2]);
          w = size[0]; h = size[1];
        }
      } catch (err) { reject(err); return; }
      var bw = part ? Math.abs(Math.trunc(+sw)) : w, bh = part ? Math.abs(Math.trunc(+sh)) : h;
      if (!bw || !bh) { reject(domError("Failed to execute 'createImageBitmap' on 'Window': The crop rect width is 0.", 'IndexSizeError')); return; }
      var ctx = makeCanvasContext(null, bw, bh);
      if (!ctx) { reject(domError("Failed to execute 'createImageBitmap' on 'Window': The ImageBitmap could not be allocated.", 'InvalidStateError')); return; }
      if (image instanceof ImageData) ctx.putImageData(image, part ? -Math.trunc(+sx) : 0, part ? -Math.trunc(+sy) : 0);
      else N.canvasDrawImage(ctx._cid, source[0], source[1], source[2], 9, part ? +sx : 0, part ? +sy : 0, bw, bh, 0, 0, bw, bh);
      var bitmap = Object.create(ImageBitmap.prototype);
      Object.defineProperty(bitmap, '_ctx', { value: ctx, writable: true });
      Object.defineProperty(bitmap, 'width', { get: function () { return this._ctx ? bw : 0; }, enumerable: true });
      Object.defineProperty(bitmap, 'height', { get: function () { return this._ctx ? bh : 0; }, enumerable: true });
      resolve(bitmap);
    });
  }
  ImageBitmap.prototype.close = function () {
    if (this._ctx) { N.canvasRelease(this._ctx._cid); this._ctx = null; }
  };

  return { defineCanvas: defineCanvas, canvasResized: canvasResized,
    CanvasRenderingContext2D: CanvasRenderingContext2D, CanvasGradient: CanvasGradient,
    CanvasPattern: CanvasPattern, Path2D: Path2D, ImageData: ImageData, TextMetrics: TextMetrics,
    ImageBitmap: ImageBitmap, createImageBitmap: createImageBitmap };
}
lazyGlobals(['CanvasRenderingContext2D', 'CanvasGradient', 'CanvasPattern', 'Path2D', 'ImageData', 'TextMetrics',
             'ImageBitmap', 'createImageBitmap'], canvasPart);
