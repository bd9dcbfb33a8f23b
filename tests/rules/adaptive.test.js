'use strict';
// The adaptive schedule on a fixed clock: grades, the ladder levels it leaves for every other reader,
// a card answered over several days, switching on from the ladder and the log, and its sessions;
// whatever a learner's files hold, an answer; the learner's days.
process.env.TZ = 'Europe/Lisbon'; // UTC+0 in winter, when these answers are given
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fc = require('fast-check');
const { loadRules } = require('./load.js');

const { get } = loadRules('schedule', 'session', 'due-day', 'adaptive-memory', 'vendor/ts-fsrs/index.umd.js', 'adaptive');
const { levelForInterval, answerAdaptive, switchOnProgress, buildAdaptiveSession, gradeOf, memoryCard, MEMORY_FIELDS, hasValidMemory, withoutMemory, replayReviews } =
  get('({ levelForInterval, answerAdaptive, switchOnProgress, buildAdaptiveSession, gradeOf, memoryCard, MEMORY_FIELDS, hasValidMemory, withoutMemory, replayReviews })');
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
    // Answered yesterday at 09:00:40 on a day's interval: due from 04:00 today, so at 09:00 too.
    today: { lvl: 3, next: now + 40 },
    step: { lvl: 2, next: now + 40 },
  };
  assert.deepEqual(plain(buildAdaptiveSession(items, 10, now)), ['due1', 'due2', 'missed', 'exact', 'today', 'n1', 'n2']);
  assert.deepEqual(plain(buildAdaptiveSession(items, 3, now)), ['due1', 'due2', 'missed']);
  assert.deepEqual(plain(buildAdaptiveSession({ later: items.later, step: items.step }, 10, now)), []);
});

// ---- Whatever a learner's files hold ----

// A stored entry: each field a plausible value, a value just out of range, or any JSON at all; its
// times near the answer's, so answers before the last review come up often.
const HOUR = 3600;
const anyJson = fc.jsonValue();
const around = (base) => fc.integer({ min: -400 * DAY, max: 400 * DAY }).map((d) => base + d);
const storedEntry = (base) => fc.record({
  lvl: fc.oneof(fc.integer({ min: -2, max: 9 }), anyJson),
  next: fc.oneof(around(base), fc.constantFrom(0, -1, 1e300), anyJson),
  stability: fc.oneof(fc.double({ min: 0, max: 40000, noNaN: true }), fc.constantFrom(0, -1, 1e-9, 0.0009, 0.001), anyJson),
  difficulty: fc.oneof(fc.double({ min: 0, max: 11, noNaN: true }), fc.constantFrom(0.5, 1, 10), anyJson),
  state: fc.oneof(fc.integer({ min: -1, max: 4 }), fc.constant(1.5), anyJson),
  step: fc.oneof(fc.integer({ min: -1, max: 5 }), anyJson),
  reps: fc.oneof(fc.nat(50), anyJson),
  lapses: fc.oneof(fc.nat(10), anyJson),
  lastReview: fc.oneof(around(base), fc.constant(null), anyJson),
  adaptiveNext: fc.oneof(around(base), anyJson),
  lastReviewUtcOffsetMin: fc.oneof(fc.integer({ min: -900, max: 900 }), anyJson),
}, { requiredKeys: [] })
  // Memory the ladder has not moved since comes up often: it is the memory the model answers from.
  .chain((entry) => fc.boolean().map((current) => (current && 'next' in entry ? Object.assign({}, entry, { adaptiveNext: entry.next }) : entry)));
const entryOrGarbage = (base) => fc.oneof(storedEntry(base), anyJson);
const answerMs = (base) => fc.integer({ min: -400 * DAY * 1000, max: 400 * DAY * 1000 }).map((d) => Math.max(0, base * 1000 + d));
const offset = fc.oneof(fc.integer({ min: -720, max: 840 }), fc.constant(undefined), anyJson);
const retention = fc.oneof(fc.double({ min: 0.8, max: 0.95, noNaN: true }), anyJson);
const base = fc.integer({ min: 0, max: Date.UTC(2100, 0, 1) / 1000 });

