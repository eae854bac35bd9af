// Asks headless Chromium for the computed styles of the reference pages in
// platform/web/testdata/style and writes each page's NAME.expected.json beside it; with
// --layout, for the pages of platform/web/testdata/layout, every element's box (NAME.boxes.json)
// and the page's picture (NAME.png, 640 x 1136); with --behaviour, for the pages of
// platform/web/testdata/behaviour, what each page printed (NAME.expected.txt), the folder served
// over loopback HTTP with the endpoints the pages ask (behaviourServer below); with --motion,
// for the pages of platform/web/testdata/motion, every element's box and the page's picture at
// each moment the page names (NAME.MS.boxes.json and NAME.MS.png, see "Motion" below).
// Run through scripts/web-reference, which installs Chromium first.
//   node scripts/web-reference.mjs [--layout | --behaviour | --motion] [PAGE.html ...]
//   (no pages: every page)
//
// Chromium is driven over the DevTools protocol on a pipe (--remote-debugging-pipe: fd 3 carries
// our commands, fd 4 its answers, each message a JSON text ended by a NUL byte), so nothing but
// node and the browser is needed. One tab loads the pages one after another at a 320 x 568
// viewport, device scale factor 2, mobile; after the load event the page's own script below
// reads getComputedStyle for every element with an id.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const motionMode = args[0] === '--motion';
// The motion pages are compared as the layout pages are, at each of their moments.
const layoutMode = args[0] === '--layout' || motionMode;
const behaviourMode = args[0] === '--behaviour';
if (layoutMode || behaviourMode) args.shift();
const folder = join(root, motionMode ? 'platform/web/testdata/motion'
  : layoutMode ? 'platform/web/testdata/layout'
  : behaviourMode ? 'platform/web/testdata/behaviour' : 'platform/web/testdata/style');
const browser = process.env.CHROMIUM || '/usr/bin/chromium';
const viewport = { width: 320, height: 568, deviceScaleFactor: 2, mobile: true };
const pageTimeoutMs = 15000;
const commandTimeoutMs = 15000;

// Runs in the page. The page names its properties in <meta name="check">; an element's
// data-check replaces that list for the element (or adds to it, as "+name"); data-pseudo names
// pseudo-elements to read too.
const readComputedStyles = `(() => {
  const words = (s) => (s || '').trim().split(/\\s+/).filter(Boolean);
  const meta = document.querySelector('meta[name="check"]');
  if (!meta) throw new Error('no <meta name="check">');
  const properties = words(meta.content);
  const known = (p) => {
    if (!CSS.supports(p, 'initial')) throw new Error('unknown property ' + p);
    return p;
  };
  const seen = new Set();
  const elements = [];
  for (const el of document.querySelectorAll('[id]')) {
    if (seen.has(el.id)) throw new Error('duplicate id ' + el.id);
    seen.add(el.id);
    // data-check="a b" compares only a and b on this element; data-check="+a +b" adds them.
    let own = properties;
    if (el.hasAttribute('data-check')) {
      const listed = words(el.getAttribute('data-check'));
      own = listed.every((p) => p.startsWith('+'))
        ? properties.concat(listed.map((p) => p.slice(1)).filter((p) => !properties.includes(p)))
        : listed;
    }
    for (const pseudo of [''].concat(words(el.getAttribute('data-pseudo')).map((p) => '::' + p))) {
      const style = getComputedStyle(el, pseudo || null);
      const values = {};
      for (const p of own) values[known(p)] = style.getPropertyValue(p);
      elements.push({ id: el.id, pseudo: pseudo.replace(/^::/, ''), values });
    }
  }
  // The initial containing block: what vw, vh and media queries see. (innerWidth grows when
  // mobile emulation zooms out to show content wider than the screen.)
  const root = document.documentElement;
  // Every property named on the page, for a reader that asks all of them of every element.
  const named = [...new Set(elements.flatMap((e) => Object.keys(e.values)))];
  const all = properties.concat(named.filter((p) => !properties.includes(p)));
  return { viewport: [root.clientWidth, root.clientHeight], properties: all, elements };
})()`;

