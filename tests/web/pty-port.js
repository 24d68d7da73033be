// A port object of the browser's kind whose far end is the simulated hand control's
// pseudo-terminal, so that the page's module runs whole updates under node against
// the simulator: what the loader writes goes to the pty, what the simulator answers
// comes back through the port's readable stream. Its open sets the pty's line as a
// browser sets a real port's (the rate, raw 8-N-1), which the simulator checks.
//
// The pty is opened once and read all along: bytes that come while the port is
// closed are dropped, as a closed port drops them.
'use strict';
const fs = require('node:fs');
const tty = require('node:tty');
const { execFileSync } = require('node:child_process');

class PtyPort {
  constructor(path, info = {}) {
    this.path = path;
    this.info = info;
    this.opens = [];
    this.signals = [];
    this.isOpen = false;
    this.stream = null;
    this.controller = null;
    this.fd = fs.openSync(path, fs.constants.O_RDWR | fs.constants.O_NOCTTY);
    this.input = new tty.ReadStream(this.fd);
    this.input.on('data', (data) => {
      if (this.isOpen && this.controller) this.controller.enqueue(new Uint8Array(data));
    });
    this.input.on('error', () => {});
  }
  getInfo() {
    return this.info;
  }
  async open(options) {
    this.opens.push(options);
    if (this.isOpen) throw new DOMException('The port is already open.', 'InvalidStateError');
    execFileSync('stty', ['-F', this.path, String(options.baudRate), 'raw', '-echo', 'cs8', '-parenb', '-cstopb',
                          'clocal', '-crtscts']);
    this.isOpen = true;
    const port = this;
    this.writable = new WritableStream({ write(chunk) { fs.writeSync(port.fd, chunk); } });
  }
  get readable() {
    if (!this.isOpen) return null;
    if (!this.stream) {
      this.stream = new ReadableStream({
        start: (controller) => { this.controller = controller; },
        cancel: () => { this.stream = null; this.controller = null; },
      });
    }
    return this.stream;
  }
  async setSignals(signals) {
    this.signals.push(signals);
  }
  async close() {
    this.isOpen = false;
    this.stream = null;
    this.controller = null;
    this.writable = null;
  }
  destroy() {
    this.input.destroy();
  }
}

module.exports = { PtyPort };
