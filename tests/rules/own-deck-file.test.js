'use strict';
// An own deck's file says nothing about the deck but its titles and when it was made.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadRules } = require('./load.js');

const { get } = loadRules('own-deck-file');
const cleanOwnDeck = get('cleanOwnDeck');
const plain = (value) => JSON.parse(JSON.stringify(value));
const items = { 'a faca': { de: 'das Messer' } };
const long = 'ä'.repeat(199) + '😀' + 'x';

test('an own deck keeps only titles of the four languages, at most 200 characters each, and created', () => {
  const cases = [
    ['what the editor writes stays', { titles: { de: 'K', en: 'K', fr: 'K', it: 'K' }, created: '2026-01-02T03:04:05.000Z' },
      { titles: { de: 'K', en: 'K', fr: 'K', it: 'K' }, created: '2026-01-02T03:04:05.000Z' }],
    ['an info text goes', { titles: { de: 'K' }, info: '<img src=x onerror=alert(1)>' }, { titles: { de: 'K' } }],
    ['an info text per language goes', { info: { de: '<script>x()</script>' } }, {}],
    ['sort and unknown keys go', { titles: {}, sort: -1, html: '<b>', __proto__x: 1 }, { titles: {} }],
    ['titles of other languages and of other types go', { titles: { pt: 'x', de: 7, en: 'E', onclick: 'y' } }, { titles: { en: 'E' } }],
    ['a long title is cut at 200 characters', { titles: { de: long } }, { titles: { de: 'ä'.repeat(199) + '😀' } }],
    ['titles that are no object go', { titles: ['K'], created: 5 }, {}],
    ['a created that is too long goes', { created: 'x'.repeat(65) }, {}],
  ];
  for (const [name, meta, kept] of cases) {
    assert.deepEqual(plain(cleanOwnDeck({ _metadata: meta, items })), { _metadata: kept, items }, name);
  }
});

test('a deck without metadata stays without, and the cards are left alone', () => {
  assert.deepEqual(plain(cleanOwnDeck({ items })), { items });
  assert.deepEqual(plain(cleanOwnDeck({ _metadata: '<b>x</b>', items })), { items });
  const own = JSON.parse('{"_metadata":{"titles":{"de":"K"}},"items":{"__proto__":{"de":"Proto"}}}');
  const clean = cleanOwnDeck(own);
  assert.deepEqual(Object.keys(clean.items), ['__proto__']);
  assert.equal(Object.getPrototypeOf(Object.getPrototypeOf(clean)), null, 'a plain object: no card as its prototype');
});
