'use strict';
// The adaptive schedule on a fixed clock: grades, the ladder levels it leaves for every other reader,
// a card answered over several days, switching on from the ladder and the log, and its sessions.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadRules } = require('./load.js');

const { get } = loadRules('schedule', 'session', 'vendor/ts-fsrs/index.umd.js', 'adaptive');
const { levelForInterval, answerAdaptive, switchOnProgress, buildAdaptiveSession, gradeOf, memoryCard, MEMORY_FIELDS } =
  get('({ levelForInterval, answerAdaptive, switchOnProgress, buildAdaptiveSession, gradeOf, memoryCard, MEMORY_FIELDS })');
const { Rating, State } = get('FSRS');
const { levelAfter, dueAfter } = get('({ levelAfter, dueAfter })');

const DAY = 86400;
const T0 = Date.UTC(2026, 0, 5, 9) / 1000; // a Monday, 09:00 UTC
const plain = (value) => JSON.parse(JSON.stringify(value));

// Answers `entry` at each [seconds, correct] in turn; the entries after each answer, and the log rows.
function answerAll(entry, answers, retention = 0.9, word = 'w') {
  const entries = [];
  const log = [];
  for (const [at, correct] of answers) {
    const after = Object.assign({}, entry, answerAdaptive(entry, correct, at, retention));
    log.push({ at: at * 1000, word: word, correct: correct, levelBefore: entry.lvl || 0, dueBefore: entry.next || 0, levelAfter: after.lvl, dueAfter: after.next });
    entries.push(after);
    entry = after;
  }
  return { entries, log };
}

test('wrong is Again and right is Good; ladder levels by interval, 0 after a miss', () => {
  assert.equal(gradeOf(false), Rating.Again);
  assert.equal(gradeOf(true), Rating.Good);
  const cases = [[0, 0], [59, 0], [60, 1], [599, 1], [600, 2], [DAY - 1, 2], [DAY, 3], [4 * DAY - 1, 3], [4 * DAY, 4], [14 * DAY - 1, 4], [14 * DAY, 5], [400 * DAY, 5]];
  for (const [seconds, level] of cases) assert.equal(levelForInterval(seconds), level, `${seconds} s`);
});

test('one card answered over several days: short first-day steps, then growing intervals; a lapse gives 0', () => {
  const start = { lvl: 0, next: 0, de: 'Haus' };
  const { entries } = answerAll(start, [
    [T0, true], // new → the 10-minute step
    [T0 + 600, true], // graduates
    [T0 + 2 * DAY, true],
    [T0 + 13 * DAY, true],
    [T0 + 59 * DAY, false], // a lapse: the first-day steps again
    [T0 + 59 * DAY + 60, true],
    [T0 + 59 * DAY + 660, true],
  ]);
  const seen = entries.map((e) => [e.lvl, e.next - e.lastReview, e.reps, e.lapses, e.state]);
  assert.deepEqual(seen, [
    [2, 600, 1, 0, State.Learning],
    [3, 2 * DAY, 2, 0, State.Review],
    [4, 11 * DAY, 3, 0, State.Review],
    [5, 46 * DAY, 4, 0, State.Review],
    [0, 60, 5, 1, State.Relearning],
    [2, 600, 6, 1, State.Relearning],
    [3, 3 * DAY, 7, 1, State.Review],
  ]);
  for (const entry of entries) {
    assert.equal(entry.de, 'Haus', 'fields the schedule does not set stay');
    assert.equal(entry.adaptiveNext, entry.next);
    for (const field of MEMORY_FIELDS) assert.equal(typeof entry[field], 'number', field);
  }
  // A first answer that is wrong waits a minute, at level 0.
  const [missed] = answerAll(start, [[T0, false]]).entries;
  assert.deepEqual([missed.lvl, missed.next - T0, missed.state], [0, 60, State.Learning]);
});

test('a higher desired retention brings reviews sooner', () => {
  const graduated = answerAll({ lvl: 0, next: 0 }, [[T0, true], [T0 + 600, true]]).entries[1];
  const waits = [0.8, 0.9, 0.95].map((r) => answerAdaptive(graduated, true, graduated.next, r).next - graduated.next);
  assert.ok(waits[0] > waits[1] && waits[1] > waits[2], waits.join(' > '));
});

