// The page's module under node, whole: the window logic over the page's view (a
// model of it: model-page.js), the core, the browser's serial device and its record
// in local storage, against the simulated hand control behind a pseudo-terminal
// (pty-port.js). QUORVEL_SIM and QUORVEL_MKIMAGE name the simulator and the image
// generator (run-web-tests.sh builds them).
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const { FakeSerial } = require('./fake-serial');
const { PtyPort } = require('./pty-port');
const { ModelPage, MemoryStorage } = require('./model-page');

const buildDir = process.argv[2];
const simulator = process.env.QUORVEL_SIM;
const mkimage = process.env.QUORVEL_MKIMAGE;
const createQuorvelLoader = require(path.join(buildDir, 'page', 'quorvel-loader.js'));
const wasmBinary = fs.readFileSync(path.join(buildDir, 'page', 'quorvel-loader.wasm'));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-web-'));

const Outcome = { Done: 1, ImageRefused: 3, HCFailed: 4 };
const Lime = 2;
const RecordPrefix = 'quorvel-unfinished/';

function image(name, ...options) {
  const file = path.join(work, name);
  if (!fs.existsSync(file)) execFileSync(mkimage, [...options, file]);
  return [name, fs.readFileSync(file)];
}

// The simulator on a pty of this test's own, at `baud`; resolves once it answers.
function startSimulator(name, baud, ...options) {
  const link = path.join(work, `${name}.hc`);
  const dump = path.join(work, `${name}.flash`);
  const sim = spawn(simulator, ['--link', link, '--baud', String(baud), '--hardware', '3.02', '--firmware', '4.12',
                                '--database', '2.07', '--dump', dump, ...options], { stdio: ['ignore', 'pipe', 'pipe'] });
  let said = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the simulator did not start: ${said}`)), 10000);
    sim.stdout.on('data', (data) => {
      said += data;
      if (said.includes('ready')) {
        clearTimeout(timer);
        resolve({
          link,
          // Stops it; its flash, as it dumps it on the way out.
          stop: () => new Promise((done) => {
            sim.on('exit', () => done(fs.readFileSync(dump)));
            sim.kill('SIGTERM');
          }),
        });
      }
    });
    sim.stderr.on('data', (data) => { said += data; });
    sim.on('exit', (code) => reject(new Error(`the simulator ended (${code}): ${said}`)));
  });
}

// The page with the simulator's port granted, behind a silent port granted before it.
async function openPage(sim) {
  globalThis.localStorage = globalThis.localStorage || new MemoryStorage();
  const serial = new FakeSerial();
  const silent = serial.addPort({ usbVendorId: 0x067b, usbProductId: 0x2303 });
  const hc = new PtyPort(sim.link, { usbVendorId: 0x0403, usbProductId: 0x6001 });
  serial.granted.push(hc);
  const module = await createQuorvelLoader({ serial, wasmBinary, print: () => {}, printErr: () => {} });
  const page = new ModelPage(JSON.parse(module.UTF8ToString(module.ccall('pageLayout', 'number', [], []))));
  page.module = module;
  module.page = page;
  module.FS.mkdir('/images');
  module.FS.chdir('/images');
  module._pageStart();
  const names = await module.serialLink.refresh();
  page.controls.cbPort.text = names[0];
  const click = (handler) => module.ccall(handler, null, [], [], { async: true });
  return {
    module, page, silent, hc, names, click,
    outcome: () => module._pageLastOutcome(),
    records: () => [...localStorage.items.keys()].filter((key) => key.startsWith(RecordPrefix)),
    choose: async (file) => { page.nextFile = file; await click('pageChooseImageClicked'); },
    close: () => hc.destroy(),
  };
}

// Runs `body` with the simulator started, and always stops it; its flash, as it dumped it.
async function withSimulator(name, baud, options, body) {
  const sim = await startSimulator(name, baud, ...options);
  try {
    await body(sim);
  } finally {
    sim.flash = await sim.stop();
  }
  return sim.flash;
}

function assertFlashHolds(flash, bytes) {
  assert.equal(flash.length, bytes.length);
  assert.ok(flash.subarray(0x8000).equals(bytes.subarray(0x8000)), 'the flash holds the image from 0x8000 on');
  assert.deepEqual([flash[0x4c], flash[0x4d]], [0, 0], 'the closing word is written');
}

// Runs `body` with a page over the simulator `sim`, and always lets the page's port go.
async function withPage(sim, body) {
  const t = await openPage(sim);
  try {
    await body(t);
  } finally {
    t.close();
  }
}

const cases = [
  ['HC. Version: auto-detect tries each granted port at the four rates and reports the HC', async () => {
    await withSimulator('version', 38400, [], (sim) => withPage(sim, async (t) => {
      await t.click('pageVersionClicked');
      assert.deepEqual(t.page.errors, []);
      assert.equal(t.page.controls.lbPrompt.text, 'Hardware:3.02   Firmware:4.12   Database:2.07');
      assert.equal(t.page.controls.cbPort.text, 'Web Serial 2 (0403:6001)');
      assert.equal(t.page.controls.cbAutoSelectCOMPort.checked, false);
      assert.deepEqual(t.silent.opens.map((o) => o.baudRate), [115200, 9600, 38400, 57600]);
      assert.deepEqual(t.hc.opens.map((o) => o.baudRate).slice(0, 3), [115200, 9600, 38400]);
    }));
  }],

  ['HC. Version with no HC at any rate: the error, and the port box back at the first granted port', async () => {
    // The simulator sends only the start of its identity: no HC answers in full.
    await withSimulator('nohc', 38400, ['--short-reply', '3'], (sim) => withPage(sim, async (t) => {
      await t.click('pageVersionClicked');
      assert.equal(t.page.errors.length, 1);
      assert.equal(t.page.controls.cbPort.text, 'Web Serial 1 (067b:2303)');
      assert.equal(t.page.controls.cbAutoSelectCOMPort.checked, true);
    }));
  }],

  ['a whole update: the flash holds the image, "Update Complete." in lime, the page kept running', async () => {
    const file = image('whole.QVF', '--seed', '5');
    const flash = await withSimulator('whole', 115200, [], (sim) => withPage(sim, async (t) => {
      // What the page's beforeunload asks while the update runs: the module is called
      // while the update is paused at a wait.
      const busySeen = new Set();
      const ticker = setInterval(() => busySeen.add(t.module._pageBusy()), 50);
      try {
        // A name as a user's file may have: blanks and letters beyond ASCII.
        await t.choose(['Fernrohr Ü 3.02 Ω.QVF', file[1]]);
        assert.equal(t.page.controls.ePGMFileName.text, 'Fernrohr Ü 3.02 Ω.QVF');
        assert.equal(t.page.controls.btPGMLoad.enabled, true);
        await t.click('pageUpdateClicked');
      } finally {
        clearInterval(ticker);
      }
      assert.deepEqual(t.page.errors, []);
      assert.equal(t.outcome(), Outcome.Done);
      assert.equal(t.page.controls.lbPrompt.text, 'Update Complete.');
      assert.equal(t.page.promptColour, Lime);
      assert.ok(t.page.prompts.some((text) => /^\d+\.\d\d%$/.test(text)),
                `a percentage was shown: ${t.page.prompts.slice(0, 8)}`);
      // The tool's plan line and its progress line with the time left, under the window.
      assert.match(t.page.planLine, new RegExp('^HC on Web Serial 2 \\(0403:6001\\) at 115200 baud: hardware 3\\.02, ' +
        'firmware 4\\.12, database 2\\.07\\. Image Fernrohr Ü 3\\.02 Ω\\.QVF: hardware 3, database \\d+\\.\\d\\d: ' +
        'program and database \\(always, unless "Enforce database update" is cleared\\)\\.$'));
      assert.ok(t.page.progressLines.some((line) => /^ *\d+ %  [\d,]+ of [\d,]+ bytes  \d+:\d\d  .* \d+:\d\d left$/.test(line)),
                `a progress line with the time left: ${t.page.progressLines.slice(-3)}`);
      assert.match(t.page.progressLines.at(-1), /^100 %  /);
      assert.deepEqual([...busySeen], [1], 'timers ran during the update, and the page was busy all along');
      assert.equal(t.module._pageBusy(), 0, 'closing the tab now asks nothing');
      assert.deepEqual(t.records(), [], 'a finished update leaves no record');
      assert.equal(t.page.controls.btPGMLoad.enabled, true, 'the controls are unlocked again');
    }));
    assertFlashHolds(flash, file[1]);
  }],

  ['a HC that fails mid-update: the error box, the record kept; the retry finishes; the page reopened rewrites the database', async () => {
    localStorage.items.clear();
    const file = image('retry.QVF', '--seed', '9');
    const flash = await withSimulator('retry', 115200, ['--fault', 'C@D40'], async (sim) => {
      await withPage(sim, async (t) => {
        await t.choose(file);
        t.page.controls.cbUpdateDB.checked = false;
        await t.click('pageUpdateClicked');
        assert.equal(t.outcome(), Outcome.HCFailed);
        assert.equal(t.page.errors.length, 1);
        assert.notEqual(t.page.controls.lbPrompt.text, 'Update Complete.');
        assert.deepEqual(t.records(), [`${RecordPrefix}3.02/Web Serial 2 (0403:6001)`]);
        assert.equal(t.page.controls.cbUpdateDB.checked, true, 'the retry rewrites the database');
        await t.click('pageUpdateClicked');
        assert.equal(t.page.errors.length, 1, `no second error: ${t.page.errors}`);
        assert.equal(t.outcome(), Outcome.Done);
        // The failed update's entry stays, marked: nothing tells that this HC is the
        // one that failed, so the next update of this hardware rewrites the database too.
        const [key] = t.records();
        assert.equal(key, `${RecordPrefix}3.02/Web Serial 2 (0403:6001)`);
        assert.match(localStorage.getItem(key),
                     /^hardware: 3\.02\nport: Web Serial 2 \(0403:6001\)\nbegan: .* UTC\nfinished since: .* UTC\n$/);
      });
      // The page opened again in this browser: its record forces the database.
      await withPage(sim, async (again) => {
        await again.choose(file);
        again.page.controls.cbUpdateDB.checked = false;
        await again.click('pageUpdateClicked');
        assert.equal(again.outcome(), Outcome.Done);
        assert.deepEqual(again.page.errors, []);
        assert.equal(again.page.controls.cbUpdateDB.checked, true, 'the record made this update rewrite the database');
      });
    });
    assertFlashHolds(flash, file[1]);
  }],

  ['an image of another hardware is refused, and nothing is recorded or written', async () => {
    localStorage.items.clear();
    const file = image('other.QVF', '--hardware', '5');
    const flash = await withSimulator('other', 115200, [], (sim) => withPage(sim, async (t) => {
      await t.choose(file);
      await t.click('pageUpdateClicked');
      assert.equal(t.outcome(), Outcome.ImageRefused);
      assert.equal(t.page.errors.length, 1);
      assert.deepEqual(t.records(), []);
    }));
    const erased = Buffer.alloc(flash.length, 0xff);
    assert.ok(flash.subarray(0x8000).equals(erased.subarray(0x8000)), 'the flash beyond the boot code is untouched');
  }],
];

module.exports = { cases };
