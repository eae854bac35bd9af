// window.open: a new-window navigation for the view's delegate to accept or refuse; "_self",
// "_parent" and "_top" navigate this page. Answers a stand-in for the window.
global.open = function (url, target) {
  url = url === undefined ? '' : str(url);
  target = target === undefined ? '_blank' : str(target);
  var here = /^_(self|parent|top)$/i.test(target);
  if (url !== '') N.navigate(url, 5, false, target, 0, !here);
  if (here) return global;
  var opened = { closed: false, opener: global, document: null, location: { href: url },
                 close: function () { opened.closed = true; }, focus: function () {}, blur: function () {},
                 postMessage: function () {} };
  return opened;
};