test('switching on: the log replayed where it reaches the entry, else the ladder; on, off, on again', () => {
  // "logged": two answers in the log that end where its entry stands. "gap": the log misses its last
  // answer. The others were never logged.
  const laddered = (answers) => {
    let entry = { lvl: 0, next: 0 };
    const log = [];
    for (const [at, correct] of answers) {
      const lvl = levelAfter(entry.lvl, correct);
      const next = dueAfter(lvl, at);
      log.push({ at: at * 1000, correct, levelBefore: entry.lvl, dueBefore: entry.next, levelAfter: lvl, dueAfter: next });
      entry = { lvl, next };
    }
    return { entry, log };
  };
  const logged = laddered([[T0, true], [T0 + 60, true], [T0 + 700, true]]);
  const gap = laddered([[T0, true], [T0 + 60, true]]);
  const progress = {
    logged: logged.entry,
    gap: { lvl: 3, next: T0 + 700 + DAY },
    fresh: { lvl: 0, next: T0 + 5 },
    one: { lvl: 1, next: T0 + 60 },
    four: { lvl: 4, next: T0 + 4 * DAY },
    seven: { lvl: 7, next: T0 + 14 * DAY, note: 'kept' },
  };
  const logs = { logged: logged.log, gap: gap.log };
  const on = switchOnProgress(progress, (word) => logs[word] || [], 0.9);

  const replayed = answerAll({ lvl: 0, next: 0 }, [[T0, true], [T0 + 60, true], [T0 + 700, true]]).entries[2];
  assert.deepEqual(plain(on.logged), plain(replayed), 'replayed through the model');
  // From the ladder: the due time stays, the level is the ladder's (five and above as 5).
  assert.deepEqual(Object.fromEntries(['gap', 'fresh', 'one', 'four', 'seven'].map((w) => [w, [on[w].lvl, on[w].next]])), {
    gap: [3, T0 + 700 + DAY],
    fresh: [0, T0 + 5],
    one: [1, T0 + 60],
    four: [4, T0 + 4 * DAY],
    seven: [5, T0 + 14 * DAY],
  });
  assert.equal(on.seven.note, 'kept');
  assert.deepEqual([on.seven.stability, on.four.stability], [14, 4]);

  // Off is the ladder going on from lvl and next; on again with no answer between changes nothing.
  const switched = Object.assign({}, progress, on);
  assert.deepEqual(plain(switchOnProgress(switched, (word) => logs[word] || [], 0.9)), {});
  // A ladder answer while off makes the memory out of date: switching on again replays the log.
  const ladderAnswer = { at: (T0 + 2 * DAY) * 1000, correct: true, levelBefore: switched.logged.lvl, dueBefore: switched.logged.next, levelAfter: 4, dueAfter: dueAfter(4, T0 + 2 * DAY) };
  const afterLadder = Object.assign({}, switched, { logged: Object.assign({}, switched.logged, { lvl: 4, next: ladderAnswer.dueAfter }) });
  assert.equal(memoryCard(afterLadder.logged), null);
  const again = switchOnProgress(afterLadder, (word) => (word === 'logged' ? logged.log.concat(ladderAnswer) : logs[word] || []), 0.9);
  assert.deepEqual(plain(Object.keys(again)), ['logged']);
  assert.equal(again.logged.reps, 4);
});

test('an adaptive session: due cards by due time, then new cards in deck order; nothing not yet due', () => {
  const now = T0;
  const items = {
    n1: {},
    later: { lvl: 4, next: now + DAY },
    due2: { lvl: 3, next: now - 10 },
    n2: { lvl: 0, next: 0 },
    missed: { lvl: 0, next: now - 5 },
    due1: { lvl: 5, next: now - DAY },
    exact: { lvl: 2, next: now },
  };
  assert.deepEqual(plain(buildAdaptiveSession(items, 10, now)), ['due1', 'due2', 'missed', 'exact', 'n1', 'n2']);
  assert.deepEqual(plain(buildAdaptiveSession(items, 3, now)), ['due1', 'due2', 'missed']);
  assert.deepEqual(plain(buildAdaptiveSession({ later: items.later }, 10, now)), []);
});
