'use strict';
// The review ladder: the level an answer gives and when the card is due again.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadRules } = require('./load.js');

const { get } = loadRules('schedule');
const { storedLevel, levelAfter, dueAfter, secondsOf } = get('({ storedLevel, levelAfter, dueAfter, secondsOf })');

test('right answers climb the ladder, wrong ones go back to new, due at once', () => {
  const now = 1700000000;
  const cases = [
    // [stored lvl, correct, level, seconds until due]
    [undefined, true, 1, 60],
    [0, true, 1, 60],
    [1, true, 2, 600],
    [2, true, 3, 86400],
    [3, true, 4, 345600],
    [4, true, 5, 1209600],
    [5, true, 6, 1209600], // above 5 the last interval holds
    [7, true, 8, 1209600],
    ['3', true, 4, 345600], // a level stored as text still counts
    [2.7, true, 3, 86400], // and a fraction as its whole part
    [5, false, 0, 0],
    [undefined, false, 0, 0],
  ];
  for (const [lvl, correct, level, wait] of cases) {
    const reached = levelAfter(storedLevel(lvl === undefined ? {} : { lvl }), correct);
    assert.equal(reached, level, `lvl ${lvl}, ${correct ? 'right' : 'wrong'}`);
    assert.equal(dueAfter(reached, now), now + wait, `lvl ${lvl}, ${correct ? 'right' : 'wrong'}`);
  }
  assert.deepEqual([...get('INTERVALS')], [0, 60, 600, 86400, 345600, 1209600]);
  assert.equal(storedLevel(null), 0);
  assert.equal(secondsOf(1700000000999), 1700000000);
});
