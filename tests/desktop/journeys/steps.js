'use strict';
// What a learner does with the real program, as steps for the journey tests: clicks and key presses
// through WebDriver, waits that look at the page the way a learner would (what is on screen), and the
// data files on disk. Screenshots of the key screens go to $LEXIVO_SHOTS when that folder is given.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { IDENTIFIER, startDisplay, startApp, waitFor, sleep, running } = require('../harness.js');

const KEY = { Enter: '\uE007', ArrowRight: '\uE014', ArrowDown: '\uE015', Space: ' ', 1: '1' };
// The trainer takes one answer per 500 ms; a little more keeps key presses from being dropped.
const ANSWER_GAP_MS = 600;

// The page's value of `fn`, or the page's error as a thrown Error.
async function value(app, fn, ...args) {
  const result = await app.run(fn, ...args);
  if (!result.ok) throw new Error(result.error);
  return result.value;
}

const until = (app, fn, what, timeoutMs) => waitFor(() => value(app, fn), what, timeoutMs);

// A click on an element that may still be moving into place (a card drawn a moment ago): the driver
// refuses a click that would land on something else, so it is tried again until it lands.
async function clickWhenReady(app, css) {
  await waitFor(async () => {
    try {
      await app.click(css);
      return true;
    } catch (e) {
      // Covered for a moment, or drawn anew between finding and clicking: nothing was clicked yet.
      if (/intercepted|not interactable|stale element/.test(e.message)) return false;
      throw e;
    }
  }, `a click on ${css}`, 5000);
}

// Key presses go to whatever has the focus, as from a keyboard.
async function press(app, ...names) {
  const actions = [];
  for (const name of names) {
    const key = KEY[name] || name;
    actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key });
  }
  await app.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

async function type(app, text) {
  await press(app, ...text);
}

// The first snapshot after input can still show an earlier frame; the second is current.
async function shot(app, name) {
  if (!process.env.LEXIVO_SHOTS) return;
  fs.mkdirSync(process.env.LEXIVO_SHOTS, { recursive: true });
  const file = path.join(process.env.LEXIVO_SHOTS, `journey-${name}.png`);
  await app.screenshot(file);
  await app.screenshot(file);
}

// Console lines of the page from now on (the host prints none of them).
async function recordConsole(app) {
  await value(app, `() => {
    if (window.__journeyConsole) return;
    window.__journeyConsole = [];
    for (const level of ['log', 'warn', 'error']) {
      const original = console[level];
      console[level] = (...args) => {
        window.__journeyConsole.push(args.map((a) => (a instanceof Error ? a.message : String(a))).join(' '));
        original.apply(console, args);
      };
    }
  }`);
}

const consoleLines = (app) => value(app, '() => window.__journeyConsole.slice()');

// ---- Files on disk ----

// The progress document as it is on disk, {} before the first write.
function storedProgress(app) {
  const file = path.join(app.dataDir, 'app_data.json');
  return fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : {};
}

// A data folder prepared before the program starts, as an earlier run would have left it.
function seedHome(files) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-journey-'));
  const dir = path.join(home, 'data', IDENTIFIER);
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, content] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), JSON.stringify(content));
  return home;
}

// The deck file as shipped, read from the front-end the program was built from.
function shippedDeck(deckId) {
  const data = JSON.parse(fs.readFileSync(path.join(__dirname, '..', '..', '..', 'frontend', 'data', 'flashcards',
    `${deckId}.json`), 'utf8'));
  return data.items && typeof data.items === 'object' ? data.items : data;
}

// ---- One program run per journey ----

// A display and the program on it, both ended after the test.
async function startJourney(t, options = {}) {
  const display = await startDisplay();
  const run = { display, app: await startApp(display.display, options) };
  t.after(async () => {
    await run.app.close();
    await display.stop();
  });
  await recordConsole(run.app);
  return run;
}

// The program (the driver's child: a wrapper execs it in place) and the web view's helper processes.
const appProcesses = (app) => app.processes();

// Ctrl+Q on this program's own window, as the learner quits. Resolves once the program and its web
// view processes have ended (the web view may still be storing when the window goes) and the driver
// is closed.
async function quitWithCtrlQ(run) {
  const env = { ...process.env, DISPLAY: run.display.display };
  const { program, all } = appProcesses(run.app);
  const [windowId] = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(program)], { env })
    .toString().trim().split('\n');
  execFileSync('xdotool', ['windowactivate', '--sync', windowId, 'key', '--clearmodifiers', 'ctrl+q'], { env });
  await waitFor(() => !all.some(running), 'the program to end');
  await run.app.close();
}

// ---- The deck list ----

const deckRows = (app) => value(app, `() => [...document.querySelectorAll('#deck-list .deck-card')].map((row) => ({
  id: row.dataset.deckId, title: row.querySelector('.deck-title').textContent,
  pct: row.querySelector('.progress-label').textContent }))`);

async function deckListShown(app) {
  // The rows of an earlier drawing stay while the list is read again: wait for the new ones.
  return until(app, `() => !document.getElementById('page-decks').classList.contains('hidden') &&
    !document.getElementById('deck-list').hasAttribute('aria-busy') &&
    document.querySelectorAll('#deck-list .deck-card').length > 0`, 'the deck list');
}

