// location.
function parts() {
  var m = /^([a-z][a-z0-9+.-]*:)(?:\/\/([^/?#]*))?([^?#]*)(\?[^#]*)?(#.*)?$/i.exec(N.documentURL()) || [];
  var host = m[2] || '';
  var at = host.lastIndexOf('@'); if (at >= 0) host = host.slice(at + 1);
  var colon = host.lastIndexOf(':');
  return { protocol: m[1] || '', host: host, hostname: colon > 0 && host.indexOf(']') < colon ? host.slice(0, colon) : host,
           port: colon > 0 && host.indexOf(']') < colon ? host.slice(colon + 1) : '', pathname: m[3] || '',
           search: m[4] && m[4] !== '?' ? m[4] : '', hash: m[5] && m[5] !== '#' ? m[5] : '' };
}
// The native side resolves the address against the document's and logs one it cannot read.
function go(url) { N.navigate(str(url), 5, false); }
var location = {
  assign: go, replace: go,
  reload: function () { N.reload(); },
  toString: function () { return N.documentURL(); }
};
Object.defineProperty(location, 'href', { get: function () { return N.documentURL(); }, set: go, enumerable: true });
Object.defineProperty(location, 'origin', { get: function () { var p = parts(); return p.protocol + '//' + p.host; } });
['protocol', 'host', 'hostname', 'port', 'pathname', 'search'].forEach(function (k) {
  Object.defineProperty(location, k, { get: function () { return parts()[k]; }, enumerable: true });
});
Object.defineProperty(location, 'hash', {
  get: function () { return parts().hash; },
  set: function (v) { v = str(v); go((v[0] === '#' ? '' : '#') + v); }, enumerable: true
});
