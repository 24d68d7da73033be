// The page itself in headless Chromium, served from 127.0.0.1 by a small static
// server of this test's own: the window built from the layout table, each control
// by its object name, at its first state; and, in a browser without Web Serial, the
// notice of what works and nothing else.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { execFile } = require('node:child_process');

const buildDir = process.argv[2];
const pageDir = path.join(buildDir, 'page');
const createQuorvelLoader = require(path.join(pageDir, 'quorvel-loader.js'));
const Types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };

// Serves the page's folder (and nothing above it) on 127.0.0.1; resolves to its URL.
function servePage() {
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, 'http://127.0.0.1').pathname.replace(/^\/$/, '/index.html');
    const file = path.join(pageDir, path.normalize(name));
    if (!file.startsWith(pageDir + path.sep) || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': Types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => server.close(),
  })));
}

// The page's DOM once its scripts have run, in headless Chromium with `flags`.
async function pageDom(flags = []) {
  const server = await servePage();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-web-chromium-'));
  try {
    return await new Promise((resolve, reject) => {
      execFile('chromium', ['--headless', '--no-sandbox', '--disable-gpu', `--user-data-dir=${profile}`,
                            '--virtual-time-budget=10000', ...flags, '--dump-dom', server.url],
               { timeout: 90000, maxBuffer: 1 << 24 }, (error, stdout) => (error ? reject(error) : resolve(stdout)));
    });
  } finally {
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

// The element with this id: its tag and attributes, as the dumped DOM writes them.
function elementById(dom, id) {
  const match = dom.match(new RegExp(`<(\\w+)([^>]*\\sid="${id}"[^>]*)>`));
  return match ? { tag: match[1], attributes: match[2] } : null;
}

const cases = [
  ['the page from 127.0.0.1 builds every control of the window by its object name, at its first state', async () => {
    const wasmBinary = fs.readFileSync(path.join(pageDir, 'quorvel-loader.wasm'));
    const module = await createQuorvelLoader({ wasmBinary, print: () => {}, printErr: () => {} });
    const layout = JSON.parse(module.UTF8ToString(module.ccall('pageLayout', 'number', [], [])));
    const dom = await pageDom();
    assert.match(dom, /<body[^>]*data-ready="true"/, 'the page finished starting');
    assert.match(dom, /<title>Quorvel Firmware Loader<\/title>/);
    assert.equal(layout.controls.length, 13);
    for (const control of layout.controls) {
      const element = elementById(dom, control.name);
      assert.ok(element, `no element ${control.name}`);
      assert.equal(/\sdisabled=""/.test(element.attributes), !control.enabled, `${control.name} enabled state`);
      assert.equal(/\shidden=""/.test(element.attributes), !control.visible, `${control.name} visibility`);
    }
    // The captions, their accelerators underlined.
    assert.match(dom, /id="btPGMLoad"[^>]*><u>U<\/u>pdate<\/button>/);
    assert.match(dom, /id="btVersion"[^>]*>HC\. <u>V<\/u>ersion<\/button>/);
    assert.match(dom, /id="Label3"[^>]*><span[^>]*>Ver\. \d+\.\d+<\/span><\/div>/);
    assert.ok(elementById(dom, 'btRequestPort'), 'the button that asks for another port');
    assert.equal(elementById(dom, 'noWebSerial').attributes.includes('hidden'), true);
  }],

  ['without Web Serial the page says which browsers work, and loads nothing else', async () => {
    const dom = await pageDom(['--disable-blink-features=Serial']);
    const notice = dom.match(/<p id="noWebSerial">([^<]*)<\/p>/);
    assert.ok(notice, 'the notice is shown');
    assert.match(notice[1], /a desktop Chromium-based browser: Chrome, Edge, Opera, Chromium, over https or from 127\.0\.0\.1/);
    assert.equal(elementById(dom, 'ePGMFileName'), null, 'no control is built');
    assert.doesNotMatch(dom, /quorvel-loader\.js/, 'the loader is not loaded');
  }],
];

module.exports = { cases };