// Runs in the page (layout mode): every element but those in <head>, in document order, with
// its border box as getBoundingClientRect gives it.
const readBoxes = `(() => {
  const round = (v) => Math.round(v * 100) / 100;
  const elements = [];
  for (const el of [document.documentElement, ...document.documentElement.querySelectorAll('*')]) {
    if (el.closest('head')) continue;
    const r = el.getBoundingClientRect();
    const entry = { tag: el.localName, box: [round(r.x), round(r.y), round(r.width), round(r.height)] };
    if (el.id) entry.id = el.id;
    elements.push(entry);
  }
  const root = document.documentElement;
  return { viewport: [root.clientWidth, root.clientHeight], elements };
})()`;

function formatBoxes(result) {
  const lines = result.elements.map((e) => '    ' + JSON.stringify(e));
  return '{\n' + `  "viewport": ${JSON.stringify(result.viewport)},\n` + '  "elements": [\n' +
    lines.join(',\n') + '\n  ]\n}\n';
}

class DevToolsPipe {
  constructor(child) {
    this.child = child;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Set();
    this.buffer = Buffer.alloc(0);
    child.stdio[4].on('data', (chunk) => this.receive(chunk));
    child.on('exit', (code, signal) => {
      for (const { reject } of this.pending.values())
        reject(new Error(`chromium exited (${code ?? signal})`));
      this.pending.clear();
    });
  }

  receive(chunk) {
    this.buffer = Buffer.concat([this.buffer, chunk]);
    for (let end; (end = this.buffer.indexOf(0)) >= 0; ) {
      const message = JSON.parse(this.buffer.subarray(0, end).toString('utf8'));
      this.buffer = this.buffer.subarray(end + 1);
      if (message.id !== undefined) {
        const waiter = this.pending.get(message.id);
        this.pending.delete(message.id);
        if (!waiter) continue;
        if (message.error) waiter.reject(new Error(`${waiter.method}: ${message.error.message}`));
        else waiter.resolve(message.result);
      } else {
        for (const listener of [...this.listeners]) listener(message);
      }
    }
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`${method}: no answer within ${commandTimeoutMs} ms`));
      }, commandTimeoutMs);
      const done = (f) => (v) => { clearTimeout(timer); f(v); };
      this.pending.set(id, { resolve: done(resolve), reject: done(reject), method });
      this.child.stdio[3].write(JSON.stringify(message) + '\0');
    });
  }

  // Resolves with the first event `method` of `sessionId` that arrives after the call.
  waitFor(method, sessionId, timeoutMs) {
    return new Promise((resolve, reject) => {
      const listener = (message) => {
        if (message.method !== method || message.sessionId !== sessionId) return;
        this.listeners.delete(listener);
        clearTimeout(timer);
        resolve(message.params);
      };
      const timer = setTimeout(() => {
        this.listeners.delete(listener);
        reject(new Error(`no ${method} within ${timeoutMs} ms`));
      }, timeoutMs);
      this.listeners.add(listener);
    });
  }
}

// The behaviour pages' server: the folder as static files, and the endpoints the pages ask,
// on two ports of 127.0.0.1 (another port is another origin). BehaviourReference_test.cpp
// serves the same in C++; platform/web/testdata/README.md lists them.
//   /origins.js         var SELF_ORIGIN = '...', OTHER_ORIGIN = '...';
//   /echo               any method: {method, path, headers (lower-case names), body} as JSON
//   /cookie?set=TEXT    answers Set-Cookie: TEXT (when given) and {cookie} it was sent
//   /pixel.gif[?ms=N]   a 1x1 GIF (after N ms, at most 5000)
//   /beacon             204
//   /recorded           what /echo, /pixel.gif and /beacon were asked since the page began:
//                       [{method, path, body, cookie}] as JSON
//   /slow?ms=N          answers "slow" after N ms (at most 5000)
//   /status?code=N      answers status N with the text "status N"
// Any answer but /origins.js takes ?cors=1 (Access-Control-Allow-Origin: the request's Origin,
// with Allow-Credentials) or ?cors=* (Access-Control-Allow-Origin: *); an OPTIONS request with
// either is a preflight allowing the method and headers asked. Nothing is cached.
const PIXEL_GIF = Buffer.from('R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==', 'base64');
const CONTENT_TYPES = { html: 'text/html', js: 'text/javascript', css: 'text/css', json: 'application/json',
  txt: 'text/plain', png: 'image/png', gif: 'image/gif', mp4: 'video/mp4', svg: 'image/svg+xml' };

