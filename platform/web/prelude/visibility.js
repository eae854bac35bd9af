// Visibility (Page Visibility): hidden while the view is in no window.
var visibility = 'visible';
function visibilityChanged(hidden, quietly) {
  var state = hidden ? 'hidden' : 'visible';
  if (state === visibility) return;
  visibility = state;
  if (!quietly) document.dispatchEvent(new Event('visibilitychange', { bubbles: true }));
}
