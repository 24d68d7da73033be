// The page: builds the window from the loader's own layout table (each control's
// element id is its object name: ePGMFileName, btPGMLoad, ...), shows what the
// loader's window logic tells it, and passes the user's edits and clicks on.
//
// Without Web Serial (Firefox, Safari, a page fetched over plain http from another
// host: not a secure context) it says which browsers work and does nothing else.
'use strict';

const NoWebSerial = 'This browser cannot reach serial ports from a web page, so the loader cannot run here. ' +
  'It works in a desktop Chromium-based browser: Chrome, Edge, Opera, Chromium, over https or from 127.0.0.1.';
// The one control the page adds: it asks the browser for another port.
const RequestPortButton = { name: 'btRequestPort', kind: 'button', left: 203, top: 181, width: 75, height: 25,
                            caption: 'Add &port...', fontPixels: 11, visible: true, enabled: true, tabIndex: 7 };
const PromptColours = ['', 'red', 'lime']; // PromptColour: ButtonFace, Red, Lime
// The port box's list button, and the gap the widened box keeps to the window's edge.
const PortBoxButtonPixels = 24;
const PortBoxMarginPixels = 20;

// A caption wider than its control in the font this browser has is narrowed, down
// to three quarters of its width, as the desktop window narrows its font: the
// layout was measured with a narrower bitmap font.
const NarrowestStretch = 0.75;
function fitCaption(caption, width) {
  const advance = caption.getBoundingClientRect().width;
  if (advance <= width || advance === 0) return;
  caption.style.display = 'inline-block';
  caption.style.transformOrigin = 'left center';
  caption.style.transform = `scaleX(${Math.max(NarrowestStretch, width / advance)})`;
}

function byName(name) {
  return document.getElementById(name);
}

// "&Browse": the letter after the & is underlined and is the access key.
function setCaption(element, caption) {
  const at = caption.indexOf('&');
  element.textContent = '';
  if (at < 0 || at + 1 >= caption.length) {
    element.textContent = caption;
    return;
  }
  const key = document.createElement('u');
  key.textContent = caption[at + 1];
  element.append(caption.slice(0, at), key, caption.slice(at + 2));
  element.accessKey = caption[at + 1].toLowerCase();
}

class LoaderPage {
  constructor(layout) {
    this.layout = layout;
    this.kinds = {};
    this.running = null; // the promise of a handler paused at a wait
    this.build();
  }

  build() {
    document.title = this.layout.caption;
    const frame = byName('window');
    for (const control of [...this.layout.controls, RequestPortButton]) {
      this.kinds[control.name] = control.kind;
      let element;
      let placed;
      let caption = null; // a label's or a check box's text
      switch (control.kind) {
        case 'button':
          element = placed = document.createElement('button');
          element.type = 'button';
          setCaption(element, control.caption);
          break;
        case 'edit':
          element = placed = document.createElement('input');
          element.type = 'text';
          element.value = control.caption;
          element.spellcheck = false;
          break;
        case 'checkbox':
          placed = document.createElement('label');
          placed.className = 'checkbox';
          element = document.createElement('input');
          element.type = 'checkbox';
          element.checked = control.checked;
          caption = document.createElement('span');
          setCaption(caption, control.caption);
          element.accessKey = caption.accessKey;
          caption.removeAttribute('accesskey');
          placed.append(element, caption);
          break;
        case 'combobox':
          element = placed = document.createElement('input');
          element.type = 'text';
          element.setAttribute('list', `${control.name}List`);
          element.spellcheck = false;
          {
            const list = document.createElement('datalist');
            list.id = `${control.name}List`;
            frame.append(list);
          }
          break;
        default:
          element = placed = document.createElement('div');
          element.className = 'label';
          caption = document.createElement('span');
          setCaption(caption, control.caption);
          element.append(caption);
      }
      element.id = control.name;
      if (control.fontPixels > 11 && control.kind === 'label') element.classList.add('heading');
      Object.assign(placed.style, {
        left: `${control.left}px`, top: `${control.top}px`, width: `${control.width}px`,
        height: `${control.height}px`, fontSize: `${control.fontPixels}px`,
      });
      if (control.name === 'lbPrompt') placed.style.fontWeight = 'bold';
      element.tabIndex = control.tabIndex;
      if (!control.visible) placed.hidden = true;
      frame.append(placed);
      if (caption) fitCaption(caption, control.width - caption.offsetLeft); // the caption's place in its control
      this.setEnabled(control.name, control.enabled);
    }
    byName('cbUpdateDB').parentElement.title = this.layout.updateDBHint;
    byName('cbPort').addEventListener('input', () => this.fitPortBox());
  }

