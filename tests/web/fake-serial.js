// A scripted stand-in for the browser's navigator.serial and its ports, for the node
// tests: each port records how it was opened and what its signals were set to, keeps
// what was written to it, and hands the loader what the test says the hand control
// answers, in the pieces and at the times the test chooses. Its writes can stall or fail. It can lose its device
// (a cable pulled) or garble a byte (a break or framing error) mid-stream.
'use strict';

class FakePort {
  constructor(serial, info = {}) {
    this.serial = serial;
    this.info = info;
    this.opens = []; // the options of every open
    this.signals = []; // every setSignals
    this.written = []; // every byte written, in order
    this.closes = 0;
    this.openError = null; // the name of the DOMException the next open throws
    this.answer = null; // (bytes written, port) => called for each write
    this.writeStallMs = 0; // each write's bytes go out this long after it was handed over
    this.writeError = null; // the name of the DOMException every write fails with
    this.isOpen = false;
    this.fatal = false;
    this.stream = null;
    this.controller = null;
  }
  getInfo() {
    return this.info;
  }
  async open(options) {
    this.opens.push(options);
    if (this.openError) throw new DOMException('Failed to open serial port.', this.openError);
    if (this.isOpen) throw new DOMException('The port is already open.', 'InvalidStateError');
    this.isOpen = true;
    this.fatal = false;
    this.stream = null;
    const port = this;
    this.writable = new WritableStream({
      async write(chunk) {
        if (port.writeStallMs) await new Promise((resolve) => setTimeout(resolve, port.writeStallMs));
        if (port.writeError) throw new DOMException('Failed to write serial data.', port.writeError);
        port.written.push(...chunk);
        if (port.answer) port.answer(Array.from(chunk), port);
      },
    });
  }
  get readable() {
    if (!this.isOpen || this.fatal) return null;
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
    this.closes += 1;
    this.isOpen = false;
    this.stream = null;
    this.controller = null;
    this.writable = null;
  }
  // The hand control sends these bytes now (an array of numbers or a string).
  send(bytes) {
    const data = typeof bytes === 'string' ? Array.from(bytes, (c) => c.charCodeAt(0)) : bytes;
    if (this.controller) this.controller.enqueue(Uint8Array.from(data));
  }
  // The same, `ms` from now.
  sendLater(ms, bytes) {
    setTimeout(() => this.send(bytes), ms);
  }
  // A byte garbled on the line: the stream errors, and a new one follows it.
  garble(errorName) {
    const controller = this.controller;
    this.stream = null;
    this.controller = null;
    if (controller) controller.error(new DOMException('A byte was garbled.', errorName));
  }
  // The cable is pulled: the reader fails for good and the browser says disconnect.
  unplug() {
    this.fatal = true;
    const controller = this.controller;
    this.controller = null;
    if (controller) controller.error(new DOMException('The device has been lost.', 'NetworkError'));
    const event = new Event('disconnect');
    Object.defineProperty(event, 'target', { value: this });
    this.serial.dispatchEvent(event);
  }
}

class FakeSerial extends EventTarget {
  constructor() {
    super();
    this.granted = [];
    this.chooserAnswer = null; // the port requestPort hands over; null: the user cancels
  }
  addPort(info, granted = true) {
    const port = new FakePort(this, info);
    if (granted) this.granted.push(port);
    return port;
  }
  async getPorts() {
    return this.granted.slice();
  }
  async requestPort() {
    if (!this.chooserAnswer) throw new DOMException('No port selected by the user.', 'NotFoundError');
    this.granted.push(this.chooserAnswer);
    return this.chooserAnswer;
  }
}

module.exports = { FakeSerial, FakePort };
