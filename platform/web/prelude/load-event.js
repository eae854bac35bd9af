// The window's load waits for the pictures the document's img elements are loading (in the
// document or not) and for those its styles name (the native side keeps these), as in a
// browser; a picture that fails lets it go too.
var loadWaitsForPictures = false;
function picturesPending() {
  for (var id in pendingImages) if (pendingImages[id]._img && pendingImages[id]._img.loading) return true;
  return N.stylePicturesPending();
}
function fireLoad() {
  loadWaitsForPictures = false;
  markTiming(['domComplete']);
  document.readyState = 'complete';
  document.dispatchEvent(new Event('readystatechange'));
  var e = new Event('load');
  e.target = document;
  markTiming(['loadEventStart']);
  fire(global, e);
  markTiming(['loadEventEnd']);
}
function finishLoadAfterPictures() {
  if (!loadWaitsForPictures || picturesPending()) return;
  fireLoad();
  N.loadFinished();
}
