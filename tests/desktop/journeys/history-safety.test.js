'use strict';
// Nothing a learner does is lost, on the real program: train and take an answer back with Ctrl+Z;
// find yesterday's backup in Settings and restore it; export through the desktop's own file dialog,
// reset everything, import the file and have every level, due time, list word and review back.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { isDeepStrictEqual } = require('node:util');
const {
  startJourney, seedHome, value, clickWhenReady, until, shot, deckListShown, goHome, startSession, answerFlashcard, flashcardReady,
  storedProgress, waitFor,
} = require('./steps.js');

const DAY = 86400;
const nowSeconds = () => Math.floor(Date.now() / 1000);

// A backup set as an earlier day's start would have left it.
function seedBackup(dataDir, name, madeMs, progress, list) {
  const set = path.join(dataDir, 'backups', name);
  fs.mkdirSync(set, { recursive: true });
  fs.writeFileSync(path.join(set, 'app_data.json'), JSON.stringify(progress));
  fs.writeFileSync(path.join(set, 'user_custom.json'), JSON.stringify(list));
  fs.writeFileSync(path.join(set, 'manifest.json'), JSON.stringify({
    made: madeMs, reason: 'daily', words: 1, reviews: 0,
    files: { 'app_data.json': true, 'user_custom.json': true, 'review_log.sqlite3': false },
  }));
}

const storedList = (dataDir) => JSON.parse(fs.readFileSync(path.join(dataDir, 'user_custom.json'), 'utf8'));

// After a restore or an import the page loads again: a mark set on the old page before the action is
// gone from the new one, and until it has loaded, scripts may fail.
const markPage = (app) => value(app, `() => { window.__beforeReload = true; }`);
const pageReloaded = (app) => until(app, `() => !window.__beforeReload && document.readyState === 'complete' &&
  typeof navigate === 'function'`, 'the page again');

const reviews = (app) => value(app, `() => readReviews({ withUndone: true }).then((rows) => rows.map((r) =>
  ({ at: r.at, word: r.word, correct: r.correct, undone: r.undone, levelAfter: r.levelAfter })))`);

// The settings page is taller than the window: the control goes to the middle first.
async function clickSetting(app, css) {
  await value(app, `() => document.querySelector(${JSON.stringify(css)}).scrollIntoView({ block: 'center' })`);
  await clickWhenReady(app, css);
}

async function openSettings(app) {
  await value(app, `() => navigate('settings')`);
  await until(app, `() => document.getElementById('backup-list')?.getAttribute('aria-busy') === 'false'`, 'the backups');
}

const noticeShown = (app, pattern) => until(app, `() => {
  const notice = document.getElementById('notice');
  return Boolean(notice) && !notice.classList.contains('hidden') && ${pattern}.test(notice.textContent);
}`, `the notice ${pattern}`);

