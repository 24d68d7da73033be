// Drives Debian's Chromium over its DevTools pipe (--remote-debugging-pipe: JSON
// messages, each ended by a NUL byte, written to the browser on its fd 3 and read
// from its fd 4), with node alone: nothing to fetch from a registry. It offers the
// little that the page's tests ask of a browser: a tab, the page's own script run in
// it, a click as a user makes it (the browser's own mouse events, so that the click
// counts as the user's gesture that a file dialog needs), the open-file dialog
// answered, a screenshot, and the page's dialogs, console and uncaught errors.
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';

const CommandTimeoutMs = 600000;
const PollMs = 100;

class Connection {
    constructor(child) {
        this.child = child;
        this.nextId = 1;
        this.pending = new Map();
        this.listeners = new Map(); // "sessionId method" -> [fn]
        this.closed = false;
        let buffered = '';
        child.stdio[4].setEncoding('utf8');
        child.stdio[4].on('data', (chunk) => {
            buffered += chunk;
            let end;
            while ((end = buffered.indexOf('\0')) >= 0) {
                const text = buffered.slice(0, end);
                buffered = buffered.slice(end + 1);
                this.dispatch(JSON.parse(text));
            }
        });
        child.on('exit', () => {
            this.closed = true;
            for (const { reject } of this.pending.values())
                reject(new Error('the browser ended'));
            this.pending.clear();
        });
        child.stdio[3].on('error', () => {});
    }
    dispatch(message) {
        if (message.id !== undefined) {
            const waiting = this.pending.get(message.id);
            if (!waiting)
                return;
            this.pending.delete(message.id);
            clearTimeout(waiting.timer);
            if (message.error)
                waiting.reject(new Error(`${waiting.method}: ${message.error.message}`));
            else
                waiting.resolve(message.result);
            return;
        }
        for (const fn of this.listeners.get(`${message.sessionId ?? ''} ${message.method}`) ?? [])
            fn(message.params);
    }
    send(method, params = {}, sessionId = undefined) {
        if (this.closed)
            return Promise.reject(new Error('the browser ended'));
        const id = this.nextId++;
        const message = { id, method, params };
        if (sessionId)
            message.sessionId = sessionId;
        return new Promise((resolve, reject) => {
            const timer = setTimeout(() => {
                this.pending.delete(id);
                reject(new Error(`${method}: no answer from the browser in ${CommandTimeoutMs / 1000} s`));
            }, CommandTimeoutMs);
            this.pending.set(id, { resolve, reject, timer, method });
            this.child.stdio[3].write(JSON.stringify(message) + '\0');
        });
    }
    on(sessionId, method, fn) {
        const key = `${sessionId ?? ''} ${method}`;
        if (!this.listeners.has(key))
            this.listeners.set(key, []);
        this.listeners.get(key).push(fn);
    }
}

// The page's script, run in the tab: `fn` is a function's source, called with `args`.
function call(fn, args) {
    return `(${fn})(...${JSON.stringify(args)})`;
}

function timeout(ms, what) {
    return new Error(`${what}: not within ${ms / 1000} s`);
}

