// Drives the web page in headless Chromium inside the test guest: serves the page on
// 127.0.0.1 (a secure context, so the page has Web Serial), starts Chromium with the
// guest's policy that grants that origin every port, and runs the boot's cases.
//
//   node drive.mjs CONFIG.json
//
// The page is found by the element ids that are the window's object names (btVersion,
// btPGMLoad, ePGMFileName ...). What the page says is read from the page's text and
// from any dialog it opens (accepted and kept). Each check prints "PASS: ..." or
// "FAIL: ..." (the host counts these lines and adds its own checks of the simulator's
// flash and record); figures go to OUT/figures.txt and screenshots to OUT/*.png.
import { execFile } from 'node:child_process';
import { appendFileSync, readFileSync, writeFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { launch } from './cdp.mjs';
import { serveFolders } from './serve.mjs';

const config = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const out = config.outDir;
const origin = `http://127.0.0.1:${config.httpPort}`;
// A host name that is not the machine's own: the same server, but the page comes
// from an origin that is no secure context, as from another host over plain http.
const plainHost = 'quorvel-plain.test';
const plainOrigin = `http://${plainHost}:${config.httpPort}`;

const Text = {
    complete: 'Update Complete.',
    failed: 'Firmware update failed. Cycle power to Quorvel and try again!',
    noHC: 'Can not connect to a Quorvel hand control.',
    versions: /Hardware:\s*3\.02\s+Firmware:\s*4\.12\s+Database:\s*2\.0[78]/,
    wrongHardware: 'Version 4.xx firmware does not work on version 3.xx hardware.',
};

function check(name, ok, detail = '') {
    const line = `${ok ? 'PASS' : 'FAIL'}: ${name}`;
    console.log(line);
    if (!ok && detail)
        console.log(String(detail).replace(/^/gm, '    '));
    appendFileSync(`${out}/checks.txt`, line + '\n');
}
function figure(line) {
    console.log(`-- ${line}`);
    appendFileSync(`${out}/figures.txt`, line + '\n');
}

// ---- The page ----------------------------------------------------------------------
const dialogs = [];
const pageErrors = [];
async function openPage(browser, url) {
    const page = await browser.newPage();
    await page.setViewport({ width: 640, height: 400 });
    page.on('dialog', async (dialog) => {
        dialogs.push(dialog.message());
        await dialog.accept().catch(() => {});
    });
    page.on('console', (message) => appendFileSync(`${out}/console.txt`, `${message.type()}: ${message.text()}\n`));
    page.on('pageerror', (error) => {
        pageErrors.push(error.message);
        appendFileSync(`${out}/console.txt`, `pageerror: ${error.message}\n`);
    });
    await page.goto(url, { waitUntil: 'load', timeout: 120000 });
    return page;
}

// Everything the page shows: its text (form controls' values too) and its dialogs.
async function shown(page) {
    const text = await page.evaluate(() => {
        const values = [...document.querySelectorAll('input, select, textarea')].map((e) => e.value);
        return document.body.innerText + '\n' + values.join('\n');
    });
    return text + '\n' + dialogs.join('\n');
}
const matches = (text, wanted) => (wanted instanceof RegExp ? wanted.test(text) : text.includes(wanted));

// Waits until the page shows one of the texts; the index of the one shown, or -1 at
// the time limit. The wait reads the page four times a second: each read is work for
// the guest's two CPUs, and a quarter of a second is the benchmark's resolution.
async function waitShown(page, wanted, seconds) {
    const deadline = performance.now() + seconds * 1000;
    for (;;) {
        const text = await shown(page);
        const index = wanted.findIndex((w) => matches(text, w));
        if (index >= 0 || performance.now() > deadline)
            return { index, text };
        await new Promise((resolve) => setTimeout(resolve, 250));
    }
}

// As a user does: Browse, then the file in the browser's open dialog.
async function chooseImage(page, path) {
    const [chooser] = await Promise.all([page.waitForFileChooser({ timeout: 60000 }), page.click('#btSelectPGMFile')]);
    await chooser.accept([path]);
    await page.waitForFunction((name) => document.getElementById('ePGMFileName').value.endsWith(name), { timeout: 60000 },
        path.split('/').pop());
}

// The page's error box (a modal dialog element) closed with its OK, as a user would:
// the page waits for that before it takes another click.
async function dismissErrorBox(page) {
    if (await page.$('dialog[open] button'))
        await page.click('dialog[open] button');
}

async function enabled(page, id) {
    return page.$eval(`#${id}`, (e) => !e.disabled).catch(() => false);
}

async function screenshot(page, name) {
    const path = `${out}/${name}.png`;
    await page.screenshot({ path });
    figure(`screenshot ${name}: ${config.hostOutDir}/${name}.png`);
}

// One update from the page: the image chosen, Update clicked, the end awaited. The
// seconds from the click to the end shown, and what was shown.
async function update(page, image, { shots = '', seconds = 600 } = {}) {
    dialogs.length = 0;
    await chooseImage(page, image);
    if (shots)
        await screenshot(page, `${shots}-before`);
    const started = performance.now();
    await page.click('#btPGMLoad');
    let result;
    if (shots) {
        // Mid-update: once the page shows a percentage of 1 or more.
        const during = await waitShown(page, [/(^|[^\d.])[1-9]\d*(\.\d+)?\s*%/m, Text.complete, Text.failed, Text.noHC],
            seconds);
        await screenshot(page, `${shots}-during`);
        if (during.index === 0)
            check('while the update runs, no other port can be asked for (Add port... is disabled)',
                !(await enabled(page, 'btRequestPort')));
        else
            result = during;
    }
    result ??= await waitShown(page, [Text.complete, Text.failed, Text.wrongHardware, Text.noHC], seconds);
    const elapsed = (performance.now() - started) / 1000;
    if (shots)
        await screenshot(page, `${shots}-after`);
    await dismissErrorBox(page);
    return { ...result, elapsed };
}

// ---- The native tool, for the benchmark --------------------------------------------
function runTool(args) {
    return new Promise((resolve) => {
        const started = performance.now();
        execFile(config.cli, args, { timeout: 900000 }, (error, stdout, stderr) => {
            resolve({ status: error ? (error.code ?? 1) : 0, stdout, stderr, elapsed: (performance.now() - started) / 1000 });
        });
    });
}

// ---- The cases ---------------------------------------------------------------------
async function probeCase(browser) {
    // The harness alone, before any page of the project's: the granted ports as
    // getPorts() lists them, and the HC's reply to an identify on the one port the
    // probe opens.
    const page = await openPage(browser, `${origin}/probe/?baud=${config.baud}`);
    await page.waitForFunction(() => document.body.dataset.done === '1', { timeout: 60000 }).catch(() => {});
    const result = await page.evaluate(() => document.getElementById('result').textContent);
    writeFileSync(`${out}/probe.txt`, result + '\n');
    check('the harness: getPorts() lists the guest\'s UART and the HC answers an identify over it',
        /^reply 00 02 03 0c 04 0[78] 02$/m.test(result), result);
    await page.close();
}

async function versionCase(page) {
    dialogs.length = 0;
    await page.click('#btVersion');
    const seen = await waitShown(page, [Text.versions, Text.noHC], 90);
    check("'HC. Version' shows the simulator's versions (3.02, 4.12, 2.07)", seen.index === 0, seen.text);
    await dismissErrorBox(page);
    // The HC's port stays in the box, locked until the user changes it, and shown whole
    // (the box beside the list's button, sized for "COM1" on the desktop, cut it off).
    const box = await page.$eval('#cbPort', (e) => ({ value: e.value, disabled: e.disabled, text: e.scrollWidth,
                                                      room: e.clientWidth }));
    check(`after the search the port box shows the HC's port (${box.value}) whole, and locked`,
        /^Web Serial \d/.test(box.value) && box.text <= box.room && box.disabled, JSON.stringify(box));
}

async function wrongHardwareCase(page) {
    const seen = await update(page, config.images.wrongHardware, { seconds: 120 });
    check('an image of hardware 4 is refused on a 3.02 HC, with the hardware message', seen.index === 2, seen.text);
    check('the refused image claims no success and no failed update', !seen.text.includes(Text.complete) &&
        !seen.text.includes(Text.failed), seen.text);
    await markRecord();
}

// A byte that is no command ("z"), sent to the HC straight from the guest: the
// simulator records it as "unknown 7A", so the host can tell what the HC took before
// this point from what came after.
function markRecord() {
    return new Promise((resolve) => {
        execFile('sh', ['-c', `stty -F ${config.nativePort} ${config.baud} raw -echo -opost cs8 -parenb -ixon -ixoff ` +
            `&& printf z >${config.nativePort}`], (error) => {
            check('the record marked after the refused image', !error, error?.message);
            resolve();
        });
    });
}

async function wholeUpdateCase(page) {
    const seen = await update(page, config.images.good, { shots: 'update' });
    check(`a whole update shows '${Text.complete}'`, seen.index === 0, seen.text);
    figure(`page update: ${seen.elapsed.toFixed(1)} s`);
    check('the buttons are enabled again after the update', await enabled(page, 'btPGMLoad') &&
        await enabled(page, 'btVersion'));
}

async function stallCase(page) {
    const stalled = await update(page, config.images.good, { shots: 'stall', seconds: 300 });
    check(`the HC stalling mid-update shows '${Text.failed}'`, stalled.index === 1, stalled.text);
    check('the stalled update claims no success', !stalled.text.includes(Text.complete), stalled.text);
    figure(`page stalled update: ${stalled.elapsed.toFixed(1)} s to the failure message`);
    const retry = await update(page, config.images.good);
    check(`the retry after the stall shows '${Text.complete}'`, retry.index === 0, retry.text);
    figure(`page retry: ${retry.elapsed.toFixed(1)} s`);
}

async function noSerialCase(browser) {
    pageErrors.length = 0;
    const page = await openPage(browser, `${plainOrigin}/`);
    const serial = await page.evaluate(() => 'serial' in navigator);
    const text = await shown(page);
    writeFileSync(`${out}/no-serial.txt`, text);
    check('the page from a non-secure origin runs without Web Serial', !serial);
    check('without Web Serial the page says it cannot reach serial ports here and names the browsers that can',
        /serial ports/i.test(text) && /Chrome/.test(text) && /127\.0\.0\.1/.test(text), text);
    check('without Web Serial the window is not shown', await page.$eval('#btPGMLoad', (e) => !e.checkVisibility())
        .catch(() => true));
    // Nothing else happens: nothing in the page fails on the missing navigator.serial,
    // and where the page still shows its buttons, they start nothing.
    for (const id of ['btVersion', 'btPGMLoad']) {
        if (!(await page.$eval(`#${id}`, (e) => e.checkVisibility()).catch(() => false)))
            continue;
        await page.click(`#${id}`);
        await new Promise((resolve) => setTimeout(resolve, 2000));
        const after = await shown(page);
        check(`without Web Serial ${id} starts nothing`, ![Text.complete, Text.failed, 'Trying to connect']
            .some((t) => after.includes(t)), after);
    }
    check('without Web Serial the page throws no error', pageErrors.length === 0, pageErrors.join('\n'));
    await screenshot(page, 'no-web-serial');
    await page.close();
}

async function benchCase(page) {
    const native = await runTool(['update', config.images.good, '--port', config.nativePort]);
    check('the native tool\'s update in the guest succeeded', native.status === 0 &&
        native.stdout.includes(Text.complete), native.stdout + native.stderr);
    // The benchmark times the update, not the search: "HC. Version" with auto-detect
    // on finds the HC, and the page then names its port in the box with auto-detect
    // off, as after a user's first search.
    await versionCase(page);
    const port = await page.$eval('#cbPort', (e) => e.value);
    check(`after the search the port box names the HC's port (${port}) with auto-detect off`,
        port !== '' && !(await page.$eval('#cbAutoSelectCOMPort', (e) => e.checked)));
    const web = await update(page, config.images.good);
    check(`the page's update in the guest shows '${Text.complete}'`, web.index === 0, web.text);
    writeFileSync(`${out}/bench.json`, JSON.stringify({ native: native.elapsed, web: web.elapsed }) + '\n');
}

// ---- The boot ----------------------------------------------------------------------
const server = await serveFolders(config.httpPort, { '/probe/': config.probeDir, '/': config.pageDir });
const browser = await launch({
    executablePath: config.chromium,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-dev-shm-usage',
        `--host-resolver-rules=MAP ${plainHost} 127.0.0.1`, `--user-data-dir=/tmp/chromium-profile`],
});
let mainPage = null;
try {
    for (const name of config.cases) {
        const started = performance.now();
        try {
            if (name === 'probe')
                await probeCase(browser);
            else if (name === 'no-serial')
                await noSerialCase(browser);
            else {
                // The cases of one boot share one page, as a user's tab would.
                if (!mainPage) {
                    mainPage = await openPage(browser, `${origin}/`);
                    await mainPage.waitForFunction(() => document.body.dataset.ready === 'true', { timeout: 180000 });
                    figure(`page loaded: ${((performance.now() - started) / 1000).toFixed(1)} s`);
                }
                await { version: versionCase, 'wrong-hardware': wrongHardwareCase, update: wholeUpdateCase,
                    stall: stallCase, bench: benchCase }[name](mainPage);
            }
        } catch (error) {
            check(`the case '${name}' ran to its end`, false, error.stack);
        }
        figure(`case ${name}: ${((performance.now() - started) / 1000).toFixed(1)} s`);
    }
} finally {
    await browser.close();
    server.close();
}