async function behaviourServer(folder) {
  const recorded = [];
  const servers = [];
  const origins = [];
  const handle = (index) => (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      const url = new URL(req.url, origins[index]);
      const path = url.pathname;
      const headers = { 'Cache-Control': 'no-store' };
      const cors = url.searchParams.get('cors');
      if (cors === '*') headers['Access-Control-Allow-Origin'] = '*';
      if (cors === '1' && req.headers.origin) {
        headers['Access-Control-Allow-Origin'] = req.headers.origin;
        headers['Access-Control-Allow-Credentials'] = 'true';
      }
      const answer = (status, type, content) => {
        if (type) headers['Content-Type'] = type;
        res.writeHead(status, headers);
        res.end(content);
      };
      if (req.method === 'OPTIONS') {
        if (cors) {
          headers['Access-Control-Allow-Methods'] = req.headers['access-control-request-method'] || 'GET';
          if (req.headers['access-control-request-headers'])
            headers['Access-Control-Allow-Headers'] = req.headers['access-control-request-headers'];
        }
        return answer(204, null, '');
      }
      if (path === '/echo' || path === '/pixel.gif' || path === '/beacon')
        recorded.push({ method: req.method, path: path + url.search, body, cookie: req.headers.cookie || '' });
      if (path === '/origins.js')
        return answer(200, 'text/javascript', `var SELF_ORIGIN = '${origins[index]}', OTHER_ORIGIN = '${origins[1 - index]}';\n`);
      if (path === '/echo') {
        const lower = {};
        for (const [k, v] of Object.entries(req.headers)) lower[k.toLowerCase()] = v;
        return answer(200, 'application/json', JSON.stringify({ method: req.method, path: path + url.search, headers: lower, body }));
      }
      if (path === '/cookie') {
        if (url.searchParams.has('set')) headers['Set-Cookie'] = url.searchParams.get('set');
        return answer(200, 'application/json', JSON.stringify({ cookie: req.headers.cookie || '' }));
      }
      if (path === '/pixel.gif') {
        const ms = Math.min(5000, Math.max(0, +url.searchParams.get('ms') || 0));
        return setTimeout(() => answer(200, 'image/gif', PIXEL_GIF), ms);
      }
      if (path === '/beacon') return answer(204, null, '');
      if (path === '/recorded') return answer(200, 'application/json', JSON.stringify(recorded));
      if (path === '/slow') {
        const ms = Math.min(5000, Math.max(0, +url.searchParams.get('ms') || 0));
        return setTimeout(() => answer(200, 'text/plain', 'slow'), ms);
      }
      if (path === '/status') {
        const code = Math.min(599, Math.max(200, +url.searchParams.get('code') || 200));
        return answer(code, 'text/plain', `status ${code}`);
      }
      const file = resolve(folder, '.' + decodeURIComponent(path));
      if (!file.startsWith(folder + '/') || !existsSync(file))
        return answer(404, 'text/plain', 'missing');
      const type = CONTENT_TYPES[file.replace(/^.*\./, '')] || 'application/octet-stream';
      return answer(200, type, readFileSync(file));
    });
  };
  for (let i = 0; i < 2; i++) {
    const server = createServer(handle(i));
    await new Promise((done) => server.listen(0, '127.0.0.1', done));
    servers.push(server);
    origins.push(`http://127.0.0.1:${server.address().port}`);
  }
  return {
    url: (path) => origins[0] + path,
    reset: () => { recorded.length = 0; },
    close: () => { for (const s of servers) { s.closeAllConnections(); s.close(); } },
  };
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Loads one behaviour page in a tab of its own (a fresh history), gives it the taps, wheels and turns its
// <meta> elements ask for once it has loaded, waits for it to set window.__done and answers the
// text of its <pre id="out">.
async function runBehaviourPage(pipe, served, name) {
  const { targetId } = await pipe.send('Target.createTarget', { url: 'about:blank' });
  try {
    const { sessionId } = await pipe.send('Target.attachToTarget', { targetId, flatten: true });
    await pipe.send('Page.enable', {}, sessionId);
    await pipe.send('Emulation.setDeviceMetricsOverride', viewport, sessionId);
    await pipe.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 }, sessionId);
    return await runBehaviourPageIn(pipe, sessionId, served, name);
  } finally {
    await pipe.send('Target.closeTarget', { targetId }).catch(() => { /* already gone */ });
  }
}

