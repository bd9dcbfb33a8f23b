'use strict';
// The progress file: what export writes reads back whole, and every kind of bad file is told apart
// before anything could change.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadRules } = require('./load.js');

const { get } = loadRules('schedule', 'session', 'due-day', 'adaptive-memory', 'own-deck-file', 'progress-file');
const { buildProgressFile, readProgressFile } = get('({ buildProgressFile, readProgressFile })');
const plain = (value) => JSON.parse(JSON.stringify(value));

const review = (at, extra = {}) => ({
  id: at, at, word: 'Olá', deck: 'a1', mode: 'flash', session: 's1', first: true, correct: true,
  levelBefore: 0, dueBefore: 0, levelAfter: 1, dueAfter: at + 60, memory: null, tookMs: 1200, undone: false, ...extra,
});
const exported = {
  progress: { word_progress: { Olá: { lvl: 1, next: 60 }, Adeus: { lvl: 0, next: 0 } }, word_progress_write: { Olá: { lvl: 2, next: 9 } },
    verb_progress: { 'ser|nos|preterito': { lvl: 4, next: 70 } }, lx_deck_order: { a1: 0 } },
  personalList: ['Olá', 'Sim'],
  reviews: [review(1000), review(5000, { undone: true }), review(3000)],
  preferences: { lx_lang: 'fr', lx_theme: 'dark' },
  ownDecks: [{ id: 'own:kitchen01', deck: { _metadata: { titles: { de: 'Küche' } }, items: { 'a faca': { de: 'das Messer' } } } }],
  exported: 9000,
};

test('an exported file reads back whole, with its counts and date range', () => {
  const good = buildProgressFile(exported);
  const read = plain(readProgressFile(good));
  assert.equal(read.ok, true);
  assert.deepEqual(read.file.progress, exported.progress);
  assert.deepEqual(read.file.personalList, exported.personalList);
  assert.deepEqual(read.file.preferences, exported.preferences);
  assert.deepEqual(read.file.ownDecks, exported.ownDecks);
  // A file from before own decks has none to say anything about.
  const { ownDecks, ...older } = JSON.parse(good);
  assert.equal(plain(readProgressFile(JSON.stringify(older))).file.ownDecks, null);
  assert.equal(read.file.reviews.length, 3, 'undone reviews travel too');
  assert.equal(read.file.reviews[0].id, undefined, 'ids belong to one log');
  // A drilled verb form is no word learned.
  assert.deepEqual(read.summary, { words: 1, list: 2, reviews: 2, from: 1000, to: 3000 });
});

test('an own deck keeps only its titles and when it was made: its info text never comes in', () => {
  const hostile = { ...exported, ownDecks: [{ id: 'own:kitchen01', deck: {
    _metadata: { titles: { de: 'Küche' }, created: '2026-01-02T03:04:05.000Z', info: '<img src=x onerror=alert(1)>', sort: -5 },
    items: { 'a faca': { de: 'das Messer' } },
  } }] };
  const read = plain(readProgressFile(buildProgressFile(hostile)));
  assert.deepEqual(read.file.ownDecks[0].deck, {
    _metadata: { titles: { de: 'Küche' }, created: '2026-01-02T03:04:05.000Z' },
    items: { 'a faca': { de: 'das Messer' } },
  });
});

test('bad files are told apart: cut off, damaged, foreign, from a newer program', () => {
  const good = buildProgressFile(exported);
  const cases = [
    ['cut off in the middle', good.slice(0, Math.floor(good.length / 2)), 'truncated'],
    ['cut off before its last brace', good.slice(0, -1), 'truncated'],
    ['a changed byte inside', good.replace('"reviews":[', '"reviews":[}'), 'malformed'],
    ['a level that is no number', good.replace('"lvl":1', '"lvl":"one"'), 'malformed'],
    ['a drilled verb form\'s level below 0', good.replace('"lvl":4', '"lvl":-4'), 'malformed'],
    ['a review without its word', good.replace('"word":"Olá",', ''), 'malformed'],
    ['a list that is no list', good.replace('"personalList":["Olá","Sim"]', '"personalList":"Olá"'), 'malformed'],
    ['an own deck whose id leaves its namespace', good.replace('"own:kitchen01"', '"../kitchen"'), 'malformed'],
    ['an own deck without its cards', good.replace('"items":{"a faca"', '"cards":{"a faca"'), 'malformed'],
    ['one own deck named twice', good.replace(/"ownDecks":\[(.*?)\],"reviews"/, '"ownDecks":[$1,$1],"reviews"'), 'malformed'],
    ['another program\'s JSON', JSON.stringify({ notes: [1, 2] }), 'foreign'],
    ['no JSON at all', 'PK\u0003\u0004 zip bytes', 'foreign'],
    ['an empty file', '', 'foreign'],
    ['a newer format version', good.replace('"version":1', '"version":2'), 'future'],
    ['a version that is no number', good.replace('"version":1', '"version":"1"'), 'malformed'],
  ];
  for (const [name, text, problem] of cases) {
    assert.deepEqual(plain(readProgressFile(text)), { ok: false, problem }, name);
  }
});

test('adaptive memory that the schedule could not take is dropped on import, the rest of its entry kept', () => {
  const NOW = 1767600000000;
  const good = { lvl: 3, next: 1767700000, stability: 2.3, difficulty: 5.1, state: 2, step: 0, reps: 3, lapses: 0, lastReview: 1767500000, adaptiveNext: 1767700000, lastReviewUtcOffsetMin: 60 };
  const cases = [
    // [what, memory fields laid over the good entry, kept]
    ['a valid memory', {}, true],
    ['one from before offsets were kept', { lastReviewUtcOffsetMin: undefined }, true],
    ['stability 0', { stability: 0 }, false],
    ['a tiny stability', { stability: 1e-6 }, false],
    ['difficulty below 1', { difficulty: 0.5 }, false],
    ['a state that is no whole number 0–3', { state: 1.5 }, false],
    ['state 4', { state: 4 }, false],
    ['a last review still to come', { lastReview: NOW / 1000 + 3600 }, false],
    ['a field that is no number', { reps: 'three' }, false],
    ['an offset of no time zone', { lastReviewUtcOffsetMin: 5000 }, false],
  ];
  const progress = { word_progress: {}, word_progress_write: { other: { lvl: 1, next: 60 } } };
  for (const [what, change] of cases) progress.word_progress[what] = JSON.parse(JSON.stringify(Object.assign({}, good, change)));
  const read = plain(readProgressFile(buildProgressFile(Object.assign({}, exported, { progress })), NOW));
  assert.equal(read.ok, true);
  for (const [what, change, kept] of cases) {
    const entry = read.file.progress.word_progress[what];
    assert.deepEqual(entry, kept ? JSON.parse(JSON.stringify(Object.assign({}, good, change))) : { lvl: 3, next: 1767700000 }, what);
  }
  assert.deepEqual(read.file.progress.word_progress_write, progress.word_progress_write);
  // Reviews carry the learner's UTC offset at each answer.
  const withOffsets = buildProgressFile(Object.assign({}, exported, { reviews: [review(1000, { utcOffsetMin: -300 }), review(2000, { utcOffsetMin: null })] }));
  assert.deepEqual(plain(readProgressFile(withOffsets)).file.reviews.map((r) => r.utcOffsetMin), [-300, null]);
  assert.deepEqual(plain(readProgressFile(withOffsets.replace('"utcOffsetMin":-300', '"utcOffsetMin":"-300"'))), { ok: false, problem: 'malformed' });
});
