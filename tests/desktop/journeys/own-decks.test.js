'use strict';
// A learner makes a deck of their own on the real program: "New deck" under the deck list, a name, two
// cards, a spreadsheet of German prompts imported through the file dialog, back to the list where the
// deck has its row; trains it in both modes; and finds it all in the data folder.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const { startJourney, value, until, shot, deckListShown, goHome, startSession, answerFlashcard, finished, storedProgress,
  type, press, waitFor } = require('./steps.js');

async function typeInto(app, css, text) {
  await value(app, `(css, text) => { const input = document.querySelector(css); input.value = text; }`, css, text);
}

test('an own deck, made, filled from a spreadsheet and trained', async (t) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-journey-'));
  const chooser = path.join(home, 'chooser.txt');
  const sheet = path.join(home, 'Küche.csv');
  fs.writeFileSync(sheet, '\ufeffPortugiesisch;Deutsch\r\no prato;der Teller\r\n"o copo; de vinho";das Weinglas\r\na faca;das Messer\r\n');
  fs.writeFileSync(chooser, sheet);
  const { app } = await startJourney(t, { home, env: { LEXIVO_AUTOMATION_CHOOSER: chooser } });
  await deckListShown(app);
  await app.click('#new-deck');
  await until(app, `() => Boolean(document.getElementById('confirm-field'))`, 'the new deck\'s name');
  await app.click('#confirm-ok');
  await until(app, `() => Boolean(document.getElementById('card-word'))`, 'the deck editor');
  await typeInto(app, '#deck-name', 'Cozinha');
  await app.click('.editor-name button');
  await until(app, `() => document.querySelector('#deck-edit-content h1').textContent === 'Cozinha'`, 'the new name');
  for (const [word, prompt] of [['a faca', 'das Messer'], ['o garfo', 'die Gabel']]) {
    const count = await value(app, `() => document.querySelectorAll('.editor-card').length`);
    await typeInto(app, '#card-word', word);
    await typeInto(app, '#card-prompt-de', prompt);
    await app.click('#card-submit');
    await until(app, `() => document.querySelectorAll('.editor-card').length === ${count + 1}`, `the card ${word}`);
  }
  await app.click('#table-import-btn');
  await until(app, `() => Boolean(document.getElementById('table-import-go'))`, 'the spreadsheet preview');
  assert.equal(await value(app, `() => document.querySelector('#table-import p[role="status"]').textContent`),
    '2 Karten können importiert werden; 1 Zeile ist nicht verwendbar.');
  await shot(app, 'spreadsheet-preview');
  await app.click('#table-import-go');
  await until(app, `() => document.querySelectorAll('.editor-card').length === 4`, 'the imported cards');
  await shot(app, 'deck-editor');

  const index = JSON.parse(fs.readFileSync(path.join(app.dataDir, 'own_decks.json'), 'utf8'));
  const [{ id }] = index.decks;
  const deck = JSON.parse(fs.readFileSync(path.join(app.dataDir, `deck-${id.slice(4)}.json`), 'utf8'));
  assert.deepEqual(deck.items, { 'a faca': { de: 'das Messer' }, 'o garfo': { de: 'die Gabel' },
    'o prato': { de: 'der Teller' }, 'o copo; de vinho': { de: 'das Weinglas' } });

  await goHome(app);
  await until(app, `() => Boolean(document.querySelector('.deck-card[data-deck-id="${id}"] .edit-btn'))`, 'the own deck\'s row');
  await startSession(app, id, 'flash', 10);
  const answered = [];
  for (let i = 0; i < 4; i++) answered.push(await answerFlashcard(app, true));
  assert.deepEqual(answered.sort(), ['a faca', 'o copo; de vinho', 'o garfo', 'o prato']);
  assert.equal(await finished(app), true);
  assert.deepEqual(Object.keys(storedProgress(app).word_progress).sort(), answered);

  // The writing mode: the Portuguese typed for a German prompt.
  await goHome(app);
  await startSession(app, id, 'write', 10);
  const word = await value(app, '() => cardOnScreen.word');
  await type(app, word);
  await press(app, 'Enter');
  await until(app, `() => document.getElementById('write-result').textContent !== ''`, 'the check');
  await waitFor(() => (storedProgress(app).word_progress_write || {})[word]?.lvl === 1, `the written answer to ${word} on disk`);

  // Out as CSV through the dialog, and into a second deck: the same cards, row for row.
  const exported = path.join(home, 'Cozinha-export.csv');
  fs.writeFileSync(chooser, exported);
  await goHome(app);
  await app.click(`.deck-card[data-deck-id="${id}"] .edit-btn`);
  await until(app, `() => document.querySelectorAll('.editor-card').length === 4`, 'the editor again');
  await app.click('#deck-edit-content .editor-actions .editor-btn[onclick*="csv"]');
  await waitFor(() => fs.existsSync(exported), 'the exported file');
  fs.writeFileSync(chooser, exported);
  await goHome(app);
  await app.click('#new-deck');
  await until(app, `() => Boolean(document.getElementById('confirm-field'))`, 'the new deck\'s name');
  await app.click('#confirm-ok');
  await until(app, `() => Boolean(document.getElementById('table-import-btn')) && document.querySelectorAll('.editor-card').length === 0`, 'a second deck');
  await app.click('#table-import-btn');
  await until(app, `() => Boolean(document.getElementById('table-import-go'))`, 'the preview of the export');
  await app.click('#table-import-go');
  await until(app, `() => document.querySelectorAll('.editor-card').length === 4`, 'the cards of the export');
  const second = JSON.parse(fs.readFileSync(path.join(app.dataDir, 'own_decks.json'), 'utf8')).decks[1].id;
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(app.dataDir, `deck-${second.slice(4)}.json`), 'utf8')).items, deck.items);
});