async function runBehaviourPageIn(pipe, sessionId, served, name) {
  const evaluate = async (expression) => {
    const { result, exceptionDetails } = await pipe.send('Runtime.evaluate',
      { expression, returnByValue: true }, sessionId);
    if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
    return result.value;
  };
  served.reset();
  const loaded = pipe.waitFor('Page.loadEventFired', sessionId, pageTimeoutMs);
  loaded.catch(() => { /* reported where it is awaited */ });
  const nav = await pipe.send('Page.navigate', { url: served.url(`/${name}.html`) }, sessionId);
  if (nav.errorText) throw new Error(nav.errorText);
  await loaded;
  const metas = await evaluate(`(() => {
    const content = (n) => { const m = document.querySelector('meta[name="' + n + '"]'); return m ? m.content : ''; };
    return { tap: content('tap'), wheel: content('wheel'), turn: content('turn') };
  })()`);
  for (const point of metas.tap.split(/\s+/).filter(Boolean)) {
    const [x, y] = point.split(',').map(Number);
    await pipe.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] }, sessionId);
    await pipe.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] }, sessionId);
  }
  // A turn of the wheel at a point, by CSS px.
  for (const turn of metas.wheel.split(/\s+/).filter(Boolean)) {
    const [x, y, deltaX, deltaY] = turn.split(',').map(Number);
    await pipe.send('Input.dispatchMouseEvent', { type: 'mouseWheel', x, y, deltaX, deltaY }, sessionId);
  }
  let turned = false;
  if (metas.turn) {
    const [width, height] = metas.turn.split(',').map(Number);
    await pipe.send('Emulation.setDeviceMetricsOverride', { ...viewport, width, height }, sessionId);
    turned = true;
  }
  try {
    const deadline = Date.now() + pageTimeoutMs;
    for (;;) {
      // A page that navigates has no context for a moment: asked again.
      const done = await evaluate('window.__done === true').catch(() => false);
      if (done) break;
      if (Date.now() > deadline) throw new Error("the page did not set window.__done: " + await evaluate(`(document.getElementById("out") || {}).textContent`).catch(() => "?"));
      await sleep(50);
    }
    const text = await evaluate(`(document.getElementById('out') || {}).textContent || ''`);
    return text.replace(/\n*$/, '\n');
  } finally {
    if (turned) await pipe.send('Emulation.setDeviceMetricsOverride', viewport, sessionId);
  }
}

