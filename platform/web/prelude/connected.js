// Scripts, images and frames entering the document.
var scriptCallbacks = {};
var nextScriptId = 1;
function isScript(el) {
  var t = str(el.getAttribute('type')).toLowerCase();
  return t === '' || /^(text|application)\/(x-)?(java|ecma)script$/.test(t) || t === 'module';
}
function connected(node) {
  if (node.nodeType !== 1) return;
  if (node.localName === 'script' && !node._parsed && !node._started && isScript(node)) {
    node._started = true;
    if (node.hasAttribute('src')) {
      var url = node.src, id = nextScriptId++;
      scriptCallbacks[id] = node;
      N.loadScript(url, id);
    } else if (node.text !== '') {
      N.evaluate(textOf(node), document.URL);
    }
  }
  if (node.localName === 'img' && wantsImage(node) && !node._img) startImage(node);
  if (node.localName === 'iframe') attachFrame(node);
  if (node.localName === 'video') attachVideo(node);
  // A parsed element the script never looked inside holds no script, picture, frame or video
  // (those were all reached at load, and their parents' children with them): nothing to walk.
  if (node._kids === null) return;
  for (var i = 0; i < node.childNodes.length; i++) connected(node.childNodes[i]);
}
Object.defineProperty(Element.prototype, 'text', {
  get: function () { return textOf(this); }, set: function (v) { setText(this, v); } });
function sourceChanged(el) {
  if (el.localName === 'img') startImage(el);
  if (!el.isConnected) return;
  if (el.localName === 'iframe') { if (el.hasAttribute('srcdoc')) attachFrame(el); else frameSource(el); }
  if (el.localName === 'video') attachVideo(el);
}
// Frames: an iframe in the document has a frame, known by the element's node id: an empty
// document at once (a script may write into it) or its srcdoc; its src is then offered as a
// navigation of the frame (srcdoc wins over src).
function attachFrame(iframe) {
  frameAttached();
  var srcdoc = iframe.getAttribute('srcdoc');
  if (N.frameAttach(iframe._id, srcdoc, srcdoc === null && navigatesTo(iframe) !== ''))
    frameSource(iframe);
}
function navigatesTo(iframe) {
  var url = iframe.src;
  return url === 'about:blank' || iframe.hasAttribute('srcdoc') ? '' : url;
}
function frameSource(iframe) {
  var url = navigatesTo(iframe);
  if (url !== '') N.navigate(url, 5, true, '', iframe._id);
}
