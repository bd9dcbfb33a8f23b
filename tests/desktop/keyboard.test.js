'use strict';
// Keyboard alone on the real host: from the overview, Tab and Enter reach a deck and both set-up screens;
// a whole flashcard session is trained with Space and Enter, and a whole writing session by typing, one
// miss moved on with Enter, back to the overview each time from the finished screen. The page is read
// to know where the focus is and what to type, never clicked.
// Screenshots of the focused controls go to $LEXIVO_SHOTS when that folder is given.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startDisplay, startApp, waitFor } = require('./harness.js');

const value = async (app, fn, ...args) => {
  const result = await app.run(fn, ...args);
  if (!result.ok) throw new Error(result.error);
  return result.value;
};

async function shot(app, name) {
  if (process.env.LEXIVO_SHOTS) await app.screenshot(path.join(process.env.LEXIVO_SHOTS, `desktop-keyboard-${name}.png`));
}

// Tabs until the focused element matches `selector`; a page that never gets there fails.
async function tabTo(app, selector, limit = 60) {
  for (let i = 0; i < limit; i++) {
    await app.keys('Tab');
    if (await value(app, '(s) => document.activeElement.matches(s)', selector)) return;
  }
  throw new Error(`Tab never reached ${selector}`);
}

const focusedIs = (app, selector) => waitFor(() => value(app, '(s) => document.activeElement.matches(s)', selector), selector);

function storedData(app) {
  const file = path.join(app.dataDir, 'app_data.json');
  return fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : {};
}

// Overview → deck title → mode → 10 cards, by Tab and Enter only; each screen takes the focus.
async function startByKeys(app, deck, mode) {
  await waitFor(() => value(app, `(d) => Boolean(document.querySelector('.deck-card[data-deck-id="' + d + '"] .deck-title'))`, deck), 'the overview');
  await tabTo(app, `.deck-title[data-deck="${deck}"]`);
  await shot(app, `${mode}-1-deck`);
  await app.keys('Enter');
  await focusedIs(app, '.setup-box h2');
  await tabTo(app, `.session-btn[data-mode="${mode}"]`, 3);
  await app.keys('Enter');
  await focusedIs(app, '.setup-box h2');
  await tabTo(app, '.session-btn[data-count="10"]', 2);
  await shot(app, `${mode}-2-count`);
  await app.keys('Enter');
}

// From the finished screen (its heading focused) back to the overview.
async function finishByKeys(app) {
  await focusedIs(app, '.finished-box h2');
  await tabTo(app, '.finished-box .session-btn', 1);
  await app.keys('Enter');
  await waitFor(() => value(app, `() => !document.getElementById('page-decks').classList.contains('hidden')`), 'the overview');
}

test('a flashcard and a writing session trained with the keyboard alone', async (t) => {
  const display = await startDisplay();
  const app = await startApp(display.display);
  t.after(async () => {
    await app.close();
    await display.stop();
  });

  // Flashcards: every card turned with Space and known with Enter.
  await startByKeys(app, 'smalltalk', 'flash');
  const flashed = [];
  for (let i = 0; i < 10; i++) {
    const word = await waitFor(() => value(app, `() => !_submitting && (cardOnScreen !== null && cardOnScreen.mode === 'flash') &&
      Boolean(document.getElementById('flashcard')) && document.activeElement === document.getElementById('flashcard') &&
      Date.now() - _lastSubmit >= ANSWER_GAP_MS && trainerState.currentWord`), 'the next card');
    flashed.push(word);
    await app.keys('Space');
    await waitFor(() => value(app, `() => !document.getElementById('controls').classList.contains('hidden')`), 'the turned card');
    if (i === 0) await shot(app, 'flash-3-turned');
    await app.keys('Enter');
  }
  await finishByKeys(app);
  const afterFlash = storedData(app);
  assert.equal(new Set(flashed).size, 10);
  for (const word of flashed) assert.equal(afterFlash.word_progress[word].lvl, 1, word);
  assert.equal(afterFlash['lx_session:smalltalk:10:flash'], undefined, 'the finished session left no record');

  // Writing: each card typed into the focused field; one miss first, moved on with Enter.
  await startByKeys(app, 'love', 'write');
  const cardReady = () => waitFor(() => value(app, `() => cardOnScreen !== null && !cardOnScreen.checked &&
    document.activeElement === document.getElementById('write-input') && trainerState.currentWord`), 'a writing card');
  const written = new Set();
  let missed = null;
  for (let answers = 0; written.size < 10 && answers < 20; answers++) {
    const word = await cardReady();
    if (missed === null) {
      missed = word;
      await app.keys('errado', 'Enter');
      await focusedIs(app, '.write-next');
      await shot(app, 'write-3-missed');
      await app.keys('Enter');
      continue;
    }
    await app.keys(word, 'Enter');
    await waitFor(() => value(app, `() => Boolean(document.querySelector('.write-correct'))`), 'the right answer');
    written.add(word);
  }
  await finishByKeys(app);
  const afterWrite = storedData(app);
  assert.equal(written.size, 10);
  assert.ok(written.has(missed), 'the missed card had to be answered right before the end');
  for (const word of written) assert.equal(afterWrite.word_progress_write[word].lvl, 1, word);
  assert.deepEqual(afterWrite.word_progress, afterFlash.word_progress, 'flashcard progress untouched');
  assert.equal(afterWrite['lx_session:love:10:write'], undefined);
});