// Motion. A motion page names the moments it is captured at, in milliseconds after its load
// event, in <meta name="moments" content="0 250 500 1000">. The page runs on a clock of its own
// that stands still until the runner moves it: the clock is 0 from the document's start to its
// load, then steps through frames at 60 Hz (frame k at k * 1000 / 60 ms) up to each moment; at
// a moment the timers due by then have run, and the boxes and the picture are taken.
//
// DevTools' virtual time (Emulation.setVirtualTimePolicy) is not used: in this headless
// Chromium it holds performance.now() and the timers, but requestAnimationFrame and CSS
// transitions and animations run on the compositor's real frames (with virtual time paused for
// a second, 63 animation frames ran and a 1 s animation ended). So the page's clock is made
// here: the document timeline is stopped (Animation.setPlaybackRate 0) from before the page
// starts, and a script run before the page's own (motionClock below) answers performance.now()
// and Date.now() from the clock, queues setTimeout, setInterval and requestAnimationFrame and
// runs them as the clock moves, and at each frame sets every running animation's currentTime
// on by the frame's step times its playbackRate (a new one at 0: it starts at the frame that
// first sees it, as a browser starts it at the frame after the change; one played again after
// a pause goes on from the frame that sees it running). Paused and finished ones stay where
// they are. Between frames one real frame runs, in which the animation events go out.
// Moments are best made multiples of 50 ms (whole frames).
const motionClock = `(() => {
  const nativeRaf = window.requestAnimationFrame.bind(window);
  const nativeDateNow = Date.now.bind(Date);
  const nativeSetTimeout = window.setTimeout.bind(window);
  const wallStart = nativeDateNow();
  let now = 0, nextId = 1, frameIndex = 0;
  const timers = new Map();  // id -> {due, fn, args, every}
  let callbacks = new Map();  // animation frame callbacks of the next frame
  const seen = new WeakMap();  // animation -> {at: the clock when last seen, running}
  const call = (fn, args) => {
    try { typeof fn === 'function' ? fn(...args) : (0, eval)(String(fn)); }
    catch (e) { nativeSetTimeout(() => { throw e; }); }  // reported, as a browser does
  };
  performance.now = () => now;
  Date.now = () => wallStart + Math.floor(now);
  window.setTimeout = (fn, ms, ...args) => {
    const id = nextId++;
    timers.set(id, { due: now + Math.max(0, +ms || 0), fn, args, every: 0, order: id });
    return id;
  };
  window.setInterval = (fn, ms, ...args) => {
    const id = nextId++;
    const every = Math.max(1, +ms || 0);
    timers.set(id, { due: now + every, fn, args, every, order: id });
    return id;
  };
  window.clearTimeout = window.clearInterval = (id) => { timers.delete(id); };
  window.requestAnimationFrame = (fn) => { const id = nextId++; callbacks.set(id, fn); return id; };
  window.cancelAnimationFrame = (id) => { callbacks.delete(id); };
  // Runs the timers due by \`until\`, in order of their deadlines.
  const runTimers = (until) => {
    for (;;) {
      let first = null;
      for (const [id, t] of timers)
        if (t.due <= until + 1e-9 && (!first || t.due < first[1].due ||
            (t.due === first[1].due && t.order < first[1].order))) first = [id, t];
      if (!first) break;
      const [id, t] = first;
      now = Math.max(now, t.due);
      if (t.every) { t.due += t.every; t.order = nextId++; } else timers.delete(id);
      call(t.fn, t.args);
    }
    now = until;
  };
  const moveAnimations = () => {
    for (const a of document.getAnimations()) {
      const running = a.playState !== 'paused' && a.playState !== 'finished';
      if (!seen.has(a)) { seen.set(a, { at: now, running }); a.currentTime = 0; continue; }
      const last = seen.get(a);
      seen.set(a, { at: now, running });
      // One played again goes on from the frame that first sees it running.
      if (!running || !last.running) continue;
      a.currentTime = (a.currentTime || 0) + (now - last.at) * a.playbackRate;
    }
  };
  const frame = () => {
    frameIndex++;
    const time = frameIndex * 1000 / 60;
    runTimers(time);
    moveAnimations();
    const due = callbacks;
    callbacks = new Map();
    for (const fn of due.values()) call(fn, [time]);
  };
  const realFrame = () => new Promise((done) => nativeRaf(() => done()));
  // Moves the clock to \`moment\` ms: the frames on the way, then the timers due by then.
  window.__motionAdvance = async (moment) => {
    while ((frameIndex + 1) * 1000 / 60 <= moment + 1e-9) {
      frame();
      await realFrame();
    }
    runTimers(moment);
    await realFrame();
    await realFrame();
    return now;
  };
})()`;

