'use strict';
// Figures over time on a fixed log where every figure is known by hand, in Berlin, across the night
// the clocks go forward (2025-03-30), with undone answers, another mode and a word of another deck.
process.env.TZ = 'Europe/Berlin';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadRules } = require('./load.js');

const { get } = loadRules('schedule', 'session', 'due-day', 'history-figures');
const { localDayKey, dayFigures, calendarDays, longestRunOfDays, dueForecast, rightShare, retentionShare } =
  get('({ localDayKey, dayFigures, calendarDays, longestRunOfDays, dueForecast, rightShare, retentionShare })');
const plain = (value) => JSON.parse(JSON.stringify(value));

const at = (iso) => Date.parse(iso);
const r = (iso, word, correct, extra = {}) => ({ at: at(iso), word, mode: 'flash', correct, first: true, undone: false, tookMs: 30000, ...extra });
const NOW = at('2025-03-31T10:00:00+02:00');
const LOG = [
  r('2025-03-28T23:30:00+01:00', 'a', true),                 // local 28th, UTC 28th
  r('2025-03-29T00:30:00+01:00', 'a', false),                // local 29th, UTC 28th
  r('2025-03-29T12:00:00+01:00', 'b', true, { first: false }),
  r('2025-03-30T01:30:00+01:00', 'a', true),                 // before the skipped hour
  r('2025-03-30T03:30:00+02:00', 'b', true, { tookMs: 90000 }), // after it: still the 30th
  r('2025-03-30T12:00:00+02:00', 'b', false, { undone: true }),
  r('2025-03-30T12:00:00+02:00', 'a', true, { mode: 'write' }),
  r('2025-03-31T09:00:00+02:00', 'x', true),                 // a word of another deck
  r('2025-03-31T09:30:00+02:00', 'b', false),
];
const WORDS = new Set(['a', 'b', 'c']);

test('answers by local day, across the change to summer time, without undone ones or the other mode', () => {
  const days = plain(calendarDays(dayFigures(LOG, 'flash', WORDS).days, NOW, 5));
  assert.deepEqual(days.map((d) => [d.key, d.answers, d.right, d.ms / 60000]), [
    ['2025-03-27', 0, 0, 0],
    ['2025-03-28', 1, 1, 0.5],
    ['2025-03-29', 2, 1, 1],
    ['2025-03-30', 2, 2, 2],
    ['2025-03-31', 1, 0, 0.5],
  ]);
  assert.equal(localDayKey(at('2025-03-30T22:30:00Z')), '2025-03-31', 'after midnight in Berlin');
  assert.equal(calendarDays({}, NOW, 365).length, 365);
  assert.equal(calendarDays({}, NOW, 365)[0].key, '2024-04-01');
});

test('the longest run counts UTC days, as the streak badge does', () => {
  // UTC days with counted answers: 28 (twice), 29, 30, 31: four in a row.
  const run = (log, mode, words) => longestRunOfDays(dayFigures(log, mode, words).utcDays);
  assert.equal(run(LOG, 'flash', WORDS), 4);
  assert.equal(run(LOG, 'write', WORDS), 1);
  assert.equal(run(LOG, 'flash', new Set(['a'])), 1, 'UTC 28th and 30th: not two in a row');
  assert.equal(run([], 'flash', null), 0);
});

test('the forecast counts the learner\'s days from 04:00: what is overdue or due today first, new cards apart', () => {
  const s = (iso) => at(iso) / 1000;
  const entries = {
    a: { lvl: 2, next: s('2025-03-20T10:00:00+01:00') },   // overdue
    b: { lvl: 3, next: s('2025-03-31T23:59:00+02:00') },   // today
    c: { lvl: 0, next: s('2025-04-01T00:00:00+02:00') },   // at midnight: still today
    h: { lvl: 3, next: s('2025-04-01T03:59:00+02:00') },   // still today
    i: { lvl: 3, next: s('2025-04-01T04:00:00+02:00') },   // tomorrow
    d: { lvl: 4, next: s('2025-04-29T12:00:00+02:00') },   // day 29
    e: { lvl: 5, next: s('2025-05-30T12:00:00+02:00') },   // beyond the chart
    g: { lvl: 0, next: 0 },                                 // never answered
  };
  const forecast = plain(dueForecast(entries, ['a', 'b', 'c', 'h', 'i', 'd', 'e', 'f', 'g'], NOW, 30));
  assert.equal(forecast.bars.length, 30);
  assert.deepEqual([forecast.bars[0], forecast.bars[1], forecast.bars[29]], [4, 1, 1]);
  assert.equal(forecast.bars.reduce((a, b) => a + b, 0), 6);
  assert.equal(forecast.newCards, 2);
});

test('the share of right answers, of all answers and of first answers, over a span', () => {
  const days = dayFigures(LOG, 'flash', WORDS).days;
  assert.deepEqual(plain(rightShare(days, NOW, 7, false)), { right: 4, total: 6 });
  assert.deepEqual(plain(rightShare(days, NOW, 7, true)), { right: 3, total: 5 });
  assert.deepEqual(plain(rightShare(days, NOW, 1, false)), { right: 0, total: 1 }, 'today only');
  assert.deepEqual(plain(rightShare(days, NOW, 3, false)), { right: 3, total: 5 }, 'the 29th to today, by calendar days');
  assert.deepEqual(plain(rightShare(dayFigures(LOG, 'flash', null).days, NOW, 1, false)), { right: 1, total: 2 }, 'every word on the overall page');
});

test('the retention of each schedule: first answers to cards on a day\'s interval that were due', () => {
  // The same cases as the desktop host's sums (tests/cpp/review_log_test.cpp).
  const hour = 3600000;
  const t = at('2025-03-31T10:00:00Z');
  const due = (when, correct, dueMs, adaptive, offset, extra = {}) =>
    r(new Date(when).toISOString(), 'a', correct, { levelBefore: 3, dueBefore: dueMs / 1000, utcOffsetMin: offset, memory: adaptive ? { stability: 3.2 } : null, ...extra });
  const log = [
    due(t, true, t - 30 * hour, true, 0),
    due(t + 60000, false, t - 30 * hour, true, 0, { first: false }),
    due(t, false, t - 7 * hour, false, 0),
    due(t, true, t - 5 * hour, false, 0),
    due(t, true, t + 30 * hour, false, 0),
    due(t, true, t - 20 * hour, false, 0, { levelBefore: 2 }),
    due(t, true, 0, true, 0, { levelBefore: 0 }),
    due(t, true, t + 3 * hour, false, 120, { levelBefore: 4 }),
  ];
  const figures = dayFigures(log, 'flash', null);
  assert.equal(figures.total, 8);
  assert.deepEqual(plain(retentionShare(figures.days, NOW, 7, 'adaptive')), { right: 1, total: 1 });
  assert.deepEqual(plain(retentionShare(figures.days, NOW, 7, 'fixed')), { right: 2, total: 3 });
  assert.deepEqual(plain(retentionShare(figures.days, NOW + 10 * 86400000, 7, 'adaptive')), { right: 0, total: 0 }, 'older than the span');
});
