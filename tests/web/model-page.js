// The page's view as the loader's module sees it (page.js's LoaderPage), with the
// controls kept in a table instead of the DOM: the node tests read what the window
// logic made of them. The error box records its message and is dismissed at once;
// the open dialog hands over the file the test chose.
'use strict';

class ModelPage {
  constructor(layout) {
    this.controls = {};
    for (const c of layout.controls) {
      this.controls[c.name] = { text: c.caption, checked: c.checked, enabled: c.enabled, visible: c.visible };
    }
    this.promptColour = 0;
    this.errors = [];
    this.prompts = [];
    this.nextFile = null; // [name, bytes] for the open dialog, or null: cancelled
    this.module = null;
    this.ended = 0;
    this.planLine = '';
    this.progressLines = [];
  }
  setPrompt(text) { this.controls.lbPrompt.text = text; this.prompts.push(text); }
  setPromptColour(colour) { this.promptColour = colour; }
  setVisible(name, visible) { this.controls[name].visible = visible; }
  isChecked(name) { return this.controls[name].checked; }
  setChecked(name, checked) { this.controls[name].checked = checked; }
  text(name) { return this.controls[name].text; }
  setText(name, text) { this.controls[name].text = text; }
  setEnabled(name, enabled) { this.controls[name].enabled = enabled; }
  async showError(message) { this.errors.push(message); }
  async chooseFile() {
    if (!this.nextFile) return null;
    const [name, bytes] = this.nextFile;
    for (const old of this.module.FS.readdir('.')) if (old !== '.' && old !== '..') this.module.FS.unlink(old);
    this.module.FS.writeFile(name, bytes);
    return name;
  }
  setPlanLine(text) { this.planLine = text; }
  setProgressLine(text) { if (text) this.progressLines.push(text); }
  operationEnded() { this.ended += 1; }
}

// The browser's local storage, in memory.
class MemoryStorage {
  constructor() { this.items = new Map(); }
  get length() { return this.items.size; }
  key(i) { return [...this.items.keys()][i] ?? null; }
  getItem(key) { return this.items.has(key) ? this.items.get(key) : null; }
  setItem(key, value) { this.items.set(key, String(value)); }
  removeItem(key) { this.items.delete(key); }
}

module.exports = { ModelPage, MemoryStorage };