// Loads a motion page in a tab of its own and writes its boxes and picture at each moment.
async function runMotionPage(pipe, page, name) {
  const { targetId } = await pipe.send('Target.createTarget', { url: 'about:blank' });
  try {
    const { sessionId } = await pipe.send('Target.attachToTarget', { targetId, flatten: true });
    const send = (method, params = {}) => pipe.send(method, params, sessionId);
    await send('Page.enable');
    await send('Emulation.setDeviceMetricsOverride', viewport);
    await send('Animation.enable');
    await send('Animation.setPlaybackRate', { playbackRate: 0 });
    await send('Page.addScriptToEvaluateOnNewDocument', { source: motionClock });
    const evaluate = async (expression) => {
      const { result, exceptionDetails } = await send('Runtime.evaluate',
        { expression, returnByValue: true, awaitPromise: true });
      if (exceptionDetails)
        throw new Error((exceptionDetails.exception?.description ?? exceptionDetails.text).split('\n')[0]);
      return result.value;
    };
    const loaded = pipe.waitFor('Page.loadEventFired', sessionId, pageTimeoutMs);
    loaded.catch(() => { /* reported where it is awaited */ });
    const nav = await send('Page.navigate', { url: pathToFileURL(page).href });
    if (nav.errorText) throw new Error(nav.errorText);
    await loaded;
    const moments = (await evaluate(`(document.querySelector('meta[name="moments"]') || {}).content || ''`))
      .trim().split(/\s+/).filter(Boolean).map(Number);
    if (moments.length === 0 || moments.some((m) => !Number.isInteger(m) || m < 0))
      throw new Error('the page needs <meta name="moments" content="MS ..."> (whole ms, rising)');
    for (const f of readdirSync(dirname(page)))
      if (f.startsWith(name + '.') && /^\.\d+\.(boxes\.json|png)$/.test(f.slice(name.length)))
        rmSync(join(dirname(page), f));
    let last = -1;
    for (const moment of moments) {
      if (moment <= last) throw new Error('the moments must rise');
      last = moment;
      await evaluate(`window.__motionAdvance(${moment})`);
      const value = await evaluate(readBoxes);
      if (value.viewport[0] !== viewport.width || value.viewport[1] !== viewport.height)
        throw new Error(`viewport ${value.viewport.join('x')}: ` +
          'the page needs <meta name="viewport" content="width=device-width, initial-scale=1">');
      writeFileSync(join(dirname(page), `${name}.${moment}.boxes.json`), formatBoxes(value));
      const shot = await send('Page.captureScreenshot', { format: 'png' });
      writeFileSync(join(dirname(page), `${name}.${moment}.png`), Buffer.from(shot.data, 'base64'));
    }
  } finally {
    await pipe.send('Target.closeTarget', { targetId }).catch(() => { /* already gone */ });
  }
}

// One element a line keeps the files short and their diffs readable.
function formatExpectation(result) {
  const lines = result.elements.map((e) => '    ' + JSON.stringify(e));
  return (
    '{\n' +
    `  "viewport": ${JSON.stringify(result.viewport)},\n` +
    `  "properties": ${JSON.stringify(result.properties)},\n` +
    '  "elements": [\n' +
    lines.join(',\n') +
    '\n  ]\n}\n'
  );
}

