// A form goes to its action with its named fields in the query (GET) or the URL alone (POST).
function submitForm(form) {
  var fields = collect(form, function (n) {
    return n.nodeType === 1 && (n.localName === 'input' || n.localName === 'select' ||
                                n.localName === 'textarea') && n.hasAttribute('name');
  });
  var query = fields.map(function (f) {
    return encodeURIComponent(f.getAttribute('name')) + '=' + encodeURIComponent(f.value);
  }).join('&');
  var action = form.getAttribute('action');
  var url = N.resolve(action === null || action === '' ? N.documentURL() : action);
  if (url === undefined) return;
  if (str(form.getAttribute('method')).toLowerCase() !== 'post')
    url = url.replace(/[?#].*$/, '') + '?' + query;
  N.navigate(url, 1, false);
}
Element.prototype.submit = function () { if (this.localName === 'form') submitForm(this); };
function activate(el, type) {
  if ((el.localName === 'input' || el.localName === 'button') &&
      str(el.getAttribute('type') || (el.localName === 'button' ? 'submit' : '')).toLowerCase() === 'submit') {
    for (var f = el.parentNode; f && f.nodeType === 1; f = f.parentNode)
      if (f.localName === 'form') {
        var e = new Event('submit', { bubbles: true, cancelable: true });
        if (f.dispatchEvent(e)) submitForm(f);
        return;
      }
  }
  for (var n = el; n && n.nodeType === 1; n = n.parentNode) {
    if (n.localName === 'a' && n.hasAttribute('href')) {
      var target = str(n.getAttribute('target'));
      N.navigate(n.href, type, false, target, 0, /^_blank$/i.test(target));
      return;
    }
  }
}
