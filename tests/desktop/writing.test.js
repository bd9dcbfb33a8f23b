'use strict';
// Writing mode on the real host: a smalltalk session answered by typing through the driver (right,
// wrong with the next word by Enter, right again), its progress in app_data.json kept in the writing
// map while the flashcard map stays as it was, and the session record removed by the abort.
// Screenshots of a typed answer and a missed one go to $LEXIVO_SHOTS when that folder is given (a
// right answer moves on too quickly for a picture on this host; the page tier shows it).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { IDENTIFIER, startDisplay, startApp, waitFor, sleep } = require('./harness.js');

const ENTER = '\uE007';
const SESSION_KEY = 'lx_session:smalltalk:10:write';
// Flashcard progress from earlier training, and a key no store function knows; both must stay.
const SEED = {
  word_progress: { 'Como está?': { lvl: 4, next: 1700000000 }, 'Tudo bem?': { lvl: 2, next: 1700000000 } },
  lx_other: { kept: true },
};

// The first snapshot after key input can still show an earlier frame; the second is current.
async function shot(app, name) {
  if (!process.env.LEXIVO_SHOTS) return;
  const file = path.join(process.env.LEXIVO_SHOTS, `desktop-writing-${name}.png`);
  await app.screenshot(file);
  await app.screenshot(file);
}

const value = async (app, fn, ...args) => {
  const result = await app.run(fn, ...args);
  if (!result.ok) throw new Error(result.error);
  return result.value;
};

// Typed into whatever has the focus, as a learner's keyboard would.
async function typeKeys(app, text) {
  const actions = [];
  for (const ch of text) actions.push({ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch });
  await app.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

const cardReady = (app) => waitFor(() => value(app, `() => cardOnScreen !== null && !cardOnScreen.checked &&
  document.activeElement === document.getElementById('write-input') && trainerState.currentWord`), 'a writing card');

function storedData(app) {
  const file = path.join(app.dataDir, 'app_data.json');
  return fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : {};
}

test('writing mode on the desktop host', async (t) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-desktop-'));
  fs.mkdirSync(path.join(home, 'data', IDENTIFIER), { recursive: true });
  fs.writeFileSync(path.join(home, 'data', IDENTIFIER, 'app_data.json'), JSON.stringify(SEED));
  const display = await startDisplay();
  const app = await startApp(display.display, { home });
  t.after(async () => {
    await app.close();
    await display.stop();
  });

  await waitFor(() => value(app, `() => Boolean(document.querySelector('.deck-card[data-deck-id="smalltalk"] .deck-title'))`), 'the overview');
  // The first remaining card in session order, so the missed one (sent to the back) is not drawn next.
  await value(app, `() => { Math.random = () => 0; }`);
  await app.click('.deck-card[data-deck-id="smalltalk"] .deck-title');
  await waitFor(() => value(app, `() => Boolean(document.querySelector('#trainer-content .setup-box'))`), 'the mode choice');
  await app.click('#trainer-content .session-btn[data-mode="write"]');
  await app.click('#trainer-content .session-btn[data-count="10"]');

  const answers = [];
  const answer = async (typed, right) => {
    const word = await cardReady(app);
    const before = Math.floor(Date.now() / 1000);
    await typeKeys(app, typed === null ? word : typed);
    if (answers.length === 0) await shot(app, '1-typed');
    await typeKeys(app, ENTER);
    const result = await waitFor(() => value(app, `() => document.getElementById('write-result').textContent`), 'the result');
    answers.push({ word, right, before });
    return { word, result };
  };

  // Right: the recording (or its refusal) moves on by itself.
  assert.equal((await answer(null, true)).result, '✓ Richtig!');
  await waitFor(() => value(app, `() => trainerState.history.length === 1 && cardOnScreen && !cardOnScreen.checked`), 'the next card');

  // Wrong: the answer is shown; only Enter moves on.
  const { word: missed } = await answer('errado', false);
  await waitFor(() => value(app, `() => Boolean(document.querySelector('.write-next'))`), 'the next-word button');
  assert.equal(await app.text('#write-result .write-wrong strong'), missed);
  await shot(app, '2-wrong');
  await sleep(600);
  assert.equal(await value(app, `() => cardOnScreen.checked && trainerState.currentWord`), missed, 'waits for the learner');
  await typeKeys(app, ENTER);

  await answer(null, true);
  await waitFor(() => value(app, `() => trainerState.history.length === 2 && cardOnScreen && !cardOnScreen.checked`), 'the fourth card');
  const after = Math.floor(Date.now() / 1000);

  const data = storedData(app);
  assert.deepEqual(data.word_progress, SEED.word_progress, 'flashcard progress untouched');
  assert.deepEqual(data.lx_other, SEED.lx_other);
  for (const { word, right, before } of answers) {
    const entry = data.word_progress_write[word];
    const interval = right ? 60 : 0;
    assert.equal(entry.lvl, right ? 1 : 0, word);
    assert.ok(entry.next >= before + interval && entry.next <= after + interval, `${word}: due time`);
  }
  const record = data[SESSION_KEY];
  assert.deepEqual(record.history, answers.filter((a) => a.right).map((a) => a.word));
  assert.equal(record.cardIds.length, 10);
  assert.equal(record.cardIds[9], missed, 'the missed card went to the back');
  assert.deepEqual(record.ignore, []);

  await app.click('.abort-btn');
  await app.click('#confirm-yes');
  await waitFor(() => value(app, `() => document.getElementById('page-trainer').classList.contains('hidden')`), 'the overview');
  await waitFor(() => storedData(app)[SESSION_KEY] === undefined, 'the record to be removed');
});

