// The web build's serial device under node: the loader's own port and protocol,
// compiled to WebAssembly, over the scripted ports of fake-serial.js.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FakeSerial } = require('./fake-serial');

const buildDir = process.argv[2];
const createWebProbe = require(path.join(buildDir, 'web', 'quorvel-web-probe.js'));
const wasmBinary = fs.readFileSync(path.join(buildDir, 'web', 'quorvel-web-probe.wasm'));

const Identity = [0, 2, 3, 10, 4, 1, 7]; // hardware 3.02, firmware 4.10, database 7.01
const Usb = { usbVendorId: 0x0403, usbProductId: 0x6001 };

// A fresh module and scripted serial per case: nothing carries over between cases.
async function probeWith(setUp) {
  const serial = new FakeSerial();
  const ports = setUp(serial);
  const probe = await createWebProbe({ serial, wasmBinary, print: () => {}, printErr: () => {} });
  const names = await probe.serialLink.refresh();
  const call = async (fn, types, args) => probe.ccall(fn, 'string', types, args, { async: true });
  return {
    serial, ports, names, probe,
    identify: async (name, baud) => JSON.parse(await call('probeIdentify', ['string', 'number'], [name, baud])),
    close: () => probe.ccall('probeClose', null, [], [], { async: true }),
  };
}

// A HC that answers the identify: in one piece, or as the pieces given, `gapMs` apart.
function answersIdentify(port, pieces = [Identity], gapMs = 0) {
  port.answer = (bytes) => {
    if (bytes[0] !== 'I'.charCodeAt(0)) return;
    pieces.forEach((piece, i) => port.sendLater(1 + i * gapMs, piece));
  };
}