class Page {
    constructor(connection, targetId, sessionId) {
        this.connection = connection;
        this.targetId = targetId;
        this.sessionId = sessionId;
        this.handlers = { dialog: [], console: [], pageerror: [] };
        this.choosers = []; // waitForFileChooser's, oldest first
        this.listen('Page.javascriptDialogOpening', (params) => {
            const dialog = {
                message: () => params.message,
                accept: () => this.send('Page.handleJavaScriptDialog', { accept: true }),
            };
            if (this.handlers.dialog.length === 0)
                dialog.accept().catch(() => {});
            for (const fn of this.handlers.dialog)
                fn(dialog);
        });
        this.listen('Runtime.consoleAPICalled', (params) => {
            const text = params.args.map((a) => (a.value !== undefined ? String(a.value) : a.description ?? '')).join(' ');
            for (const fn of this.handlers.console)
                fn({ type: () => params.type, text: () => text });
        });
        this.listen('Runtime.exceptionThrown', (params) => {
            const details = params.exceptionDetails;
            const error = new Error(details.exception?.description ?? details.text);
            for (const fn of this.handlers.pageerror)
                fn(error);
        });
        this.listen('Page.fileChooserOpened', (params) => {
            const waiting = this.choosers.shift();
            if (waiting)
                waiting.resolve({
                    accept: (paths) => this.send('DOM.setFileInputFiles', { files: paths, backendNodeId: params.backendNodeId }),
                });
        });
    }
    async start() {
        await this.send('Page.enable');
        await this.send('Runtime.enable');
        await this.send('DOM.enable');
        // The open-file dialog comes to the driver instead of the screen.
        await this.send('Page.setInterceptFileChooserDialog', { enabled: true });
    }
    send(method, params) {
        return this.connection.send(method, params, this.sessionId);
    }
    listen(method, fn) {
        this.connection.on(this.sessionId, method, fn);
    }
    on(event, fn) {
        this.handlers[event].push(fn);
    }
    async setViewport({ width, height }) {
        await this.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false });
    }
    async goto(url, { timeout: ms = 30000 } = {}) {
        const loaded = new Promise((resolve, reject) => {
            const timer = setTimeout(() => reject(timeout(ms, `loading ${url}`)), ms);
            this.listen('Page.loadEventFired', () => {
                clearTimeout(timer);
                resolve();
            });
        });
        const navigated = await this.send('Page.navigate', { url });
        if (navigated.errorText)
            throw new Error(`loading ${url}: ${navigated.errorText}`);
        await loaded;
    }
    async evaluate(fn, ...args) {
        const result = await this.send('Runtime.evaluate',
            { expression: call(fn, args), awaitPromise: true, returnByValue: true, userGesture: false });
        if (result.exceptionDetails)
            throw new Error(result.exceptionDetails.exception?.description ?? result.exceptionDetails.text);
        return result.result.value;
    }
    // `fn` with the first element `selector` finds; throws when there is none.
    $eval(selector, fn, ...args) {
        return this.evaluate(`(selector, ...rest) => {
            const element = document.querySelector(selector);
            if (!element) throw new Error('no element ' + selector);
            return (${fn})(element, ...rest);
        }`, selector, ...args);
    }
    async $(selector) {
        return (await this.evaluate((s) => document.querySelector(s) !== null, selector)) ? selector : null;
    }
    // As a user clicks: the element scrolled into view, the mouse pressed and released
    // at its middle.
    async click(selector) {
        const at = await this.$eval(selector, (element) => {
            element.scrollIntoView({ block: 'center', inline: 'center' });
            const box = element.getBoundingClientRect();
            return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
        });
        for (const type of ['mousePressed', 'mouseReleased'])
            await this.send('Input.dispatchMouseEvent', { type, x: at.x, y: at.y, button: 'left', clickCount: 1 });
    }
    async waitForFunction(fn, { timeout: ms = 30000 } = {}, ...args) {
        const deadline = performance.now() + ms;
        for (;;) {
            const value = await this.evaluate(fn, ...args);
            if (value)
                return value;
            if (performance.now() > deadline)
                throw timeout(ms, 'waiting for the page');
            await new Promise((resolve) => setTimeout(resolve, PollMs));
        }
    }
    waitForFileChooser({ timeout: ms = 30000 } = {}) {
        return new Promise((resolve, reject) => {
            const waiting = { resolve: (chooser) => { clearTimeout(timer); resolve(chooser); } };
            const timer = setTimeout(() => {
                this.choosers = this.choosers.filter((w) => w !== waiting);
                reject(timeout(ms, 'waiting for the open-file dialog'));
            }, ms);
            this.choosers.push(waiting);
        });
    }
    async screenshot({ path }) {
        const shot = await this.send('Page.captureScreenshot', { format: 'png' });
        writeFileSync(path, Buffer.from(shot.data, 'base64'));
    }
    async close() {
        await this.connection.send('Target.closeTarget', { targetId: this.targetId }).catch(() => {});
    }
}

class Browser {
    constructor(connection, child) {
        this.connection = connection;
        this.child = child;
    }
    async newPage() {
        const { targetId } = await this.connection.send('Target.createTarget', { url: 'about:blank' });
        const { sessionId } = await this.connection.send('Target.attachToTarget', { targetId, flatten: true });
        const page = new Page(this.connection, targetId, sessionId);
        await page.start();
        return page;
    }
    async close() {
        if (this.child.exitCode !== null)
            return;
        const ended = new Promise((resolve) => this.child.once('exit', resolve));
        await this.connection.send('Browser.close').catch(() => {});
        const timer = setTimeout(() => this.child.kill('SIGKILL'), 10000);
        await ended;
        clearTimeout(timer);
    }
}

// Starts the browser headless, its DevTools on the pipe.
export async function launch({ executablePath, args = [] }) {
    const child = spawn(executablePath, ['--headless', '--remote-debugging-pipe', ...args, 'about:blank'],
        { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
    const connection = new Connection(child);
    await new Promise((resolve, reject) => {
        child.once('spawn', resolve);
        child.once('error', reject);
    });
    // The first answer says the browser is up and reading its pipe.
    await connection.send('Browser.getVersion');
    return new Browser(connection, child);
}