// What a learner without Portuguese keys does: the accented letter from the toolbar under the field,
// by mouse and by keyboard (Tab into the toolbar, an arrow to the letter, Enter), and a near miss that
// says the accents were all that was wrong.
test('typing help on the desktop host: the accent toolbar by mouse and keyboard, the difference after a near miss', async (t) => {
  const display = await startDisplay();
  const app = await startApp(display.display);
  t.after(async () => {
    await app.close();
    await display.stop();
  });
  const KEYS = { tab: '\uE004', left: '\uE012', right: '\uE014', backspace: '\uE003' };
  await waitFor(() => value(app, `() => Boolean(document.querySelector('.deck-card[data-deck-id="smalltalk"] .deck-title'))`), 'the overview');
  await value(app, `() => { Math.random = () => 0; }`);
  await app.click('.deck-card[data-deck-id="smalltalk"] .deck-title');
  await waitFor(() => value(app, `() => Boolean(document.querySelector('#trainer-content .setup-box'))`), 'the mode choice');
  await app.click('#trainer-content .session-btn[data-mode="write"]');
  await app.click('#trainer-content .session-btn[data-count="10"]');

  assert.equal(await cardReady(app), 'Como está?');
  await typeKeys(app, 'como esta');
  await typeKeys(app, ENTER);
  await waitFor(() => value(app, `() => Boolean(document.querySelector('.write-next'))`), 'the next-word button');
  const miss = await value(app, `() => ({
    marked: [...document.querySelectorAll('#write-result .answer-diff mark')].map((m) => m.textContent),
    note: document.querySelector('#write-result .answer-diff-note').textContent,
    drawn: getComputedStyle(document.querySelector('#write-result mark')).textDecorationLine,
  })`);
  assert.deepEqual(miss, { marked: ['a', 'á'], note: 'Fast: Achte auf die Akzente.', drawn: 'underline' });
  assert.equal(storedData(app).word_progress_write['Como está?'].lvl, 0, 'scored as the miss it is');
  await shot(app, '3-near-miss');

  // The missed card again (the last one in session order now).
  await value(app, `() => { Math.random = () => 0.999; }`);
  await typeKeys(app, ENTER);
  assert.equal(await cardReady(app), 'Como está?');
  await typeKeys(app, 'Como est');
  await app.click('.accent-key[data-letter="á"]');
  const field = `() => ({ value: document.getElementById('write-input').value, focused: document.activeElement.id })`;
  assert.deepEqual(await value(app, field), { value: 'Como está', focused: 'write-input' }, 'a click inserts and leaves the keyboard in the field');
  await typeKeys(app, KEYS.backspace + KEYS.tab);
  assert.equal(await value(app, `() => document.activeElement.dataset.letter`), 'á', 'the toolbar\'s one tab stop is the letter last used');
  await typeKeys(app, KEYS.right + KEYS.right);
  assert.equal(await value(app, `() => document.activeElement.dataset.letter`), 'â');
  await typeKeys(app, KEYS.left + KEYS.left + ENTER);
  assert.deepEqual(await value(app, field), { value: 'Como está', focused: 'write-input' });
  await shot(app, '4-toolbar');
  await typeKeys(app, ENTER);
  const result = await waitFor(() => value(app, `() => document.getElementById('write-result').textContent`), 'the result');
  assert.equal(result, '✓ Richtig!');
});
