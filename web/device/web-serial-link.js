// The ports the user granted this page, through the browser's Web Serial, and the
// device calls the loader's serial device (WebSerialDevice.cpp) makes on them.
//
// Each port has a name the page shows ("Web Serial 1 (0403:6001)": its place among
// the granted ports and, where the browser tells, the USB vendor and product of its
// adapter). While a pass is open a background reader moves every byte that comes in
// into the port's receive queue, which the loader counts, waits on and reads, as it
// does a driver's queue on the desktop. A port whose reader fails for good or that
// the browser reports disconnected is gone: the loader then says the cable was pulled.
//
// Only ports the browser handed over (getPorts, requestPort) are ever known here, so
// a port the user did not grant is never touched.

// Errors a reader recovers from: a byte was garbled or dropped, the port's readable
// stream is replaced and reading goes on (the protocol's checksums catch the loss).
const RecoverableReadErrors = ['BreakError', 'FramingError', 'ParityError', 'BufferOverrunError'];

// How long closing waits for a write still under way.
const CloseWriteLimitMs = 1000;

// SerialPort::OpenError's numbers.
const OpenResult = { None: 0, NotFound: 1, NotSerial: 2, AccessDenied: 3, InUse: 4, Other: 5 };

function hex4(n) {
  return n.toString(16).padStart(4, '0');
}

class ReceiveQueue {
  constructor() {
    this.bytes = new Uint8Array(256);
    this.start = 0;
    this.end = 0;
  }
  get length() {
    return this.end - this.start;
  }
  push(chunk) {
    if (this.end + chunk.length > this.bytes.length) {
      const kept = this.bytes.subarray(this.start, this.end);
      const grown = new Uint8Array(Math.max(this.bytes.length, 2 * (kept.length + chunk.length)));
      grown.set(kept);
      this.bytes = grown;
      this.start = 0;
      this.end = kept.length;
    }
    this.bytes.set(chunk, this.end);
    this.end += chunk.length;
  }
  take(count) {
    const n = Math.max(0, Math.min(count, this.length));
    const out = this.bytes.slice(this.start, this.start + n);
    this.start += n;
    if (this.start === this.end) this.start = this.end = 0;
    return out;
  }
  clear() {
    this.start = this.end = 0;
  }
}

class WebSerialLink {
  // `serial` is navigator.serial (or a test's scripted one); `now` a monotonic clock in ms.
  constructor(serial, now) {
    this.serial = serial;
    this.now = now || (() => performance.now());
    this.entries = []; // {name, port, open, baudRate, gone, reader, writer, writing, queue, wakers, pumping}
    this.numbered = 0;
    this.onPortsChanged = null; // the page's list of ports follows the browser's
    if (serial && serial.addEventListener) {
      serial.addEventListener('disconnect', (event) => this.disconnected(event.target || event.port));
      serial.addEventListener('connect', (event) => {
        this.add(event.target || event.port);
        if (this.onPortsChanged) this.onPortsChanged();
      });
    }
  }

  // ---- The ports the page offers ---------------------------------------------------
  add(port) {
    const known = this.entries.find((e) => e.port === port);
    if (known) {
      if (known.gone && !known.open) known.gone = false; // plugged back in
      return known;
    }
    const info = port.getInfo ? port.getInfo() : {};
    const usb = info && info.usbVendorId !== undefined && info.usbProductId !== undefined
      ? ` (${hex4(info.usbVendorId)}:${hex4(info.usbProductId)})` : '';
    const entry = {
      name: `Web Serial ${++this.numbered}${usb}`, port, open: false, baudRate: 0, gone: false,
      reader: null, writer: null, writing: null, unsent: 0, queue: new ReceiveQueue(), wakers: [], pumping: null,
    };
    this.entries.push(entry);
    return entry;
  }
  // The ports the browser has granted this page already (no prompt).
  async refresh() {
    for (const port of await this.serial.getPorts()) this.add(port);
    return this.names();
  }
  // Asks the browser's chooser for another port; the name it gets, or null when the
  // user cancelled it.
  async requestPort() {
    try {
      return this.add(await this.serial.requestPort()).name;
    } catch (error) {
      if (error && error.name === 'NotFoundError') return null; // the chooser was cancelled
      throw error;
    }
  }
  names() {
    return this.entries.filter((e) => !e.gone).map((e) => e.name);
  }
  disconnected(port) {
    const entry = this.entries.find((e) => e.port === port);
    if (!entry) return;
    entry.gone = true;
    this.wake(entry);
    if (this.onPortsChanged) this.onPortsChanged();
  }