function assertAnswered(fields, atMs, label) {
  assert.ok(Number.isInteger(fields.next) && fields.next >= Math.floor(atMs / 1000), `${label}: due ${fields.next} at ${atMs}`);
  assert.ok(Number.isInteger(fields.lvl) && fields.lvl >= 0, `${label}: level ${fields.lvl}`);
  assert.ok(hasValidMemory(fields, fields.lastReview), `${label}: the memory kept is one the schedule takes back`);
}

test('any stored entry and any answer time: an answer, due no earlier than its second, a whole level, a memory it takes back', () => {
  fc.assert(fc.property(base.chain((b) => fc.tuple(entryOrGarbage(b), answerMs(b), fc.boolean(), retention, offset)),
    ([entry, atMs, correct, r, utcOffsetMin]) => {
      const fields = answerAdaptive(entry, correct, Math.floor(atMs / 1000), r, utcOffsetMin);
      assertAnswered(fields, atMs, 'answer');
    }), { numRuns: 1000 });
});

test('switching on from any progress and any log: every entry gets a memory it takes back', () => {
  const row = (b) => fc.oneof(fc.record({
    at: answerMs(b), correct: fc.oneof(fc.boolean(), anyJson), levelBefore: fc.oneof(fc.nat(6), anyJson),
    dueBefore: fc.oneof(around(b), anyJson), levelAfter: fc.oneof(fc.nat(6), anyJson), dueAfter: fc.oneof(around(b), anyJson),
    utcOffsetMin: offset,
  }, { requiredKeys: [] }), anyJson);
  const logged = base.chain((b) => fc.tuple(fc.constant(b), storedEntry(b), fc.array(row(b), { maxLength: 6 }), fc.boolean()));
  fc.assert(fc.property(logged, retention, ([b, entry, rows, ends], r) => {
    // Often the log ends where the entry stands, so it is played through.
    const last = rows[rows.length - 1];
    const reviews = ends && last && typeof last === 'object' && !Array.isArray(last) ? rows.slice(0, -1).concat(Object.assign({}, last, { levelAfter: entry.lvl, dueAfter: entry.next })) : rows;
    const on = switchOnProgress({ w: entry }, () => reviews, r, b);
    if (!on.w) {
      assert.ok(memoryCard(entry, b), 'only a current, valid memory is kept as it is');
      return;
    }
    assert.ok(Number.isInteger(on.w.lvl) && on.w.lvl >= 0 && Number.isInteger(on.w.next), JSON.stringify(on.w));
    assert.ok(hasValidMemory(on.w), JSON.stringify(on.w));
  }), { numRuns: 400 });
});

