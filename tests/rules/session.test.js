'use strict';
// Sessions as data: which cards a session takes, resuming one, its figures, the next card, and what
// an answer does to it in each mode.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadRules } = require('./load.js');

const { get } = loadRules('schedule', 'session');
const { cardsByDue, buildSession, sessionRecord, sessionFigures, pickFlashcard, pickWritingCard, scoreAnswer } =
  get('({ cardsByDue, buildSession, sessionRecord, sessionFigures, pickFlashcard, pickWritingCard, scoreAnswer })');

// vm objects come from another realm: compare them as plain data.
const plain = (value) => JSON.parse(JSON.stringify(value));

const items = {
  a: { lvl: 2, next: 500 },
  b: {},
  c: { lvl: 1, next: 100 },
  d: { next: 0 },
  e: { lvl: 3, next: 100 },
};

test('a new session takes the earliest due cards, ties in deck order, due or not', () => {
  assert.deepEqual(plain(cardsByDue(items)), ['b', 'd', 'c', 'e', 'a']);
  assert.deepEqual(plain(buildSession(items, 3, null)), { sessionId: null, sessionCards: ['b', 'd', 'c'], history: [], ignore: [] });
  assert.deepEqual(plain(buildSession(items, 10, { history: ['a'] })).sessionCards, ['b', 'd', 'c', 'e', 'a'],
    'a record without cardIds counts as none');
});

test('a stored session resumes without the cards that left the deck, in any of its lists', () => {
  const record = { cardIds: ['c', 'gone', 'a', 'a'], history: ['gone', 'a'], ignore: ['x', 'c', 'a', 'a', 'gone'] };
  const session = plain(buildSession(items, 10, record, 'new-id'));
  assert.deepEqual(session, { sessionId: 'new-id', sessionCards: ['c', 'a'], history: ['a'], ignore: ['c', 'a'] },
    'a record from before session ids takes the new one');
  assert.deepEqual(plain(sessionRecord(session)), { cardIds: ['c', 'a'], history: ['a'], ignore: ['c', 'a'], id: 'new-id' });
  assert.equal(buildSession(items, 10, { ...record, id: 'kept' }, 'new-id').sessionId, 'kept', 'a resumed session keeps its id');
  assert.deepEqual(plain(sessionFigures(session)), { remaining: ['c'], done: 1, total: 2, progress: 50 });
  assert.deepEqual(plain(sessionFigures({ sessionCards: [], history: [], ignore: [] })).progress, 0);
});

test('the next flashcard: random among cards not held back, else the first remaining', () => {
  const session = { sessionCards: ['k1', 'k2', 'k3', 'k4'], history: [], ignore: ['k2', 'k4'] };
  const remaining = ['k1', 'k2', 'k3', 'k4'];
  assert.equal(pickFlashcard(session, remaining, 0), 'k1');
  assert.equal(pickFlashcard(session, remaining, 0.99), 'k3');
  assert.equal(pickFlashcard(session, ['k4', 'k2'], 0.99), 'k4', 'all held back: the first in session order');
  assert.equal(pickWritingCard(['w1', 'w2'], 0.99), 'w2', 'writing draws from every remaining card');
});

test('one scoring rule for every mode', () => {
  const start = { sessionCards: ['a', 'b', 'c', 'd', 'e'], history: ['c'], ignore: ['b', 'd', 'e'] };
  const now = 1000;
  const cases = [
    // [mode, word, correct, level, next, sessionCards, history, ignore]
    ['flash', 'b', true, 1, 1060, ['a', 'b', 'c', 'd', 'e'], ['c', 'b'], ['d', 'e']],
    ['flash', 'c', true, 2, 1600, ['a', 'b', 'c', 'd', 'e'], ['c'], ['b', 'd', 'e']], // already done: once
    ['flash', 'a', false, 0, 1000, ['a', 'b', 'c', 'd', 'e'], ['c'], ['d', 'e', 'a']], // the oldest drops out
    ['flash', 'c', false, 0, 1000, ['a', 'b', 'c', 'd', 'e'], [], ['d', 'e', 'c']],
    ['flash', 'd', false, 0, 1000, ['a', 'b', 'c', 'd', 'e'], ['c'], ['b', 'e', 'd']], // to the back of the queue
    ['write', 'b', true, 1, 1060, ['a', 'b', 'c', 'd', 'e'], ['c', 'b'], ['d', 'e']],
    ['write', 'a', false, 0, 1000, ['b', 'c', 'd', 'e', 'a'], ['c'], ['b', 'd', 'e']], // to the back of the session
    // The Verbs drill is typed: scored as the writing mode is.
    ['verbs', 'b', true, 1, 1060, ['a', 'b', 'c', 'd', 'e'], ['c', 'b'], ['d', 'e']],
    ['verbs', 'a', false, 0, 1000, ['b', 'c', 'd', 'e', 'a'], ['c'], ['b', 'd', 'e']],
  ];
  const levels = { a: { lvl: 4 }, b: {}, c: { lvl: 1 }, d: { lvl: 9 }, e: {} };
  for (const [mode, word, correct, level, next, sessionCards, history, ignore] of cases) {
    const before = JSON.stringify(start);
    const scored = plain(scoreAnswer(start, word, levels[word], correct, mode, now));
    const what = `${mode} ${correct ? 'right' : 'wrong'} on ${word}`;
    assert.deepEqual(scored, { level, next, session: { sessionCards, history, ignore } }, what);
    assert.equal(JSON.stringify(start), before, `${what}: the session given is not changed`);
  }
});
