// Asks headless Chromium for the computed styles of the reference pages in
// platform/web/testdata/style and writes each page's NAME.expected.json beside it; with
// --layout, for the pages of platform/web/testdata/layout, every element's box (NAME.boxes.json)
// and the page's picture (NAME.png, 640 x 1136); with --behaviour, for the pages of
// platform/web/testdata/behaviour, what each page printed (NAME.expected.txt), the folder served
// over loopback HTTP with the endpoints the pages ask (behaviourServer below).
// Run through scripts/web-reference, which installs Chromium first.
//   node scripts/web-reference.mjs [--layout | --behaviour] [PAGE.html ...]    (no pages: every page)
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
const layoutMode = args[0] === '--layout';
const behaviourMode = args[0] === '--behaviour';
if (layoutMode || behaviourMode) args.shift();
const folder = join(root, layoutMode ? 'platform/web/testdata/layout'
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

// Loads one behaviour page in a tab of its own (a fresh history), gives it the taps and turns its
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
    return { tap: content('tap'), turn: content('turn') };
  })()`);
  for (const point of metas.tap.split(/\s+/).filter(Boolean)) {
    const [x, y] = point.split(',').map(Number);
    await pipe.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] }, sessionId);
    await pipe.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] }, sessionId);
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
      const page = f.replace(/\.(expected|boxes)\.json$|\.expected\.txt$/, '.html');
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
