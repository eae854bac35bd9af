// Requests from the page: XMLHttpRequest (asynchronous only), fetch and navigator.sendBeacon.
// The native side loads them under the page's rules (the local-file rule, the cross-origin
// rule) and answers each whole at a later turn: requestDone(id, [error kind, status, status
// text, URL, headers, body, same origin]).
function domError(message, name) {
  var Type = global.DOMException;
  return new Type(message, name);
}
if (typeof global.DOMException !== 'function') lazyGlobal('DOMException', function () {
  var CODES = { IndexSizeError: 1, HierarchyRequestError: 3, WrongDocumentError: 4,
                InvalidCharacterError: 5, NotFoundError: 8, NotSupportedError: 9,
                InvalidStateError: 11, SyntaxError: 12, InvalidAccessError: 15,
                SecurityError: 18, NetworkError: 19, AbortError: 20, QuotaExceededError: 22,
                TimeoutError: 23, DataCloneError: 25 };
  function DOMException(message, name) {
    this.message = message === undefined ? '' : str(message);
    this.name = name === undefined ? 'Error' : str(name);
    this.code = CODES[this.name] || 0;
    this.stack = '';
  }
  DOMException.prototype = Object.create(Error.prototype);
  DOMException.prototype.constructor = DOMException;
  return DOMException;
});
var pageRequests = {};
function bodyText(body) {
  if (body === undefined || body === null) return null;
  return typeof body === 'string' ? body : str(body);
}
// The rest is made when the page first names one of its globals.
var requestsMade = null;
function requests(name) { return (requestsMade || (requestsMade = makeRequests()))[name]; }
function makeRequests() {
  function ProgressEvent(type, init) {
    Event.call(this, type, init);
    this.lengthComputable = !!(init && init.lengthComputable);
    this.loaded = num(init && init.loaded); this.total = num(init && init.total);
  }
  ProgressEvent.prototype = Object.create(Event.prototype);
  var nextPageRequest = 1;
  var TOKEN = /^[!#$%&'*+.^_`|~0-9A-Za-z-]+$/;
  function requestMethod(method, what) {
    var m = str(method);
    if (!TOKEN.test(m)) throw domError(what + ": '" + m + "' is not a valid HTTP method.", 'SyntaxError');
    if (/^(connect|trace|track)$/i.test(m)) throw domError(what + ": '" + m + "' HTTP method is unsupported.", 'SecurityError');
    return /^(delete|get|head|options|post|put)$/i.test(m) ? m.toUpperCase() : m;
  }
  function startRequest(method, url, headers, body, timeout, credentials, done) {
    var id = nextPageRequest++;
    pageRequests[id] = done;
    var flat = [];
    for (var i = 0; i < headers.length; i++) flat.push(headers[i][0], headers[i][1]);
    N.request(id, method, url, flat, body, timeout, credentials);
    return id;
  }
  function headerLines(text) {
    var out = [];
    str(text).split('\r\n').forEach(function (line) {
      var at = line.indexOf(':');
      if (at > 0) out.push([line.slice(0, at).toLowerCase(), line.slice(at + 1).replace(/^[ \t]+/, '')]);
    });
    return out;
  }

  function XMLHttpRequestEventTarget() {}
  for (var key in EventTarget) XMLHttpRequestEventTarget.prototype[key] = EventTarget[key];
  // The upload side: listeners may be added; it reports nothing.
  function XMLHttpRequestUpload() {}
  XMLHttpRequestUpload.prototype = Object.create(XMLHttpRequestEventTarget.prototype);
  function XMLHttpRequest() {
    this.readyState = 0; this.timeout = 0; this.withCredentials = false;
    this._type = ''; this._reset();
    this.upload = new XMLHttpRequestUpload();
  }
  XMLHttpRequest.prototype = Object.create(XMLHttpRequestEventTarget.prototype);
  ['UNSENT', 'OPENED', 'HEADERS_RECEIVED', 'LOADING', 'DONE'].forEach(function (name, i) {
    XMLHttpRequest[name] = i; XMLHttpRequest.prototype[name] = i;
  });
  var xhrProto = XMLHttpRequest.prototype;
  xhrProto._reset = function () {
    this.status = 0; this.statusText = ''; this.responseURL = '';
    this._text = ''; this._headers = ''; this._json = undefined;
    this._bytes = null; this._binary = undefined;
  };
  xhrProto._state = function (n) {
    this.readyState = n;
    this.dispatchEvent(new Event('readystatechange'));
  };
  xhrProto._progress = function (type) {
    var n = this._bytes ? this._bytes.byteLength : this._text.length;
    this.dispatchEvent(new ProgressEvent(type, { lengthComputable: n > 0, loaded: n, total: n }));
  };
  xhrProto._stop = function () {
    if (this._id) { delete pageRequests[this._id]; N.requestCancel(this._id); this._id = 0; }
  };
  xhrProto._fail = function (type) {
    this._stop();
    this._sent = false;
    this._reset();
    this._state(4);
    this.dispatchEvent(new ProgressEvent(type));
    this.dispatchEvent(new ProgressEvent('loadend'));
  };
  xhrProto.open = function (method, url, async) {
    var what = "Failed to execute 'open' on 'XMLHttpRequest'";
    var m = requestMethod(method, what);
    var abs = N.resolve(str(url));
    if (abs === undefined) throw domError(what + ': Invalid URL', 'SyntaxError');
    this._stop();
    this._method = m; this._url = abs;
    this._sync = arguments.length > 2 && !async;
    this._requestHeaders = []; this._sent = false;
    this._reset();
    if (this._sync) N.log('error', 'synchronous XMLHttpRequest is not supported: ' + abs + ' fails as a network error');
    this._state(1);
  };
  xhrProto.setRequestHeader = function (name, value) {
    var what = "Failed to execute 'setRequestHeader' on 'XMLHttpRequest'";
    if (this.readyState !== 1 || this._sent) throw domError(what + ": The object's state must be OPENED.", 'InvalidStateError');
    if (!TOKEN.test(str(name))) throw domError(what + ": '" + str(name) + "' is not a valid HTTP header field name.", 'SyntaxError');
    this._requestHeaders.push([str(name), str(value).replace(/^[ \t]+|[ \t]+$/g, '')]);
  };
  xhrProto.send = function (body) {
    var self = this;
    if (this.readyState !== 1 || this._sent) throw domError("Failed to execute 'send' on 'XMLHttpRequest': The object's state must be OPENED.", 'InvalidStateError');
    var text = this._method === 'GET' || this._method === 'HEAD' ? null : bodyText(body);
    this._sent = true;
    if (this._sync) {
      this._sent = false;
      this._state(4);
      throw domError("Failed to execute 'send' on 'XMLHttpRequest': Failed to load '" + this._url + "'.", 'NetworkError');
    }
    this.dispatchEvent(new ProgressEvent('loadstart'));
    if (!this._sent) return;  // a loadstart listener aborted it
    this._id = startRequest(this._method, this._url, this._requestHeaders, text, +this.timeout || 0,
                            this.withCredentials ? 'include' : 'same-origin', function (r) {
      self._id = 0;
      if (r[0]) { self._fail(r[0] === 'timeout' && self.timeout > 0 ? 'timeout' : 'error'); return; }
      self.status = r[1]; self.statusText = r[2]; self.responseURL = r[3]; self._headers = r[4];
      self._state(2);
      self._text = r[5]; self._bytes = r[7] || null;
      self._state(3);
      self._progress('progress');
      self._sent = false;
      self._state(4);
      self._progress('load');
      self._progress('loadend');
    });
  };
  xhrProto.abort = function () {
    var running = this._id !== 0 && this._id !== undefined;
    this._stop();
    if (running || (this.readyState === 1 && this._sent)) {
      this._sent = false;
      this._reset();
      this._state(4);
      this.dispatchEvent(new ProgressEvent('abort'));
      this.dispatchEvent(new ProgressEvent('loadend'));
    }
    if (this.readyState === 4) { this.readyState = 0; this._reset(); }
  };
  xhrProto.getResponseHeader = function (name) {
    if (this.readyState < 2) return null;
    var wanted = str(name).toLowerCase(), values = [];
    headerLines(this._headers).forEach(function (h) { if (h[0] === wanted) values.push(h[1]); });
    return values.length ? values.join(', ') : null;
  };
  xhrProto.getAllResponseHeaders = function () { return this.readyState < 2 ? '' : this._headers; };
  xhrProto.overrideMimeType = function () {};
  Object.defineProperties(xhrProto, {
    responseType: {
      get: function () { return this._type; },
      set: function (v) {
        v = str(v);
        if (this.readyState >= 3) throw domError("Failed to set the 'responseType' property on 'XMLHttpRequest': The response type cannot be set if the object's state is LOADING or DONE.", 'InvalidStateError');
        if (['', 'text', 'json', 'arraybuffer', 'blob', 'document'].indexOf(v) >= 0) this._type = v;
      } },
    responseText: { get: function () {
      if (this._type !== '' && this._type !== 'text') throw domError("Failed to read the 'responseText' property from 'XMLHttpRequest': The value is only accessible if the object's 'responseType' is '' or 'text' (was '" + this._type + "').", 'InvalidStateError');
      return this._text; } },
    response: { get: function () {
      if (this._type === '' || this._type === 'text') return this._text;
      if (this.readyState !== 4) return null;
      // The same ArrayBuffer or Blob at every read, as in a browser.
      if (this._type === 'arraybuffer' || this._type === 'blob') {
        if (this._binary === undefined) {
          var bytes = bytesOfBuffer(this._bytes, this._text);
          this._binary = this._type === 'blob' ? blobOfBytes(bytes, this.getResponseHeader('content-type'), this._text)
                                               : bytes.buffer;
        }
        return this._binary;
      }
      if (this._type !== 'json') return null;
      if (this._json === undefined) {
        try { this._json = this._text === '' ? null : JSON.parse(this._text); } catch (e) { this._json = null; }
      }
      return this._json; } },
    responseXML: { get: function () { return null; } }
  });

  // Bytes and text: UTF-8 both ways (a malformed sequence reads as U+FFFD, a lone surrogate is
  // written as one).
  function utf8Bytes(text) {
    var out = [];
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
        var d = text.charCodeAt(i + 1);
        if (d >= 0xdc00 && d <= 0xdfff) { c = 0x10000 + ((c - 0xd800) << 10) + (d - 0xdc00); i++; }
      }
      if (c >= 0xd800 && c <= 0xdfff) c = 0xfffd;
      if (c < 0x80) out.push(c);
      else if (c < 0x800) out.push(0xc0 | (c >> 6), 0x80 | (c & 63));
      else if (c < 0x10000) out.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
      else out.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
    }
    return new Uint8Array(out);
  }
  function utf8Text(bytes) {
    var out = '', i = 0, n = bytes.length;
    while (i < n) {
      var b = bytes[i], need = b < 0x80 ? 0 : b >= 0xc2 && b < 0xe0 ? 1 : b >= 0xe0 && b < 0xf0 ? 2 : b >= 0xf0 && b < 0xf5 ? 3 : -1;
      var c = need === 0 ? b : need === 1 ? b & 31 : need === 2 ? b & 15 : b & 7, j = 1;
      if (need < 0) { out += '\ufffd'; i++; continue; }
      for (; j <= need; j++) {
        var next = bytes[i + j];
        var low = j === 1 && b === 0xe0 ? 0xa0 : j === 1 && b === 0xf0 ? 0x90 : 0x80;
        var high = j === 1 && b === 0xed ? 0x9f : j === 1 && b === 0xf4 ? 0x8f : 0xbf;
        if (i + j >= n || next < low || next > high) break;
        c = (c << 6) | (next & 63);
      }
      if (j <= need) { out += '\ufffd'; i += j; continue; }
      out += String.fromCodePoint(c);
      i += need + 1;
    }
    return out;
  }
  // A fresh Uint8Array of an answer's bytes (its ArrayBuffer, else its text in UTF-8).
  function bytesOfBuffer(buffer, text) {
    return buffer instanceof ArrayBuffer ? new Uint8Array(buffer.slice(0)) : utf8Bytes(str(text));
  }

  // Blob: bytes in memory with a type, made from strings (in UTF-8), ArrayBuffers, their views
  // and other Blobs.
  function Blob(parts, options) {
    if (!(this instanceof Blob)) throw new TypeError("Failed to construct 'Blob': Please use the 'new' operator, this DOM object constructor cannot be called as a function.");
    var chunks = [], size = 0;
    if (parts !== undefined) {
      if (parts === null || typeof parts !== 'object' || typeof parts[Symbol.iterator] !== 'function')
        throw new TypeError("Failed to construct 'Blob': The provided value cannot be converted to a sequence.");
      Array.from(parts).forEach(function (p) {
        var b = p instanceof Blob ? p._bytes
              : p instanceof ArrayBuffer ? new Uint8Array(p)
              : ArrayBuffer.isView(p) ? new Uint8Array(p.buffer, p.byteOffset, p.byteLength)
              : utf8Bytes(String(p));
        chunks.push(b); size += b.length;
      });
    }
    var bytes = new Uint8Array(size), at = 0;
    chunks.forEach(function (c) { bytes.set(c, at); at += c.length; });
    var type = options && options.type !== undefined ? String(options.type) : '';
    Object.defineProperty(this, '_bytes', { value: bytes });
    Object.defineProperty(this, '_type', { value: /^[\x20-\x7e]*$/.test(type) ? type.toLowerCase() : '' });
  }
  Object.defineProperties(Blob.prototype, {
    size: { get: function () { return this._bytes.length; }, enumerable: true, configurable: true },
    type: { get: function () { return this._type; }, enumerable: true, configurable: true }
  });
  Object.defineProperty(Blob.prototype, Symbol.toStringTag, { value: 'Blob', configurable: true });
  Blob.prototype.arrayBuffer = function () { return Promise.resolve(this._bytes.slice().buffer); };
  Blob.prototype.text = function () {
    return Promise.resolve(this._text !== undefined ? this._text : utf8Text(this._bytes));
  };
  // An answer's bytes as a Blob of its Content-Type (its text kept, already decoded).
  function blobOfBytes(bytes, type, text) {
    var blob = new Blob([bytes], { type: str(type) });
    if (text !== undefined) Object.defineProperty(blob, '_text', { value: str(text) });
    return blob;
  }

  // fetch's Headers and Response.
  function Headers(init) {
    this._list = [];
    if (init === undefined || init === null) return;
    var self = this;
    if (init instanceof Headers) init._list.forEach(function (h) { self.append(h[0], h[1]); });
    else if (Array.isArray(init)) init.forEach(function (h) {
      if (!h || h.length !== 2) throw new TypeError("Failed to construct 'Headers': Invalid value");
      self.append(h[0], h[1]);
    });
    else if (typeof init === 'object') Object.keys(init).forEach(function (k) { self.append(k, init[k]); });
    else throw new TypeError("Failed to construct 'Headers': The provided value is not of type '(record<ByteString, ByteString> or sequence<sequence<ByteString>>)'.");
  }
  function headerName(name, what) {
    name = str(name);
    if (!TOKEN.test(name)) throw new TypeError("Failed to execute '" + what + "' on 'Headers': Invalid name");
    return name.toLowerCase();
  }
  Headers.prototype.append = function (name, value) {
    this._list.push([headerName(name, 'append'), str(value).replace(/^[ \t\r\n]+|[ \t\r\n]+$/g, '')]);
  };
  Headers.prototype.set = function (name, value) { this.delete(name); this.append(name, value); };
  Headers.prototype.delete = function (name) {
    var n = headerName(name, 'delete');
    this._list = this._list.filter(function (h) { return h[0] !== n; });
  };
  Headers.prototype.get = function (name) {
    var n = headerName(name, 'get'), values = [];
    this._list.forEach(function (h) { if (h[0] === n) values.push(h[1]); });
    return values.length ? values.join(', ') : null;
  };
  Headers.prototype.has = function (name) {
    var n = headerName(name, 'has');
    return this._list.some(function (h) { return h[0] === n; });
  };
  // Sorted by name, each name's values joined, as the Fetch standard lists them.
  Headers.prototype._sorted = function () {
    var names = [];
    this._list.forEach(function (h) { if (names.indexOf(h[0]) < 0) names.push(h[0]); });
    names.sort();
    var self = this;
    return names.map(function (n) { return [n, self.get(n)]; });
  };
  Headers.prototype.forEach = function (fn, thisArg) {
    var self = this;
    this._sorted().forEach(function (h) { fn.call(thisArg, h[1], h[0], self); });
  };
  Headers.prototype.entries = function () { return this._sorted()[Symbol.iterator](); };
  Headers.prototype.keys = function () { return this._sorted().map(function (h) { return h[0]; })[Symbol.iterator](); };
  Headers.prototype.values = function () { return this._sorted().map(function (h) { return h[1]; })[Symbol.iterator](); };
  Headers.prototype[Symbol.iterator] = Headers.prototype.entries;
  function Response(body, init) {
    init = init || {};
    this._body = body === undefined || body === null ? '' : str(body);
    this._bytes = null;  // the answer's bytes (an ArrayBuffer) for a fetched one
    this.status = init.status === undefined ? 200 : +init.status;
    this.statusText = init.statusText === undefined ? '' : str(init.statusText);
    this.headers = new Headers(init.headers);
    this.ok = this.status >= 200 && this.status < 300;
    this.url = ''; this.redirected = false; this.type = 'default'; this.bodyUsed = false;
  }
  Response.prototype.text = function () {
    if (this.bodyUsed) return Promise.reject(new TypeError("Failed to execute 'text' on 'Response': body stream already read"));
    this.bodyUsed = true;
    return Promise.resolve(this._body);
  };
  Response.prototype.arrayBuffer = function () {
    if (this.bodyUsed) return Promise.reject(new TypeError("Failed to execute 'arrayBuffer' on 'Response': body stream already read"));
    this.bodyUsed = true;
    return Promise.resolve(bytesOfBuffer(this._bytes, this._body).buffer);
  };
  Response.prototype.blob = function () {
    if (this.bodyUsed) return Promise.reject(new TypeError("Failed to execute 'blob' on 'Response': body stream already read"));
    this.bodyUsed = true;
    return Promise.resolve(blobOfBytes(bytesOfBuffer(this._bytes, this._body), this.headers.get('content-type'), this._body));
  };
  Response.prototype.json = function () {
    if (this.bodyUsed) return Promise.reject(new TypeError("Failed to execute 'json' on 'Response': body stream already read"));
    this.bodyUsed = true;
    var body = this._body;
    return new Promise(function (resolve) { resolve(JSON.parse(body)); });
  };
  Response.prototype.clone = function () {
    if (this.bodyUsed) throw new TypeError("Failed to execute 'clone' on 'Response': Response body is already used");
    var copy = new Response(this._body, { status: this.status, statusText: this.statusText, headers: this.headers });
    copy._bytes = this._bytes;
    copy.url = this.url; copy.redirected = this.redirected; copy.type = this.type;
    return copy;
  };
  function fetch(input, init) {
    return new Promise(function (resolve, reject) {
      init = init || {};
      var what = "Failed to execute 'fetch' on 'Window'";
      var url = input && typeof input === 'object' && input.url !== undefined ? input.url : input;
      var abs = N.resolve(str(url));
      if (abs === undefined) throw new TypeError(what + ': Failed to parse URL from ' + str(url));
      var method;
      try { method = requestMethod(init.method === undefined ? 'GET' : init.method, what); }
      catch (e) { throw new TypeError(e.message); }
      var headers = new Headers(init.headers);
      var body = bodyText(init.body);
      if (body !== null && (method === 'GET' || method === 'HEAD')) throw new TypeError(what + ': Request with GET/HEAD method cannot have body.');
      var credentials = str(init.credentials || 'same-origin');
      startRequest(method, abs, headers._list, body, 0, credentials, function (r) {
        if (r[0]) { reject(new TypeError('Failed to fetch')); return; }
        var response = new Response(r[5], { status: r[1], statusText: r[2], headers: headerLines(r[4]) });
        response._bytes = r[7] || null;
        response.url = r[3].replace(/#.*$/, '');
        response.redirected = response.url !== abs.replace(/#.*$/, '');
        response.type = r[6] ? 'basic' : 'cors';
        resolve(response);
      });
    });
  }
  return { XMLHttpRequest: XMLHttpRequest, XMLHttpRequestEventTarget: XMLHttpRequestEventTarget,
           XMLHttpRequestUpload: XMLHttpRequestUpload, ProgressEvent: ProgressEvent, Headers: Headers,
           Response: Response, fetch: fetch, Blob: Blob };
}