const cases = [
  ['the granted ports are named by their place and USB ids; only they are offered', async () => {
    const t = await probeWith((serial) => [serial.addPort(Usb), serial.addPort({}), serial.addPort(Usb, false)]);
    assert.deepEqual(t.names, ['Web Serial 1 (0403:6001)', 'Web Serial 2']);
  }],

  ['an identify answered: the port opens at the rate, 8-N-1, no flow control, DTR and RTS low', async () => {
    const t = await probeWith((serial) => [serial.addPort(Usb)]);
    const [port] = t.ports;
    answersIdentify(port);
    const seen = await t.identify('Web Serial 1 (0403:6001)', 115200);
    assert.equal(seen.opened, true);
    assert.equal(seen.reason, 'None');
    assert.deepEqual(seen.reply, Identity);
    assert.deepEqual(port.opens, [{ baudRate: 115200, dataBits: 8, stopBits: 1, parity: 'none', flowControl: 'none' }]);
    assert.deepEqual(port.signals.at(-1), { dataTerminalReady: false, requestToSend: false });
    assert.deepEqual(port.written, ['I'.charCodeAt(0)]);
    await t.close();
    assert.equal(port.closes, 1, 'closing the port lets the browser port go');
  }],

  ['a reply split across reads, and one with a garbled byte between its pieces, are read whole', async () => {
    for (const garbled of [null, 'BreakError', 'FramingError']) {
      const t = await probeWith((serial) => [serial.addPort(Usb)]);
      const [port] = t.ports;
      port.answer = (bytes) => {
        if (bytes[0] !== 0x49) return;
        port.sendLater(1, Identity.slice(0, 3));
        if (garbled) setTimeout(() => port.garble(garbled), 5);
        port.sendLater(15, Identity.slice(3));
      };
      const seen = await t.identify('Web Serial 1 (0403:6001)', 9600);
      assert.equal(seen.reason, 'None', `with ${garbled}`);
      assert.deepEqual(seen.reply, Identity, `with ${garbled}`);
      assert.equal(seen.lost, false, `with ${garbled}`);
    }
  }],

  ['a silent port times out as no reply, and stays usable', async () => {
    const t = await probeWith((serial) => [serial.addPort(Usb)]);
    const seen = await t.identify('Web Serial 1 (0403:6001)', 38400);
    assert.equal(seen.reason, 'NoReply');
    assert.equal(seen.lost, false);
    assert.equal(seen.waiting, 0);
  }],

  ['a cable pulled mid-reply is the port lost, at once, and the port is no longer offered', async () => {
    const t = await probeWith((serial) => [serial.addPort(Usb)]);
    const [port] = t.ports;
    port.answer = () => {
      port.sendLater(1, Identity.slice(0, 3));
      setTimeout(() => port.unplug(), 10);
    };
    const started = performance.now();
    const seen = await t.identify('Web Serial 1 (0403:6001)', 57600);
    assert.equal(seen.reason, 'PortLost');
    assert.equal(seen.lost, true);
    assert.equal(seen.waiting, -1);
    // Not waited out to the identify's half-second limit.
    assert.ok(performance.now() - started < 400, `took ${performance.now() - started} ms`);
    assert.deepEqual(t.probe.serialLink.names(), []);
    await t.close();
    const again = await t.identify('Web Serial 1 (0403:6001)', 57600);
    assert.deepEqual(again, { opened: false, openError: 1 }, 'a gone port is not found');
  }],

  // A write returns as soon as the browser has the bytes; what becomes of them later
  // must still reach the loader.
  ['a write that fails is the port lost at once; a slow one is answered; a stuck one does not hold up the close',
   async () => {
    for (const [stallMs, error, reason, lost] of [[0, 'NetworkError', 'PortLost', true],
                                                  [60, null, 'None', false],
                                                  [3000, null, 'NoReply', false]]) {
      const t = await probeWith((serial) => [serial.addPort(Usb)]);
      const [port] = t.ports;
      port.writeStallMs = stallMs;
      port.writeError = error;
      answersIdentify(port);
      const started = performance.now();
      const seen = await t.identify('Web Serial 1 (0403:6001)', 115200);
      assert.equal(seen.reason, reason, `stalled ${stallMs} ms, ${error}`);
      assert.equal(seen.lost, lost, `stalled ${stallMs} ms, ${error}`);
      if (lost) assert.ok(performance.now() - started < 400, `took ${performance.now() - started} ms`);
      const closing = performance.now();
      await t.close();
      assert.equal(port.closes, 1);
      assert.ok(performance.now() - closing < 1500, `the close took ${performance.now() - closing} ms`);
    }
  }],

  ['why a port does not open, and a port not granted is never touched', async () => {
    for (const [thrown, openError] of [['NetworkError', 5], ['InvalidStateError', 4], ['SecurityError', 3]]) {
      const t = await probeWith((serial) => [serial.addPort(Usb)]);
      t.ports[0].openError = thrown;
      assert.deepEqual(await t.identify('Web Serial 1 (0403:6001)', 115200), { opened: false, openError }, thrown);
    }
    const t = await probeWith((serial) => [serial.addPort(Usb), serial.addPort(Usb, false)]);
    for (const name of ['Web Serial 2 (0403:6001)', 'COM1', '/dev/ttyUSB0', ''])
      assert.deepEqual(await t.identify(name, 115200), { opened: false, openError: 1 }, name);
    assert.equal(t.ports[1].opens.length, 0);
    assert.equal(t.ports[0].opens.length, 0);
  }],

  ['a port granted later through the chooser is offered, a cancelled chooser adds nothing', async () => {
    const t = await probeWith(() => []);
    assert.equal(await t.probe.serialLink.requestPort(), null);
    t.serial.chooserAnswer = t.serial.addPort({ usbVendorId: 0x10c4, usbProductId: 0xea60 }, false);
    assert.equal(await t.probe.serialLink.requestPort(), 'Web Serial 1 (10c4:ea60)');
    answersIdentify(t.serial.chooserAnswer);
    assert.equal((await t.identify('Web Serial 1 (10c4:ea60)', 115200)).reason, 'None');
  }],

  ['a C++ throw under a wait is caught by its own handler', async () => {
    const t = await probeWith(() => []);
    assert.equal(await t.probe.ccall('probeThrowAcrossWait', 'string', [], [], { async: true }),
                 'caught: thrown under a wait');
  }],
];

module.exports = { cases };
