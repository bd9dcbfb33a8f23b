'use strict';
// Progress documents of a given number of word entries, as a learner's would grow: the words of the
// shipped decks first, then made-up words, each with a level and a due time in the past or future.
const fs = require('node:fs');
const path = require('node:path');

const FLASHCARDS = path.join(__dirname, '..', '..', 'frontend', 'data', 'flashcards');

function shippedWords() {
  const catalogue = JSON.parse(fs.readFileSync(path.join(FLASHCARDS, 'index.json'), 'utf8'));
  const words = new Set();
  for (const { file } of catalogue.decks) {
    const deck = JSON.parse(fs.readFileSync(path.join(FLASHCARDS, file), 'utf8'));
    const items = deck && typeof deck.items === 'object' && !Array.isArray(deck.items) ? deck.items : {};
    for (const word of Object.keys(items)) words.add(word);
  }
  return [...words];
}

// The same document for the same count, so every run and the write baseline see the same bytes.
function progressDocument(entries, now = 1767225600) {
  const words = shippedWords().slice(0, entries);
  for (let i = words.length; i < entries; i++) words.push(`palavra inventada ${String(i).padStart(5, '0')}`);
  const progress = {};
  words.forEach((word, i) => {
    const lvl = i % 7;
    progress[word] = { lvl, next: now + ((i * 7919) % 1209600) - 604800 };
  });
  return entries === 0 ? {} : { word_progress: progress };
}

function progressText(entries) {
  return JSON.stringify(progressDocument(entries));
}

module.exports = { shippedWords, progressDocument, progressText };
