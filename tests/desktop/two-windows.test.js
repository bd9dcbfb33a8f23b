'use strict';
// Two instances of the program on the same data folder, as a learner with two windows open: answers
// given in both, one after the other and at the same moment, all end up in the progress document,
// and ⭐ pressed in both at once keeps both words in the personal list.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { IDENTIFIER, startDisplay, startApp } = require('./harness.js');
const { value, deckListShown, startSession, ANSWER_RIGHT_NOW } = require('./journeys/steps.js');

test('two windows at once lose no answer and no saved word', async (t) => {
  const display = await startDisplay();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-two-windows-'));
  const first = await startApp(display.display, { home });
  const second = await startApp(display.display, { home });
  t.after(async () => {
    await first.close();
    await second.close();
    await display.stop();
  });
  const stored = () => JSON.parse(fs.readFileSync(path.join(home, 'data', IDENTIFIER, 'app_data.json'), 'utf8'));
  for (const app of [first, second]) await deckListShown(app);
  // Different decks, so every answer is another word; each window keeps its own session record.
  await startSession(first, 'a1', 'flash', 30);
  await startSession(second, 'smalltalk', 'flash', 30);

  const answered = [];
  for (let i = 0; i < 6; i++) {
    answered.push(await value(first, ANSWER_RIGHT_NOW));
    answered.push(await value(second, ANSWER_RIGHT_NOW));
  }
  for (let i = 0; i < 6; i++) {
    answered.push(...await Promise.all([value(first, ANSWER_RIGHT_NOW), value(second, ANSWER_RIGHT_NOW)]));
  }
  const progress = stored().word_progress;
  assert.equal(answered.length, 24);
  for (const word of answered) assert.equal(progress[word] && progress[word].lvl, 1, `${word} is stored`);
  assert.equal(stored()['lx_session:a1:30:flash'].history.length, 12);
  assert.equal(stored()['lx_session:smalltalk:30:flash'].history.length, 12);

  const saves = await Promise.all([first, second].map((app) => value(app, `async () => {
    const word = cardOnScreen.word;
    await addToCustomList(new MouseEvent('click'));
    return word;
  }`)));
  const list = JSON.parse(fs.readFileSync(path.join(home, 'data', IDENTIFIER, 'user_custom.json'), 'utf8'));
  assert.deepEqual(list.slice().sort(), saves.slice().sort());
});