  // The desktop's port box is sized for "COM128"; a browser's port names ("Web Serial
  // 2 (0403:6001)") are longer. The box grows to the longest name it lists or holds,
  // and the window with it where the box would reach past its edge.
  fitPortBox() {
    const box = byName('cbPort');
    const control = this.layout.controls.find((c) => c.name === 'cbPort');
    const style = getComputedStyle(box);
    this.measure = this.measure || document.createElement('canvas').getContext('2d');
    this.measure.font = `${style.fontSize} ${style.fontFamily}`;
    const names = [box.value, ...(this.module ? this.module.serialLink.names() : [])];
    const text = Math.max(...names.map((name) => this.measure.measureText(name).width));
    const around = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight) +
      parseFloat(style.borderLeftWidth) + parseFloat(style.borderRightWidth) + PortBoxButtonPixels;
    const width = Math.max(control.width, Math.ceil(text + around));
    box.style.width = `${width}px`;
    const windowWidth = Math.max(this.layout.width, control.left + width + PortBoxMarginPixels);
    byName('window').style.width = `${windowWidth}px`;
    byName('lbPrompt').style.width = `${windowWidth}px`;
  }

  // ---- What the view is told (WebUpdateView.cpp) --------------------------------
  // The logic tells the same text again with every chunk; only a change touches the
  // page, which the browser would otherwise lay out and paint again.
  setPrompt(text) { this.setText('lbPrompt', text); }
  setPromptColour(colour) {
    const prompt = byName('lbPrompt');
    prompt.classList.remove('red', 'lime');
    if (PromptColours[colour]) prompt.classList.add(PromptColours[colour]);
  }
  setVisible(name, visible) { byName(name).hidden = !visible; }
  isChecked(name) { return byName(name).checked; }
  setChecked(name, checked) { byName(name).checked = checked; }
  text(name) {
    const element = byName(name);
    return element.tagName === 'INPUT' ? element.value : element.textContent;
  }
  setText(name, text) {
    const element = byName(name);
    if (element.tagName === 'INPUT') {
      if (element.value === text) return;
      element.value = text;
      if (name === 'cbPort') this.fitPortBox();
    } else if (element.textContent !== text) {
      element.textContent = text;
    }
  }
  setEnabled(name, enabled) {
    const element = byName(name);
    element.disabled = !enabled;
    if (this.kinds[name] === 'checkbox') element.parentElement.classList.toggle('disabled', !enabled);
  }
  // The error box: caption "Error", OK only; resolves once it is dismissed.
  showError(message) {
    const box = byName('errorBox');
    byName('errorMessage').textContent = message;
    return new Promise((resolve) => {
      box.addEventListener('close', () => resolve(), { once: true });
      box.showModal();
    });
  }
  // The open dialog: the file is read once into the page's memory, under its own
  // name, where the loader opens it; the name, or null when cancelled.
  chooseFile() {
    const input = byName('imageFile');
    input.value = '';
    return new Promise((resolve) => {
      input.onchange = async () => {
        const file = input.files[0];
        if (!file) return resolve(null);
        try {
          const bytes = new Uint8Array(await file.arrayBuffer());
          this.storeImage(file.name, bytes);
          resolve(file.name);
        } catch (error) {
          resolve(null);
        }
      };
      input.oncancel = () => resolve(null);
      input.click();
    });
  }
  // One image at a time is held: a new choice replaces the last.
  storeImage(name, bytes) {
    const fs = this.module.FS;
    for (const old of fs.readdir('.')) if (old !== '.' && old !== '..') fs.unlink(old);
    fs.writeFile(name, bytes);
  }
  setPlanLine(text) { byName('planLine').textContent = text; }
  setProgressLine(text) { byName('progressLine').textContent = text; }
  operationEnded() {}

  // ---- The user's edits and clicks ----------------------------------------------
  attach(module) {
    this.module = module;
    module.FS.mkdir('/images');
    module.FS.chdir('/images');
    // The handlers that never wait are called directly: while an operation is paused
    // at a wait, a call through ccall would hand back that operation's promise.
    module._pageStart();
    byName('ePGMFileName').addEventListener('input', () => module._pageImagePathEdited());
    byName('cbAutoSelectCOMPort').addEventListener('change', () => module._pageAutoDetectToggled());
    byName('btSelectPGMFile').addEventListener('click', () => this.runPaused('pageChooseImageClicked'));
    byName('btPGMLoad').addEventListener('click', () => this.runPaused('pageUpdateClicked', true));
    byName('btVersion').addEventListener('click', () => this.runPaused('pageVersionClicked', true));
    byName('btRequestPort').addEventListener('click', () => this.requestPort());
    module.serialLink.onPortsChanged = () => this.showPorts();
    // An update stopped half way leaves the HC unusable until a retry: the browser
    // asks before the tab closes or reloads.
    window.addEventListener('beforeunload', (event) => {
      if (module._pageBusy()) {
        event.preventDefault();
        event.returnValue = '';
      }
    });
    // The page goes for good (not into the browser's back-forward cache, from which
    // it may come back): a running update gives up at its next acknowledgement.
    window.addEventListener('pagehide', (event) => {
      if (!event.persisted) module._pageClosing();
    });
    // The window works from here on; the granted ports join the box when the
    // browser has listed them.
    document.body.dataset.ready = 'true';
    module.serialLink.refresh().then(() => {
      this.showPorts(true);
      document.body.dataset.ports = 'listed';
    }, (error) => console.error(error));
  }
  // A handler that may pause at a wait. While one is paused the others are not
  // called: the logic would ignore the click anyway (one operation at a time), and
  // the core can be paused at one place only.
  runPaused(handler, operation = false) {
    if (this.running) return;
    if (operation) { // the last operation's plan and progress go
      this.setPlanLine('');
      this.setProgressLine('');
    }
    // While an operation runs no other port is asked for: the browser's chooser would
    // sit over a window whose update must not be left.
    const addPort = byName('btRequestPort');
    addPort.disabled = true;
    this.running = Promise.resolve(this.module.ccall(handler, null, [], [], { async: true }))
      .catch((error) => console.error(error))
      .finally(() => { this.running = null; addPort.disabled = false; });
  }
  async requestPort() {
    let name = null;
    try {
      name = await this.module.serialLink.requestPort();
    } catch (error) {
      console.error(error);
    }
    this.showPorts();
    const box = byName('cbPort');
    if (name && !box.disabled) box.value = name;
    this.fitPortBox();
  }
  // The port box lists the granted ports; at the start it shows the first, unless
  // the user has put another there meanwhile.
  showPorts(first = false) {
    const names = this.module.serialLink.names();
    const list = byName('cbPortList');
    list.replaceChildren(...names.map((name) => Object.assign(document.createElement('option'), { value: name })));
    const box = byName('cbPort');
    if (first && !box.value && names.length) box.value = names[0];
    this.fitPortBox();
  }
}

async function startPage() {
  if (!('serial' in navigator) || !window.isSecureContext) {
    const notice = byName('noWebSerial');
    notice.textContent = NoWebSerial;
    notice.hidden = false;
    byName('window').hidden = true;
    byName('toolLines').hidden = true;
    return;
  }
  const script = document.createElement('script');
  script.src = 'quorvel-loader.js';
  await new Promise((resolve, reject) => {
    script.onload = resolve;
    script.onerror = reject;
    document.head.append(script);
  });
  const module = await createQuorvelLoader({});
  const page = new LoaderPage(JSON.parse(module.UTF8ToString(module.ccall('pageLayout', 'number', [], []))));
  module.page = page;
  page.attach(module);
}

startPage();