async function goHome(app) {
  await app.click('.logo');
  await deckListShown(app);
}

// ---- The header ----

// Through the language menu, as a learner picks a language.
async function chooseLanguage(app, lang) {
  await app.click('#lang-trigger');
  await waitFor(() => app.visible(`#lang-menu [data-lang="${lang}"]`), 'the language menu');
  await app.click(`#lang-menu [data-lang="${lang}"]`);
  await until(app, `() => document.documentElement.lang === '${lang}'`, `the language ${lang}`);
}

// ---- The trainer ----

// From the deck list through the mode and count screens; resolves once the first card is on screen.
async function startSession(app, deckId, mode, count) {
  await deckListShown(app);
  await app.click(`.deck-card[data-deck-id="${deckId}"] .deck-title`);
  await until(app, `() => Boolean(document.querySelector('#trainer-content .setup-box [data-mode="${mode}"]'))`,
    'the mode choice');
  await app.click(`#trainer-content .session-btn[data-mode="${mode}"]`);
  await until(app, `() => Boolean(document.querySelector('#trainer-content .setup-box [data-count]:not([data-title])'))`,
    'the card counts');
  await app.click(count === 'all' ? '#trainer-content .session-btn[data-count]:last-child'
    : `#trainer-content .session-btn[data-count="${count}"]`);
  return mode === 'write' ? writingCardReady(app) : flashcardReady(app);
}

const sessionDone = (app) => value(app, `() => document.querySelector('#trainer-content .progress-text').textContent`);
const finished = (app) => value(app, `() => Boolean(document.querySelector('#trainer-content .finished-box'))`);

// For `value`: turns the card on screen and answers it right through the page's own functions, at
// once (the answer gap forgotten); the word answered.
const ANSWER_RIGHT_NOW = `async () => {
  const card = cardOnScreen;
  flipCard({ target: document.getElementById('flashcard') });
  _lastSubmit = 0;
  await submitAnswer(true);
  return card.word;
}`;

// A fresh, unturned card whose buttons are hidden, or the finished screen.
async function flashcardReady(app) {
  await until(app, `() => Boolean(document.querySelector('#trainer-content .finished-box')) || (() => {
    const card = document.getElementById('flashcard');
    return card && !card.dataset.journeyAnswered && card.querySelector('.card-back').classList.contains('hidden') &&
      document.getElementById('controls').classList.contains('hidden');
  })()`, 'the next card');
}

let lastAnswer = 0;

// Space turns the card; Enter (or → when `key` says so) knows it, 1 does not. Returns the word key.
async function answerFlashcard(app, correct, key = correct ? 'Enter' : '1') {
  await flashcardReady(app);
  await press(app, 'Space');
  const word = await until(app, `() => !document.getElementById('controls').classList.contains('hidden') &&
    document.querySelector('#flashcard .card-back-text').textContent`, 'the turned card');
  await value(app, `() => { document.getElementById('flashcard').dataset.journeyAnswered = '1'; }`);
  const wait = lastAnswer + ANSWER_GAP_MS - Date.now();
  if (wait > 0) await sleep(wait);
  await press(app, key);
  // Counted from when the key has reached the page: a slow delivery must not shorten the next gap.
  lastAnswer = Date.now();
  await flashcardReady(app);
  return word;
}

// An empty, focused input on a card not yet checked.
async function writingCardReady(app) {
  await until(app, `() => Boolean(document.querySelector('#trainer-content .finished-box')) || (() => {
    const input = document.getElementById('write-input');
    return input && !input.disabled && input.value === '' && document.activeElement === input &&
      document.getElementById('write-result').textContent === '';
  })()`, 'the next writing card');
}

// ---- Sync ----

// Settings, "Choose folder…", answered by the chooser stand-in (the file LEXIVO_AUTOMATION_CHOOSER
// names); resolves once the state shows the folder.
async function turnSyncOn(app) {
  await value(app, `() => { setLang('en'); navigate('settings'); }`);
  await clickWhenReady(app, '#sync-choose');
  await until(app, `() => Boolean(document.getElementById('sync-folder'))`, 'the sync state');
}

// A file for the chooser stand-in that answers every folder choice with `folder`.
function folderChoice(folder) {
  const file = `${folder}.choice`;
  fs.writeFileSync(file, `${folder}\n`);
  return file;
}

// Both computers merge until their progress documents hold the same entry for every word (the
// order of the words in the file is each computer's own).
async function mergedAlike(a, b, what, timeoutMs = 60000) {
  const progress = (app) => JSON.stringify(Object.entries(storedProgress(app).word_progress || {}).sort(([x], [y]) => (x < y ? -1 : 1)));
  await waitFor(async () => {
    await Promise.all([value(a, '() => syncMergeNow()'), value(b, '() => syncMergeNow()')]);
    return progress(a) === progress(b);
  }, what, timeoutMs);
}

module.exports = {
  value, until, clickWhenReady, press, type, shot, recordConsole, consoleLines, storedProgress, seedHome, shippedDeck,
  startJourney, appProcesses, quitWithCtrlQ, deckRows, deckListShown, goHome, chooseLanguage, startSession,
  sessionDone, finished, flashcardReady, answerFlashcard, writingCardReady, waitFor, startApp, ANSWER_RIGHT_NOW,
  turnSyncOn, folderChoice, mergedAlike,
};
