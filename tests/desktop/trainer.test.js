'use strict';
// The trainer on the real host: recordings found through the page scheme, a small smalltalk session
// trained with the keyboard, its progress in app_data.json on disk, and the session resumed after
// leaving it by the logo and restarting the program.
// Screenshots of each screen go to $LEXIVO_SHOTS when that folder is given.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startDisplay, startApp, waitFor, sleep } = require('./harness.js');

const KEYS = { Space: ' ', Enter: '\uE007', 1: '1' };
const SESSION_KEY = 'lx_session:smalltalk:10:flash';

// A real key press through the driver, delivered to whatever has the focus.
async function press(app, name) {
  const value = KEYS[name];
  await app.command('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }] }],
  });
}

async function shot(app, name) {
  if (process.env.LEXIVO_SHOTS) await app.screenshot(path.join(process.env.LEXIVO_SHOTS, `desktop-${name}.png`));
}

const value = async (app, fn, ...args) => {
  const result = await app.run(fn, ...args);
  if (!result.ok) throw new Error(result.error);
  return result.value;
};

const sessionNow = (app) => value(app, `() => trainerState && {
  word: trainerState.currentWord, flipped: trainerState.isFlipped,
  cards: trainerState.sessionCards, history: trainerState.history, ignore: trainerState.ignore }`);

const cardReady = (app) => waitFor(() => value(app, `() => !_submitting && (cardOnScreen !== null && cardOnScreen.mode === 'flash') &&
  Boolean(document.getElementById('flashcard'))`), 'the next card');

function storedData(app) {
  const file = path.join(app.dataDir, 'app_data.json');
  return fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : {};
}

// From the overview through both set-up screens to the first card of smalltalk, 10 cards, flashcards.
async function openSmalltalk(app) {
  await waitFor(() => value(app, `() => Boolean(document.querySelector('.deck-card[data-deck-id="smalltalk"] .deck-title'))`), 'the overview');
  await app.click('.deck-card[data-deck-id="smalltalk"] .deck-title');
  await waitFor(() => value(app, `() => Boolean(document.querySelector('#trainer-content .setup-box'))`), 'the mode choice');
  await shot(app, '1-mode');
  await app.click('#trainer-content .session-btn[data-mode="flash"]');
  await shot(app, '2-count');
  await app.click('#trainer-content .session-btn[data-count="10"]');
  await cardReady(app);
}

// Turns the card with Space and answers it with Enter or 1, keeping the 500 ms between answers.
async function answerByKeys(app, correct) {
  await press(app, 'Space');
  await waitFor(() => value(app, `() => !document.getElementById('controls').classList.contains('hidden')`), 'the answer buttons');
  await press(app, correct ? 'Enter' : '1');
  await sleep(550);
}

test('the trainer on the desktop host', async (t) => {
  const display = await startDisplay();
  let app = await startApp(display.display);
  t.after(async () => {
    await app.close();
    await display.stop();
  });

  await t.test('a recording is found through the page scheme and a missing one is not', async () => {
    const found = await value(app, `async () => {
      const path = recordingPath('Olá');
      const head = await fetch(path, { method: 'HEAD' });
      return { path, status: head.status, type: head.headers.get('Content-Type'),
        exists: await audioFileExists(path), missing: await audioFileExists('data/audio/nada_0000000000.mp3') };
    }`);
    assert.deepEqual(found, { path: 'data/audio/olá_d88974e041.mp3', status: 200, type: 'audio/mpeg', exists: true, missing: false });
  });

  let left;
  await t.test('cards are turned and answered by keyboard; progress lands in app_data.json', async () => {
    await openSmalltalk(app);
    await shot(app, '3-front');
    const answers = [];
    for (const correct of [true, false, true]) {
      const { word } = await sessionNow(app);
      const before = Math.floor(Date.now() / 1000);
      if (answers.length === 0) {
        await press(app, 'Space');
        await shot(app, '4-turned');
        await press(app, 'Enter');
        await sleep(550);
      } else {
        await answerByKeys(app, correct);
      }
      answers.push({ word, correct, before, after: Math.floor(Date.now() / 1000) });
      await cardReady(app);
    }
    const data = storedData(app);
    for (const { word, correct, before, after } of answers) {
      const entry = data.word_progress[word];
      const interval = correct ? 60 : 0;
      assert.equal(entry.lvl, correct ? 1 : 0, word);
      assert.ok(entry.next >= before + interval && entry.next <= after + interval + 1, `${word}: due time`);
    }
    const record = data[SESSION_KEY];
    assert.equal(record.cardIds.length, 10);
    assert.deepEqual(record.history, answers.filter((a) => a.correct).map((a) => a.word));
    assert.deepEqual(record.ignore, [answers[1].word]);
    left = await sessionNow(app);

    await app.click('.logo');
    await waitFor(() => value(app, `() => document.getElementById('page-trainer').classList.contains('hidden')`), 'the overview');
  });

  await t.test('after a restart the same deck, count and mode resume the session and train to its end', async () => {
    await app.close();
    app = await startApp(display.display, { home: app.home });
    // The overview says where to start: the three answered cards are due today (two in a minute, the
    // missed one now), the others are new.
    const cards = Object.keys(JSON.parse(fs.readFileSync(path.join(__dirname, '../../frontend/data/flashcards/smalltalk.json'), 'utf8')).items).length;
    await waitFor(() => value(app, `() => Boolean(document.querySelector('.deck-card[data-deck-id="smalltalk"] .deck-due'))`), 'the due line');
    const due = await value(app, `() => [...document.querySelectorAll('.deck-card[data-deck-id="smalltalk"] .deck-due > span:not(.deck-due-gap)')]
      .map((s) => [s.className, s.textContent.replace(/\\D+/g, ' ').trim()])`);
    assert.deepEqual(due, [['deck-due-today', '3'], ['deck-due-new', String(cards - 3)]]);
    await shot(app, '0-overview');
    await openSmalltalk(app);
    const resumed = await sessionNow(app);
    assert.deepEqual([resumed.cards, resumed.history, resumed.ignore], [left.cards, left.history, left.ignore]);

    let guard = 0;
    while (!(await value(app, `() => Boolean(document.querySelector('.finished-box'))`))) {
      assert.ok(guard++ < 20, 'the session ends');
      await answerByKeys(app, true);
      await waitFor(() => value(app, `() => Boolean(document.querySelector('.finished-box')) ||
        (!_submitting && (cardOnScreen !== null && cardOnScreen.mode === 'flash'))`), 'the next card or the end');
    }
    await shot(app, '5-finished');
    // Its figures come from the review log over both runs of the program: ten answered, one missed.
    const outcome = await value(app, `() => ({
      figures: [...document.querySelectorAll('.finished-figures li')].map((li) => li.textContent.replace(/\\D+/g, ' ').trim()),
      missed: [...document.querySelectorAll('.finished-missed-word')].map((w) => w.textContent) })`);
    assert.deepEqual(outcome, { figures: ['10', '9'], missed: [left.ignore[0]] });
    const data = storedData(app);
    assert.equal(data[SESSION_KEY], undefined, 'the finished session leaves no record');
    for (const word of left.cards) assert.ok(data.word_progress[word].lvl >= 1, `${word} was learnt`);
  });
});