test('what the model would refuse: an answer before the last review, memory out of range, a log begun mid-history', () => {
  const graduated = answerAll({ lvl: 0, next: 0 }, [[T0, true], [T0 + 600, true]]).entries[1];
  const shape = (fields, at) => [fields.next - at, fields.stability, fields.difficulty, fields.state, fields.reps];
  // The clock set back two days: no time has elapsed since the last review.
  const early = graduated.lastReview - 2 * DAY;
  assert.deepEqual(shape(answerAdaptive(graduated, true, early, 0.9, 0), early), shape(answerAdaptive(graduated, true, graduated.lastReview, 0.9, 0), graduated.lastReview));

  // Memory the model does not take counts as absent: the card is answered as the ladder knows it.
  const invalid = [{ stability: 0 }, { stability: -2 }, { stability: 1e-6 }, { difficulty: 0.5 }, { difficulty: 11 }, { state: 1.5 },
    { state: 4 }, { reps: -1 }, { lapses: 'none' }, { lastReview: null }, { step: null }];
  for (const change of invalid) {
    const entry = Object.assign({}, graduated, change);
    assert.deepEqual(plain(answerAdaptive(entry, true, T0 + 3 * DAY, 0.9, 0)), plain(answerAdaptive(withoutMemory(entry), true, T0 + 3 * DAY, 0.9, 0)), JSON.stringify(change));
  }
  // Switching on when a last review is still to come: the memory is made again (here from the ladder).
  const ahead = Object.assign({}, graduated, { lastReview: T0 + 30 * DAY });
  assert.deepEqual(plain(switchOnProgress({ w: ahead }, () => [], 0.9, T0 + DAY).w), plain(switchOnProgress({ w: withoutMemory(ahead) }, () => [], 0.9, T0 + DAY).w));

  // A log that starts with a ladder answer given early, before the last review that its level points to.
  const midway = [
    { at: T0 * 1000, correct: true, levelBefore: 4, dueBefore: T0 + 10 * DAY, levelAfter: 5, dueAfter: T0 + 14 * DAY },
    { at: (T0 + 14 * DAY) * 1000, correct: true, levelBefore: 5, dueBefore: T0 + 14 * DAY, levelAfter: 6, dueAfter: T0 + 28 * DAY },
  ];
  const replayed = replayReviews(midway, { lvl: 6, next: T0 + 28 * DAY }, 0.9);
  assert.deepEqual([replayed.reps, replayed.state, replayed.lvl >= 4], [6, 2, true]);
  // A row that cannot be played: the ladder's view.
  const broken = [Object.assign({}, midway[0], { at: 'yesterday' }), midway[1]];
  assert.equal(replayReviews(broken, { lvl: 6, next: T0 + 28 * DAY }, 0.9), null);
});

test('the model counts the learner\'s days at the offset of each answer: steps across midnight stay on one day', () => {
  // A new card right at `first`, right again 11 minutes later (its 10-minute step): it graduates.
  const steps = (first, offset) => {
    const once = Object.assign({ lvl: 0, next: 0 }, answerAdaptive({ lvl: 0, next: 0 }, true, first, 0.9, offset));
    return answerAdaptive(once, true, first + 660, 0.9, offset);
  };
  const midday = steps(Date.UTC(2026, 0, 5, 12) / 1000, 0);
  const cases = [
    // [what, first step (UTC), the learner's offset]
    ['23:55 and 00:06 in London in winter', Date.UTC(2026, 0, 5, 23, 55) / 1000, 0],
    ['23:55 and 00:06 in Tokyo', Date.UTC(2026, 0, 5, 14, 55) / 1000, 540],
    ['23:55 and 00:06 in New York', Date.UTC(2026, 0, 6, 4, 55) / 1000, -300],
  ];
  for (const [what, first, offset] of cases) {
    const crossed = steps(first, offset);
    assert.deepEqual([crossed.next - crossed.lastReview, crossed.stability, crossed.lastReviewUtcOffsetMin], [midday.next - midday.lastReview, midday.stability, offset], what);
  }

  // The log keeps each answer's offset: played through on a machine in another time zone, the same days.
  const zone = process.env.TZ;
  try {
    let entry = { lvl: 0, next: 0 };
    const log = [];
    for (const [at, correct, offset] of [[T0, true, 60], [T0 + 600, true, 60], [T0 + 2 * DAY - 5 * HOUR, true, -300], [T0 + 9 * DAY, false, 540]]) {
      const after = Object.assign({}, entry, answerAdaptive(entry, correct, at, 0.9, offset));
      log.push({ at: at * 1000, correct, levelBefore: entry.lvl, dueBefore: entry.next, levelAfter: after.lvl, dueAfter: after.next, utcOffsetMin: offset });
      entry = after;
    }
    for (const tz of ['Asia/Tokyo', 'America/New_York']) {
      process.env.TZ = tz;
      assert.deepEqual(plain(replayReviews(log, entry, 0.9)), plain(withoutLadderOnly(entry)), tz);
    }
  } finally {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  }
});

// An entry's fields as the model sets them (every field an answer writes).
function withoutLadderOnly(entry) {
  return Object.fromEntries(['lvl', 'next', ...MEMORY_FIELDS].map((field) => [field, entry[field]]));
}