test('undo, restore a backup, export, reset and import on the real program', async (t) => {
  const yesterday = { word_progress: { 'Bom dia': { lvl: 4, next: nowSeconds() + 3 * DAY } } };
  const home = seedHome({ 'app_data.json': { word_progress: { Olá: { lvl: 2, next: nowSeconds() + 600 } } }, 'user_custom.json': ['Olá'] });
  const dataDir = path.join(home, 'data', 'app.lexivo.Lexivo');
  seedBackup(dataDir, '20200101-000000', Date.now() - DAY * 1000, yesterday, ['Bom dia']);
  const chooser = path.join(home, 'chooser.txt');
  const { app, display } = await startJourney(t, { home, env: { LEXIVO_AUTOMATION_CHOOSER: chooser } });
  await deckListShown(app);

  // Two answers, then Ctrl+Z: the second card is back on screen with its old level, its review undone.
  await startSession(app, 'a1', 'flash', 10);
  const first = await answerFlashcard(app, true);
  const second = await answerFlashcard(app, true);
  assert.equal(storedProgress(app).word_progress[second].lvl, 1);
  await app.keys(['Control', 'z']);
  await until(app, `() => cardOnScreen && cardOnScreen.word === ${JSON.stringify(second)}`, 'the undone card again');
  await flashcardReady(app);
  assert.equal(storedProgress(app).word_progress[second], undefined, 'never answered before: no entry');
  assert.equal(storedProgress(app).word_progress[first].lvl, 1, 'one step back only');
  assert.deepEqual((await reviews(app)).map((r) => [r.word, r.undone]), [[first, false], [second, true]]);
  await shot(app, 'undo');

  // Yesterday's backup, beside the one this start made, restored after the question.
  await goHome(app);
  await openSettings(app);
  const rows = await value(app, `() => [...document.querySelectorAll('.backup-row')].map((row) => row.dataset.backup)`);
  assert.equal(rows.length, 2, 'today\'s daily backup and yesterday\'s');
  assert.equal(rows[1], '20200101-000000');
  await shot(app, 'backups');
  await clickSetting(app, '.backup-row[data-backup="20200101-000000"] .backup-restore');
  await markPage(app);
  await app.click('#confirm-ok');
  await waitFor(() => isDeepStrictEqual(storedProgress(app), yesterday), 'yesterday\'s progress on disk');
  assert.deepEqual(storedList(dataDir), ['Bom dia']);
  await pageReloaded(app);
  await openSettings(app);
  assert.equal(await value(app, `() => document.querySelectorAll('.backup-row').length`), 3, 'what was there is a backup itself');
  assert.deepEqual(await reviews(app), [], 'yesterday\'s set held no log yet');

  // Some training on yesterday's state, one answer taken back with the Undo button.
  await goHome(app);
  await startSession(app, 'a1', 'flash', 10);
  await answerFlashcard(app, false);
  await answerFlashcard(app, true);
  await app.click('#trainer-content .undo-btn');
  await until(app, `() => readReviews({ withUndone: true }).then((rows) => rows.some((r) => r.undone))`, 'the undone review');
  await flashcardReady(app);
  await goHome(app);
  await openSettings(app);

  // Export through the desktop's own dialog, walked with the keyboard as a learner would.
  const exported = path.join(home, 'exported.json');
  await clickSetting(app, '#export-progress');
  const env = { ...process.env, DISPLAY: display.display };
  const [dialog] = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--name', 'exportieren'], { env })
    .toString().trim().split('\n');
  execFileSync('xdotool', ['windowactivate', '--sync', dialog], { env });
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+a'], { env });
  execFileSync('xdotool', ['type', '--delay', '20', exported], { env });
  execFileSync('xdotool', ['key', 'Return'], { env });
  await noticeShown(app, '/exportiert/');
  const file = JSON.parse(fs.readFileSync(exported, 'utf8'));
  assert.equal(file.format, 'lexivo-progress');
  assert.equal(file.progress.word_progress['Bom dia'].lvl, 4);
  const kept = { progress: storedProgress(app), reviews: await reviews(app) };
  assert.deepEqual(kept.reviews.map((r) => r.undone), [false, true]);

  // The full reset, then the import of the file (the dialog's stand-in answers with it).
  await clickSetting(app, '.reset-link');
  await app.click('#confirm-ok');
  await deckListShown(app);
  assert.equal(storedProgress(app).word_progress, undefined);
  assert.deepEqual(await reviews(app), []);
  fs.writeFileSync(chooser, exported);
  await openSettings(app);
  await clickSetting(app, '#import-progress');
  await until(app, `() => /1 gelernte Wörter/.test(document.querySelector('.confirm-popup .confirm-message')?.textContent)`,
    'the import question with the file\'s counts');
  await markPage(app);
  await app.click('#confirm-ok');
  await waitFor(() => isDeepStrictEqual(storedProgress(app), kept.progress), 'the imported progress');
  await pageReloaded(app);
  assert.deepEqual(await reviews(app), kept.reviews, 'every review back, the undone one too');
  assert.deepEqual(storedList(dataDir), ['Bom dia']);
  await goHome(app);
});
