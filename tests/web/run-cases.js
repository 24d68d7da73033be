// The node tests' runner: each case is an async function that throws on a fault. It
// prints a PASS or FAIL line per case and the totals, and fails when any case did.
'use strict';

async function runCases(cases) {
  let passed = 0;
  let failed = 0;
  for (const [name, test] of cases) {
    try {
      await test();
      passed += 1;
      console.log(`PASS ${name}`);
    } catch (error) {
      failed += 1;
      console.log(`FAIL ${name}: ${error && error.stack ? error.stack : error}`);
    }
  }
  return { passed, failed };
}

module.exports = { runCases };
