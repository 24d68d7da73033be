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
const { FakePort } = require('./fake-serial');

class PtyPort extends FakePort {
  constructor(path, info = {}) {
    super(null, info);
    this.path = path;
    this.fd = fs.openSync(path, fs.constants.O_RDWR | fs.constants.O_NOCTTY);
    this.input = new tty.ReadStream(this.fd);
    this.input.on('data', (data) => {
      if (this.isOpen && this.controller) this.controller.enqueue(new Uint8Array(data));
    });
    this.input.on('error', () => {});
  }
  async open(options) {
    if (!this.isOpen) {
      execFileSync('stty', ['-F', this.path, String(options.baudRate), 'raw', '-echo', 'cs8', '-parenb', '-cstopb',
                            'clocal', '-crtscts']);
    }
    await super.open(options);
    const fd = this.fd;
    this.writable = new WritableStream({ write(chunk) { fs.writeSync(fd, chunk); } });
  }
  destroy() {
    this.input.destroy();
  }
}

module.exports = { PtyPort };
