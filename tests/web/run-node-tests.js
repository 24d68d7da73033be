// Runs the web build's node tests: node run-node-tests.js BUILD_DIR
'use strict';
const { runCases } = require('./run-cases');

(async () => {
  const all = [];
  for (const file of ['./web-device.test.js', './web-update.test.js', './web-page.test.js']) {
    let cases;
    try {
      ({ cases } = require(file));
    } catch (error) {
      if (error.code === 'MODULE_NOT_FOUND' && error.message.includes(file.slice(2))) continue;
      throw error;
    }
    all.push(...cases);
  }
  const { passed, failed } = await runCases(all);
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 && passed > 0 ? 0 : 1);
})();