  // ---- The device calls --------------------------------------------------------------
  find(name) {
    return this.entries.findIndex((e) => e.name === name && !e.gone);
  }

  // Opens the port for a pass at `baudRate`: 8-N-1, no flow control, DTR and RTS low,
  // an empty receive queue. A port open at another rate is closed and opened again
  // (Web Serial sets the rate only when it opens a port).
  async startPass(index, baudRate) {
    const entry = this.entries[index];
    if (!entry || entry.gone) return OpenResult.NotFound;
    if (entry.open && entry.baudRate !== baudRate) await this.close(index);
    if (!entry.open) {
      try {
        await entry.port.open({ baudRate, dataBits: 8, stopBits: 1, parity: 'none', flowControl: 'none' });
      } catch (error) {
        return this.openFailure(error);
      }
      entry.open = true;
      entry.baudRate = baudRate;
      entry.gone = false;
      entry.writer = entry.port.writable.getWriter();
      entry.writing = null;
      entry.pumping = this.pump(entry);
    }
    // Some adapters wire RTS or DTR to the hand control's reset: both low, at once.
    try {
      await entry.port.setSignals({ dataTerminalReady: false, requestToSend: false });
    } catch (error) {
      // A port without modem lines refuses; that is not a failure.
    }
    entry.queue.clear();
    return OpenResult.None;
  }
  openFailure(error) {
    switch (error && error.name) {
      case 'NotFoundError': return OpenResult.NotFound;
      case 'InvalidStateError': return OpenResult.InUse; // already open, in this page or another
      case 'SecurityError': return OpenResult.AccessDenied;
      default: return OpenResult.Other; // the system could not open it (held, no permission, gone)
    }
  }