async function main() {
  const pages = args.length > 0
    ? args.map((p) => resolve(p))
    : readdirSync(folder).filter((f) => f.endsWith('.html')).sort().map((f) => join(folder, f));
  if (pages.length === 0) throw new Error(`no pages in ${folder}`);
  if (args.length === 0) {
    // A page that is gone takes its expectation with it.
    for (const f of readdirSync(folder)) {
      const page = motionMode ? f.replace(/\.\d+\.(boxes\.json|png)$/, '.html')
        : f.replace(/\.(expected|boxes)\.json$|\.expected\.txt$/, '.html');
      if (page === f || pages.includes(join(folder, page))) continue;
      rmSync(join(folder, f));
      // The page's picture goes too (the pictures pages show live in pictures/).
      const shot = join(folder, page.replace(/\.html$/, '.png'));
      if (layoutMode && existsSync(shot)) rmSync(shot);
    }
  }

  const served = behaviourMode ? await behaviourServer(folder) : null;
  const profile = mkdtempSync(join(tmpdir(), 'web-reference-'));
  // A browser of the phone's language (the web view's navigator.language): Han text without a
  // lang attribute falls back to the simplified Chinese face, as it does in the web view.
  const child = spawn(browser, [
    '--lang=zh-CN', '--headless', '--no-sandbox', '--remote-debugging-pipe', `--user-data-dir=${profile}`,
    '--no-first-run', '--no-default-browser-check', '--disable-gpu', '--disable-extensions',
    '--disable-sync', '--disable-background-networking', '--mute-audio', '--hide-scrollbars',
    '--force-color-profile=srgb', '--allow-file-access-from-files', 'about:blank',
  ], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'],
    env: { ...process.env, LANG: 'zh_CN.UTF-8', LANGUAGE: 'zh_CN' },
  });
  let stderr = '';
  child.stdio[2].on('data', (d) => { stderr = (stderr + d).slice(-4000); });
  const pipe = new DevToolsPipe(child);
  let failed = 0;
  try {
    const { targetId } = await pipe.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await pipe.send('Target.attachToTarget', { targetId, flatten: true });
    await pipe.send('Page.enable', {}, sessionId);
    await pipe.send('Emulation.setDeviceMetricsOverride', viewport, sessionId);
    for (const page of pages) {
      const name = basename(page, '.html');
      try {
        if (motionMode) {
          await runMotionPage(pipe, page, name);
          continue;
        }
        if (behaviourMode) {
          const printed = await runBehaviourPage(pipe, served, name);
          writeFileSync(join(dirname(page), `${name}.expected.txt`), printed);
          continue;
        }
        const loaded = pipe.waitFor('Page.loadEventFired', sessionId, pageTimeoutMs);
        loaded.catch(() => { /* reported where it is awaited */ });
        const nav = await pipe.send('Page.navigate', { url: pathToFileURL(page).href }, sessionId);
        if (nav.errorText) throw new Error(nav.errorText);
        await loaded;
        const { result, exceptionDetails } = await pipe.send('Runtime.evaluate',
          { expression: layoutMode ? readBoxes : readComputedStyles, returnByValue: true }, sessionId);
        if (exceptionDetails) {
          const text = exceptionDetails.exception?.description ?? exceptionDetails.text;
          throw new Error(text.split('\n')[0]);
        }
        const value = result.value;
        if (value.viewport[0] !== viewport.width || value.viewport[1] !== viewport.height)
          throw new Error(`viewport ${value.viewport.join('x')}: ` +
            'the page needs <meta name="viewport" content="width=device-width, initial-scale=1">');
        if (layoutMode) {
          writeFileSync(join(dirname(page), `${name}.boxes.json`), formatBoxes(value));
          const shot = await pipe.send('Page.captureScreenshot', { format: 'png' }, sessionId);
          writeFileSync(join(dirname(page), `${name}.png`), Buffer.from(shot.data, 'base64'));
          continue;
        }
        if (value.elements.length === 0) throw new Error('no element with an id');
        writeFileSync(join(dirname(page), `${name}.expected.json`), formatExpectation(value));
      } catch (e) {
        failed++;
        console.error(`web-reference: ${name}: ${e.message}`);
      }
    }
    console.log(`web-reference: ${pages.length - failed} of ${pages.length} pages written`);
  } catch (e) {
    console.error(`web-reference: ${e.message}\n${stderr}`);
    failed++;
  } finally {
    const exited = new Promise((done) => {
      if (child.exitCode !== null || child.signalCode !== null) done();
      else child.once('exit', done);
    });
    pipe.send('Browser.close').catch(() => { /* already gone */ });
    if (served) served.close();
    const killer = setTimeout(() => child.kill('SIGKILL'), 5000);
    await exited;
    clearTimeout(killer);
    rmSync(profile, { recursive: true, force: true });
  }
  process.exit(failed ? 1 : 0);
}

main();
