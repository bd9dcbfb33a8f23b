'use strict';
// Steps the trainer tests share, on a page over the fake desktop host: what the data files and the
// review log hold, waiting for a flashcard, and answering it with the keys a learner uses.

// The progress document as the fake host holds it, {} before the first write.
const storedDocument = (page) => page.evaluate(() => JSON.parse(window.__fake.files['app_data.json'] || '{}'));

const loggedReviews = (page) => page.evaluate(() => window.__fake.reviews.map((r) => Object.assign({}, r)));

// A flashcard on screen, with no answer or undo in flight.
const flashReady = (page) => page.waitForFunction(() => !_submitting && !_undoing && cardOnScreen && cardOnScreen.mode === 'flash' &&
  Boolean(document.getElementById('flashcard')));

// Space turns the card, Enter knows it, 1 does not; the answer gap is lifted so tests need not wait.
async function answerFlashcard(page, correct) {
  await page.keyboard.press('Space');
  await page.evaluate(() => { _lastSubmit = 0; });
  await page.keyboard.press(correct ? 'Enter' : '1');
  await page.waitForFunction(() => !_submitting);
}

module.exports = { storedDocument, loggedReviews, flashReady, answerFlashcard };
