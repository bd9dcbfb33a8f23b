'use strict';
// A data folder that fills up, then turns read-only, in the middle of a session: every change that
// cannot be stored (an answer, ⭐, a deck move) is shown as not saved, nothing stored before is lost,
// and once there is room again the session goes on. The folder is a small tmpfs of its own (tests
// run as root); for the second part its permission bits forbid writing, which the program (started
// without root's override of them) must respect.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { IDENTIFIER, startDisplay, startApp, waitFor, sleep, withoutRootOverride } = require('./harness.js');
const {
  value, until, press, recordConsole, deckListShown, goHome, startSession, answerFlashcard, flashcardReady,
} = require('./journeys/steps.js');

const NOT_SAVED = /Nicht gespeichert/;

async function noticeShown(app) {
  await until(app, `() => { const n = document.getElementById('notice'); return n && !n.classList.contains('hidden') && n.textContent; }`, 'the notice');
  const text = await value(app, `() => document.getElementById('notice').textContent`);
  await value(app, `() => document.getElementById('notice').classList.add('hidden')`);
  return text;
}

// Turns the card and answers it while nothing can be stored: the card stays, the notice says so.
async function failedAnswer(app) {
  await flashcardReady(app);
  const word = await value(app, '() => cardOnScreen.word');
  await press(app, 'Space');
  await until(app, `() => !document.getElementById('controls').classList.contains('hidden')`, 'the turned card');
  await sleep(650);
  await press(app, 'Enter');
  assert.match(await noticeShown(app), NOT_SAVED);
  assert.equal(await value(app, '() => cardOnScreen && cardOnScreen.word'), word, 'the same card stays on screen');
}

function fill(dir) {
  const filler = path.join(dir, 'filler');
  const fd = fs.openSync(filler, 'w');
  const block = Buffer.alloc(64 * 1024, 1);
  try {
    for (;;) fs.writeSync(fd, block);
  } catch (e) {
    if (e.code !== 'ENOSPC') throw e;
  } finally {
    fs.closeSync(fd);
  }
  return filler;
}

test('a data folder that fills up, then turns read-only, during a session', async (t) => {
  const display = await startDisplay();
  const mount = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-full-'));
  execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=4m', 'tmpfs', mount]);
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-full-home-'));
  let app = null;
  t.after(async () => {
    if (app) await app.close();
    await display.stop();
    execFileSync('umount', ['-l', mount]);
  });
  fs.chmodSync(home, 0o755);
  app = await startApp(display.display, { home, binary: withoutRootOverride(home), env: { XDG_DATA_HOME: mount } });
  await recordConsole(app);
  const dir = path.join(mount, IDENTIFIER);
  const stored = () => JSON.parse(fs.readFileSync(path.join(dir, 'app_data.json'), 'utf8'));

  await startSession(app, 'a1', 'flash', 10);
  const known = [await answerFlashcard(app, true), await answerFlashcard(app, false)];
  const before = stored();
  const reviewsBefore = await value(app, '() => readReviews({ withUndone: true })');

  // Full: the answer, a ⭐ and a deck move are not stored, and each says so.
  const filler = fill(mount);
  await failedAnswer(app);
  await value(app, `() => document.querySelector('#flashcard .bookmark-btn').click()`);
  assert.match(await noticeShown(app), NOT_SAVED);
  assert.deepEqual(stored(), before, 'nothing stored was lost');
  assert.deepEqual(await value(app, '() => readReviews({ withUndone: false })'), reviewsBefore.filter((r) => !r.undone));

  // Room again: the same card is answered and stored.
  fs.rmSync(filler);
  await sleep(650);
  await press(app, 'Enter');
  await flashcardReady(app);
  await waitFor(() => Object.keys(stored().word_progress).length === 3, 'the third answer stored');

  // Read-only: the answer fails and says so; the deck list's move too.
  execFileSync('chmod', ['-R', 'a-w', dir]);
  try {
    await failedAnswer(app);
    await goHome(app);
    const order = await value(app, `() => [...document.querySelectorAll('.deck-card')].map((r) => r.dataset.deckId)`);
    await value(app, `() => document.querySelector('.deck-card[data-deck-id="love"] .sort-up').click()`);
    assert.match(await noticeShown(app), NOT_SAVED);
    assert.deepEqual(await value(app, `() => [...document.querySelectorAll('.deck-card')].map((r) => r.dataset.deckId)`), order,
      'the row went back');
  } finally {
    execFileSync('chmod', ['-R', 'u+w', dir]);
  }
  for (const word of known) assert.ok(stored().word_progress[word], `${word} kept`);
  assert.equal((await value(app, '() => readReviews({ withUndone: false })')).length, 3);
  await deckListShown(app);
});