  // Moves what the port receives into its queue until the port closes or fails.
  async pump(entry) {
    while (entry.open && entry.port.readable) {
      const reader = entry.port.readable.getReader();
      entry.reader = reader;
      try {
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          if (value && value.length) {
            entry.queue.push(value);
            this.wake(entry);
          }
        }
      } catch (error) {
        if (!(error && RecoverableReadErrors.includes(error.name))) entry.gone = true;
      } finally {
        entry.reader = null;
        try { reader.releaseLock(); } catch (error) { /* released already */ }
      }
      if (entry.gone) break;
    }
    // A port whose reading ended while the loader still has it open is gone.
    if (entry.open) entry.gone = true;
    this.wake(entry);
  }

  async close(index) {
    const entry = this.entries[index];
    if (!entry || !entry.open) return;
    entry.open = false;
    // The last command's bytes go out before the port closes.
    if (entry.writing) await this.settles(entry.writing, CloseWriteLimitMs);
    entry.writing = null;
    if (entry.reader) {
      try { await entry.reader.cancel(); } catch (error) { /* gone already */ }
    }
    if (entry.pumping) await entry.pumping;
    entry.pumping = null;
    if (entry.writer) {
      try { entry.writer.releaseLock(); } catch (error) { /* gone already */ }
      entry.writer = null;
    }
    try { await entry.port.close(); } catch (error) { /* gone already */ }
    entry.queue.clear();
    this.wake(entry);
  }

  // Hands the bytes to the port's stream and returns at once, as a tty's write returns
  // once the driver holds the bytes: the browser sends them on as the line takes them.
  // Bytes moved times two, plus one when the port is gone; -1 while an earlier write
  // is unfinished (write() then waits for it). Each command's reply shows that its
  // bytes went out, so only a write that follows an unanswered one ever waits; a write
  // that fails marks the port gone, which the next wait or read reports.
  startWrite(index, bytes) {
    const entry = this.entries[index];
    if (!entry || !entry.open || entry.gone) return 1;
    if (entry.writing) return -1;
    const writing = entry.writer.write(bytes).then(() => {
      if (entry.writing === writing) entry.writing = null;
    }, () => {
      if (entry.writing === writing) entry.writing = null;
      entry.gone = true;
      this.wake(entry);
    });
    entry.writing = writing;
    entry.unsent = bytes.length;
    return bytes.length * 2;
  }
  // The same, after the unfinished write ends; 0 when it does not end within `limitMs`.
  async write(index, bytes, limitMs) {
    const entry = this.entries[index];
    if (!entry || !entry.open || entry.gone) return 1;
    if (entry.writing && !(await this.settles(entry.writing, limitMs))) return 0;
    const started = this.startWrite(index, bytes);
    return started < 0 ? 0 : started;
  }
  // True when `promise` settles within `ms`.
  async settles(promise, ms) {
    let timer;
    const late = new Promise((resolve) => { timer = setTimeout(() => resolve(false), ms); });
    try {
      return await Promise.race([promise.then(() => true), late]);
    } finally {
      clearTimeout(timer);
    }
  }

  // Reads `count` bytes: what the queue has, and what comes within the read time-outs
  // (`intervalMs` after the last byte, `totalMs` in all).
  async read(index, count, intervalMs, totalMs) {
    const entry = this.entries[index];
    if (!entry || !entry.open) return { bytes: new Uint8Array(0), gone: true };
    const start = this.now();
    let lastByte = start;
    let had = entry.queue.length;
    while (entry.queue.length < count && !entry.gone) {
      const now = this.now();
      const untilTotal = start + totalMs - now;
      const untilInterval = had > 0 ? lastByte + intervalMs - now : untilTotal;
      const left = Math.min(untilTotal, untilInterval);
      if (left <= 0) break;
      await this.until(entry, left);
      if (entry.queue.length > had) {
        had = entry.queue.length;
        lastByte = this.now();
      }
    }
    return { bytes: entry.queue.take(count), gone: entry.gone };
  }
  takeQueued(index, room) {
    const entry = this.entries[index];
    if (!entry || !entry.open) return { bytes: new Uint8Array(0), gone: true };
    return { bytes: entry.queue.take(room), gone: entry.gone };
  }
  // True when the port is gone; returns once bytes are queued or `ms` have passed.
  async waitForInput(index, ms) {
    const entry = this.entries[index];
    if (!entry || !entry.open) return true;
    if (entry.queue.length === 0 && !entry.gone) await this.until(entry, ms);
    return entry.gone;
  }
  queued(index) {
    const entry = this.entries[index];
    return !entry || !entry.open || entry.gone ? -1 : entry.queue.length;
  }
  // The bytes of the write still under way.
  unsent(index) {
    const entry = this.entries[index];
    if (!entry || !entry.open || entry.gone) return -1;
    return entry.writing ? entry.unsent : 0;
  }
  clearInput(index) {
    const entry = this.entries[index];
    if (entry) entry.queue.clear();
  }

  // Resolves when the reader brings bytes, the port goes, or `ms` pass.
  until(entry, ms) {
    return new Promise((resolve) => {
      const waker = () => { clearTimeout(timer); resolve(); };
      const timer = setTimeout(() => {
        entry.wakers = entry.wakers.filter((w) => w !== waker);
        resolve();
      }, ms);
      entry.wakers.push(waker);
    });
  }
  wake(entry) {
    const wakers = entry.wakers;
    entry.wakers = [];
    for (const waker of wakers) waker();
  }
}

if (typeof Module !== 'undefined') {
  Module.serialLink = Module.serialLink ||
    new WebSerialLink(Module.serial || (typeof navigator !== 'undefined' ? navigator.serial : undefined));
}
