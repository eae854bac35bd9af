// Asks headless Chromium for the computed styles of the reference pages in
// platform/web/testdata/style and writes each page's NAME.expected.json beside it.
// Run through scripts/web-reference, which installs Chromium first.
//   node scripts/web-reference.mjs [PAGE.html ...]    (no pages: every page of the folder)
//
// Chromium is driven over the DevTools protocol on a pipe (--remote-debugging-pipe: fd 3 carries
// our commands, fd 4 its answers, each message a JSON text ended by a NUL byte), so nothing but
// node and the browser is needed. One tab loads the pages one after another at a 320 x 568
// viewport, device scale factor 2, mobile; after the load event the page's own script below
// reads getComputedStyle for every element with an id.
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const folder = join(root, 'platform/web/testdata/style');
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
  const pages = process.argv.length > 2
    ? process.argv.slice(2).map((p) => resolve(p))
    : readdirSync(folder).filter((f) => f.endsWith('.html')).sort().map((f) => join(folder, f));
  if (pages.length === 0) throw new Error(`no pages in ${folder}`);
  if (process.argv.length <= 2) {
    // A page that is gone takes its expectation with it.
    for (const f of readdirSync(folder)) {
      const page = f.replace(/\.expected\.json$/, '.html');
      if (page !== f && !pages.includes(join(folder, page))) rmSync(join(folder, f));
    }
  }

  const profile = mkdtempSync(join(tmpdir(), 'web-reference-'));
  const child = spawn(browser, [
    '--headless', '--no-sandbox', '--remote-debugging-pipe', `--user-data-dir=${profile}`,
    '--no-first-run', '--no-default-browser-check', '--disable-gpu', '--disable-extensions',
    '--disable-sync', '--disable-background-networking', '--mute-audio', '--hide-scrollbars',
    '--force-color-profile=srgb', '--allow-file-access-from-files', 'about:blank',
  ], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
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
        const loaded = pipe.waitFor('Page.loadEventFired', sessionId, pageTimeoutMs);
        loaded.catch(() => { /* reported where it is awaited */ });
        const nav = await pipe.send('Page.navigate', { url: pathToFileURL(page).href }, sessionId);
        if (nav.errorText) throw new Error(nav.errorText);
        await loaded;
        const { result, exceptionDetails } = await pipe.send('Runtime.evaluate',
          { expression: readComputedStyles, returnByValue: true }, sessionId);
        if (exceptionDetails) {
          const text = exceptionDetails.exception?.description ?? exceptionDetails.text;
          throw new Error(text.split('\n')[0]);
        }
        const value = result.value;
        if (value.viewport[0] !== viewport.width || value.viewport[1] !== viewport.height)
          throw new Error(`viewport ${value.viewport.join('x')}: ` +
            'the page needs <meta name="viewport" content="width=device-width, initial-scale=1">');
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
    const killer = setTimeout(() => child.kill('SIGKILL'), 5000);
    await exited;
    clearTimeout(killer);
    rmSync(profile, { recursive: true, force: true });
  }
  process.exit(failed ? 1 : 0);
}

main();
