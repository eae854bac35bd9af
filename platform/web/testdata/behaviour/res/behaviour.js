// Shared by the behaviour pages. print(...) writes its arguments as one line into
// <pre id="out">; show(label, fn) prints "label: value" of fn(), or "label: threw NAME";
// done() says the page has finished.
function print() {
  var out = document.getElementById('out');
  if (!out) {
    out = document.createElement('pre');
    out.id = 'out';
    document.body.appendChild(out);
  }
  out.appendChild(document.createTextNode(Array.prototype.join.call(arguments, ' ') + '\n'));
}
function show(label, fn) {
  var value;
  try { value = fn(); } catch (e) { value = 'threw ' + (e && e.name); }
  print(label + ': ' + value);
}
function done() { window.__done = true; }
