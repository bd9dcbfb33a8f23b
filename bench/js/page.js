'use strict';
// What the benchmarks ask of the page: the deck list's drawn mark, and the page's own session flow.
const { waitFor } = require('../../tests/desktop/harness.js');

// Wall-clock time (ms) at which the deck list had all its rows, once the page has set the mark.
async function decksDrawnAt(browser, timeoutMs = 60000) {
  return waitFor(() => browser.run(() => {
    const mark = performance.getEntriesByName('decks-drawn')[0];
    return mark ? performance.timeOrigin + mark.startTime : null;
  }), 'the deck list', timeoutMs);
}

// Starts a flashcard session of `limit` cards of `deckId` as the card-count screen would, and waits
// for its first card.
async function startFlashSession(browser, deckId, limit) {
  await browser.run((deck, count) => startSession(deck, count, 'flash'), deckId, limit);
  await waitFor(() => browser.run(() => Boolean(document.getElementById('flashcard'))), 'the first card');
}

// Turns the card on screen through the page's own flip, as Space would.
function flipShownCard(browser) {
  return browser.run(() => {
    const card = document.getElementById('flashcard');
    if (!card) throw new Error('no card on screen');
    flipCard({ target: card });
    return trainerState.isFlipped;
  });
}

// Answers `count` cards right, one after the other, each turned first; answers keep the page's
// 500 ms gap.
async function answerCards(browser, count) {
  for (let i = 0; i < count; i++) {
    await flipShownCard(browser);
    await browser.run(async () => {
      const wait = 520 - (Date.now() - _lastSubmit);
      if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
      await submitAnswer(true);
    });
  }
}

module.exports = { decksDrawnAt, startFlashSession, flipShownCard, answerCards };
