'use strict';
// The learner's own decks through the real page over a fake desktop host: making one in the editor
// (name, cards, what the form refuses, editing a trained word, deleting a card and a deck with undo),
// and the deck everywhere a built-in deck is: the overview, both training modes, My Words, statistics.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, openPage } = require('./harness.js');
const { fakeHostScript } = require('../fixtures/web/fake-hosts.js');
const { storedDocument, flashReady, answerFlashcard } = require('./trainer-steps.js');

let server;
let browser;
before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

async function open(t, files = {}) {
  const page = await openPage(browser, 'about:blank', { initScript: fakeHostScript('desktop', files) + "try { localStorage.setItem('lx_lang', 'en'); } catch (e) {}" });
  t.after(() => page.context().close());
  await page.goto(server.url);
  await page.waitForLoadState('load');
  await page.waitForFunction(() => document.querySelectorAll('.deck-card').length >= 7);
  return page;
}

const file = (page, name) => page.evaluate((n) => JSON.parse(window.__fake.files[n] || 'null'), name);
const ownIndex = (page) => file(page, 'own_decks.json');
const status = (page) => page.textContent('#card-form-status');

async function addCard(page, word, prompts) {
  await page.fill('#card-word', word);
  for (const lang of ['de', 'en', 'fr', 'it']) await page.fill(`#card-prompt-${lang}`, prompts[lang] || '');
  const run = await page.evaluate(() => _editorRun);
  await page.click('#card-submit');
  await page.waitForFunction((r) => _editorRun > r || document.getElementById('card-form-status').textContent !== '', run);
}

// Two own decks made straight in the files, as the editor leaves them.
const OWN = {
  'own_decks.json': JSON.stringify({ decks: [{ id: 'own:kitchen01' }, { id: 'own:garden01' }] }),
  'deck-kitchen01.json': JSON.stringify({ _metadata: { titles: { de: 'Küche', en: 'Kitchen', fr: 'Cuisine', it: 'Cucina' } },
    items: { 'a faca': { de: 'das Messer', en: 'the knife' }, 'o garfo': { de: 'die Gabel' } } }),
  'deck-garden01.json': JSON.stringify({ _metadata: { titles: { en: 'Garden' } }, items: { 'a flor': { en: 'the flower' } } }),
};

test('a new deck in the editor: its name, cards, what the form refuses, and the overview row', async (t) => {
  const page = await open(t);
  await page.click('#new-deck');
  // The name comes first, the default offered.
  assert.equal(await page.inputValue('#confirm-field'), 'My deck');
  await page.click('#confirm-ok');
  await page.waitForSelector('#card-word');
  const [{ id }] = (await ownIndex(page)).decks;
  assert.match(id, /^own:[a-z0-9]{4,32}$/);
  assert.equal(await page.inputValue('#deck-name'), 'My deck');

  await page.fill('#deck-name', '  Cozinha\u00a0');
  await page.click('.editor-name button');
  await page.waitForFunction(() => document.querySelector('#deck-edit-content h1').textContent === 'Cozinha');

  // The form refuses, and keeps what was typed.
  await addCard(page, '  ', { de: 'x' });
  assert.equal(await status(page), 'Enter the Portuguese word or phrase.');
  await addCard(page, 'a faca', {});
  assert.equal(await status(page), 'Enter at least one prompt.');
  assert.equal(await page.inputValue('#card-word'), 'a faca');
  // A decomposed "ç" and odd spaces around the fields: stored as NFC, trimmed.
  await addCard(page, '\u2009a cac\u0327arola\u00a0', { de: ' der Topf ', en: 'the pot' });
  assert.equal(await status(page), 'Saved: a caçarola');
  await addCard(page, 'a faca', { de: 'das Messer' });
  await addCard(page, 'a caçarola', { de: 'noch ein Topf' });
  assert.equal(await status(page), 'This deck already has a card for “a caçarola”.');

  const deck = await file(page, `deck-${id.slice(4)}.json`);
  assert.deepEqual(deck.items, { 'a caçarola': { de: 'der Topf', en: 'the pot' }, 'a faca': { de: 'das Messer' } });
  assert.deepEqual(deck._metadata.titles, { de: 'Cozinha', en: 'Cozinha', fr: 'Cozinha', it: 'Cozinha' });

  await page.click('.back-btn');
  await page.waitForSelector(`.deck-card[data-deck-id="${id}"] .edit-btn`);
  assert.equal(await page.locator('.deck-card[data-deck-id="a1"] .edit-btn').count(), 0, 'built-in decks are not edited');
  await page.evaluate(() => navigate('deck-edit?deck=a1'));
  await page.waitForFunction(() => /does not exist/.test(document.getElementById('deck-edit-content').textContent));
  await page.evaluate(() => navigate(''));
  assert.equal(await page.textContent(`.deck-card[data-deck-id="${id}"] .deck-title`), 'Cozinha');
  assert.equal(await page.textContent(`.deck-card[data-deck-id="${id}"] .progress-label`), '0%');
  assert.deepEqual(page.errors, []);
});

test('editing a trained word takes its progress along; a deleted card comes back with Undo, in its place', async (t) => {
  const progress = { word_progress: { 'o garfo': { lvl: 5, next: 99 } }, word_progress_write: { 'o garfo': { lvl: 2, next: 7 } } };
  const page = await open(t, Object.assign({ 'app_data.json': JSON.stringify(progress) }, OWN));
  assert.equal(await page.textContent('.deck-card[data-deck-id="own:kitchen01"] .progress-label'), '50%', 'its ring counts its words');
  await page.click('.deck-card[data-deck-id="own:kitchen01"] .edit-btn');
  await page.waitForSelector('.editor-card');

  await page.click('.editor-card:nth-child(2) .editor-btn:first-of-type');
  await page.waitForFunction(() => document.getElementById('card-word').value === 'o garfo');
  await addCard(page, 'um garfo', { de: 'eine Gabel' });
  const items = (await file(page, 'deck-kitchen01.json')).items;
  assert.deepEqual(Object.keys(items), ['a faca', 'um garfo'], 'in its place');
  const doc = await storedDocument(page);
  assert.deepEqual([doc.word_progress['um garfo'], doc.word_progress_write['um garfo']], [{ lvl: 5, next: 99 }, { lvl: 2, next: 7 }]);
  assert.deepEqual(doc.word_progress['o garfo'], { lvl: 5, next: 99 }, 'the old word keeps its own');

  await page.click('.editor-card:nth-child(1) .editor-btn:last-of-type');
  await page.waitForFunction(() => document.querySelectorAll('.editor-card').length === 1);
  await page.click('#card-undo');
  await page.waitForFunction(() => document.querySelectorAll('.editor-card').length === 2);
  assert.deepEqual(Object.keys((await file(page, 'deck-kitchen01.json')).items), ['a faca', 'um garfo']);
});

test('a deleted deck goes after a question and comes back with Undo, in its place', async (t) => {
  const page = await open(t, OWN);
  await page.evaluate(() => navigate('deck-edit?deck=own%3Akitchen01'));
  await page.waitForSelector('.editor-card');
  await page.click('.reset-link');
  await page.waitForSelector('#confirm-cancel');
  await page.click('#confirm-cancel');
  assert.equal((await ownIndex(page)).decks.length, 2);
  await page.click('.reset-link');
  await page.click('#confirm-ok');
  await page.waitForFunction(() => !document.querySelector('.deck-card[data-deck-id="own:kitchen01"]') && document.querySelector('.deck-card[data-deck-id="own:garden01"]'));
  assert.deepEqual((await ownIndex(page)).decks, [{ id: 'own:garden01' }]);
  assert.equal(await page.textContent('#notice .notice-line'), 'Deck “Kitchen” deleted.');
  // Over the list, in the page's flow: it covers none of the overview's controls and looks like success.
  assert.deepEqual(await page.evaluate(() => {
    const notice = document.getElementById('notice');
    const box = notice.getBoundingClientRect();
    const covered = [...document.querySelectorAll('#page-decks button, #page-decks .deck-card')].filter((el) => !notice.contains(el)).filter((el) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.left < box.right && box.left < r.right && r.top < box.bottom && box.top < r.bottom;
    });
    return [notice.previousElementSibling.className, getComputedStyle(notice).position, notice.classList.contains('success'), covered.length];
  }), ['page-header', 'static', true, 0]);
  await page.click('#notice button');
  await page.waitForSelector('.deck-card[data-deck-id="own:kitchen01"]');
  assert.deepEqual((await ownIndex(page)).decks, [{ id: 'own:kitchen01' }, { id: 'own:garden01' }]);
});

test('an own deck trains in both modes, lends its cards to My Words, has statistics, and takes no built-in id', async (t) => {
  const files = Object.assign({}, OWN, { 'user_custom.json': JSON.stringify(['a flor', 'Olá']) });
  const page = await open(t, files);
  // A catalogue entry in the own decks' namespace is not a deck.
  assert.equal(await page.evaluate(() => _deckCatalogueEntries({ decks: [{ file: 'own:kitchen01.json' }, { file: 'a1.json' }] }).length), 1);

  await page.evaluate(() => startSession('own:kitchen01', 10, 'flash'));
  await flashReady(page);
  assert.deepEqual(await page.evaluate(() => trainerState.sessionCards), ['a faca', 'o garfo']);
  await answerFlashcard(page, true);
  await flashReady(page);
  await answerFlashcard(page, true);
  await page.waitForSelector('.finished-box');
  const doc = await storedDocument(page);
  assert.deepEqual(Object.keys(doc.word_progress).sort(), ['a faca', 'o garfo']);
  assert.ok(doc['lx_session:own:kitchen01:10:flash'] === undefined, 'the finished session is gone');

  await page.evaluate(() => startSession('own:kitchen01', 10, 'write'));
  await page.waitForFunction(() => cardOnScreen && cardOnScreen.mode === 'write' && document.activeElement === document.getElementById('write-input'));
  const word = await page.evaluate(() => cardOnScreen.word);
  await page.fill('#write-input', word);
  await page.keyboard.press('Enter');
  await page.waitForFunction((w) => JSON.parse(window.__fake.files['app_data.json']).word_progress_write?.[w]?.lvl === 1, word);

  assert.deepEqual(Object.keys(await page.evaluate(() => buildCustomItems(['a flor', 'Olá']))).sort(), ['Olá', 'a flor']);

  await page.evaluate(() => { trainerState = null; navigate('stats?deck=own%3Akitchen01'); });
  await page.waitForFunction(() => document.querySelector('.stats-header h1')?.textContent === 'Kitchen' && document.querySelector('.stat-box'));
  assert.equal(await page.evaluate(() => Number(document.querySelector('.stat-box b').textContent)), 2);
  assert.deepEqual(page.errors, []);
});

test('an own card with no prompt in the interface language or German shows its first one, named in the label, in both modes', async (t) => {
  const files = Object.assign({}, OWN, {
    'deck-garden01.json': JSON.stringify({ _metadata: { titles: { en: 'Garden' } }, items: { 'a flor': { fr: 'la fleur', it: 'il fiore' } } }),
  });
  const page = await open(t, files);
  const front = () => page.evaluate(() => [document.querySelector('.card-label').textContent, document.querySelector('.card-front').textContent]);
  for (const [lang, mode, expected] of [
    ['de', 'flash', ['Französisch', 'la fleur']],
    ['en', 'write', ['French \u2192 PT', 'la fleur']],
    // A card with the interface language shows it under the interface language's name, as always.
    ['it', 'flash', ['Italiano', 'il fiore']],
  ]) {
    await page.evaluate((l) => setLang(l), lang);
    await page.evaluate((m) => startSession('own:garden01', 10, m), mode);
    await page.waitForFunction((m) => cardOnScreen && cardOnScreen.mode === m, mode);
    assert.deepEqual(await front(), expected, `${lang} ${mode}`);
    await page.evaluate(() => { trainerState = null; navigate(''); });
  }
  assert.deepEqual(page.errors, []);
});

test('a spreadsheet into an own deck: the preview\'s guesses, the learner\'s choices, the rows left out', async (t) => {
  const page = await open(t, OWN);
  await page.evaluate(() => { localStorage.setItem('lx_lang', 'de'); navigate('deck-edit?deck=own%3Akitchen01'); });
  await page.waitForSelector('#table-import-btn');
  const csv = '\ufeffPortugiesisch;Deutsch;Englisch\r\n"a colher; de sopa";Suppenlöffel;soup spoon\r\n\u00a0o prato\u00a0;Teller;plate\r\n\r\na faca;Messer;knife\r\no copo;;glass\r\no prato;noch ein Teller;plate\r\nsó\r\n';
  await page.evaluate((text) => { window.__fake.chosen = text; }, csv);
  await page.click('#table-import-btn');
  await page.waitForSelector('#table-separator');
  assert.deepEqual(await page.evaluate(() => window.__fake.opened.map((a) => a.kind)), ['table']);
  assert.equal(await page.inputValue('#table-separator'), ';');
  assert.equal(await page.isChecked('#table-header'), true);
  assert.deepEqual(await page.evaluate(() => ['word', 'de', 'en', 'fr', 'it'].map((c) => document.getElementById(`table-column-${c}`).value)), ['0', '1', '2', '', '']);
  assert.equal(await page.textContent('#table-import p[role="status"]'), '3 Karten können importiert werden; 3 Zeilen sind nicht verwendbar.');
  // "o copo" has no German prompt: the trainer will show its English one, and the preview says so first.
  assert.equal(await page.textContent('.table-no-prompt'), '1 Karte ohne Abfrage (Deutsch): sie zeigt eine in einer anderen Sprache.');
  assert.deepEqual(await page.$$eval('.table-problems li', (lis) => lis.map((li) => li.textContent)), [
    // Named by the file's line, the blank one counted, so the learner finds them in an editor.
    'Zeile 5: das Deck hat „a faca“ schon.',
    'Zeile 7: dasselbe Wort wie Zeile 3 (o prato).',
    'Zeile 8: zu wenige Felder für die gewählten Spalten.',
  ]);

  // Without the English column "o copo" has no prompt left.
  await page.selectOption('#table-column-en', '');
  assert.equal(await page.textContent('#table-import p[role="status"]'), '2 Karten können importiert werden; 4 Zeilen sind nicht verwendbar.');
  await page.selectOption('#table-column-en', '2');
  // A wrong separator breaks the quotes: said so, and the separator can be set back.
  await page.selectOption('#table-separator', ',');
  await page.waitForFunction(() => /Anführungszeichen/.test(document.getElementById('table-import').textContent));
  await page.selectOption('#table-separator', ';');
  await page.click('#table-import-go');
  await page.waitForFunction(() => document.querySelectorAll('.editor-card').length === 5);
  assert.equal(await page.textContent('#table-import'), '3 Karten importiert.');
  assert.deepEqual((await file(page, 'deck-kitchen01.json')).items, {
    'a faca': { de: 'das Messer', en: 'the knife' },
    'o garfo': { de: 'die Gabel' },
    'a colher; de sopa': { de: 'Suppenlöffel', en: 'soup spoon' },
    'o prato': { de: 'Teller', en: 'plate' },
    'o copo': { en: 'glass' },
  });

  // A file that cannot be read says why and changes nothing.
  await page.evaluate(() => { window.__fake.chosen = 'a;"nie geschlossen\nb;c'; });
  await page.click('#table-import-btn');
  await page.waitForFunction(() => /Anführungszeichen/.test(document.getElementById('table-import').textContent));
  assert.equal(Object.keys((await file(page, 'deck-kitchen01.json')).items).length, 5);
  assert.deepEqual(page.errors, []);
});

test('a deck goes out as CSV (any deck, from its statistics) and as a deck file (an own deck, from the editor)', async (t) => {
  const page = await open(t, OWN);
  await page.evaluate(() => navigate('stats?deck=test'));
  await page.click('#stats-content .overall-stats-link');
  await page.waitForFunction(() => (window.__fake.saved || []).length === 1);
  const [csv] = await page.evaluate(() => window.__fake.saved);
  assert.deepEqual([csv.name, csv.kind], ['Test.csv', 'table']);
  assert.match(csv.text, /^pt,de,en,fr,it\r\nser,/);
  assert.equal(await page.textContent('#notice .notice-line'), 'Deck exported as Test.csv.');

  await page.evaluate(() => navigate('deck-edit?deck=own%3Akitchen01'));
  await page.waitForSelector('.editor-card');
  await page.click('#deck-edit-content >> text=Export deck file…');
  await page.waitForFunction(() => window.__fake.saved.length === 2);
  const deckFile = (await page.evaluate(() => window.__fake.saved))[1];
  assert.deepEqual([deckFile.name, deckFile.kind], ['Kitchen.json', 'deck']);
  assert.deepEqual(JSON.parse(deckFile.text), JSON.parse(OWN['deck-kitchen01.json']));
  // In the editor it is said under the export buttons, where no notice lies over the page.
  await page.waitForFunction(() => document.getElementById('deck-export-status').textContent === 'Deck exported as Kitchen.json.');
  assert.equal(await page.evaluate(() => document.getElementById('deck-export-status').classList.contains('editor-success')), true);
  await page.click('#deck-edit-content >> text=Export as CSV…');
  await page.waitForFunction(() => window.__fake.saved.length === 3);
  assert.equal((await page.evaluate(() => window.__fake.saved))[2].text, 'pt,de,en,fr,it\r\na faca,das Messer,the knife,,\r\no garfo,die Gabel,,,');
});

test('a large deck shows its first hundred cards, and more on request', async (t) => {
  const page = await open(t, OWN);
  await page.evaluate(() => navigate('deck-edit?deck=own%3Agarden01'));
  await page.waitForSelector('.editor-card');
  const rows = ['pt;en', ...Array.from({ length: 1149 }, (_, i) => `palavra ${i};word ${i}`)].join('\n');
  await page.evaluate((text) => importTableText(text), rows);
  await page.click('#table-import-go');
  await page.waitForSelector('#editor-more');
  assert.equal(await page.locator('.editor-card').count(), 100);
  assert.equal(await page.textContent('#editor-more'), '100 of 1150 cards shown: show more');
  await page.click('#editor-more');
  await page.waitForFunction(() => document.querySelectorAll('.editor-card').length === 1100);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'editor-more');
  await page.click('#editor-more');
  await page.waitForFunction(() => document.querySelectorAll('.editor-card').length === 1150 && !document.getElementById('editor-more'));
});

test('a package into an own deck: a note type at a time, its fields chosen in the preview, recordings kept first', async (t) => {
  const page = await open(t, OWN);
  await page.evaluate(() => navigate('deck-edit?deck=own%3Akitchen01'));
  await page.waitForSelector('#package-import-btn');
  // What the host reports of a package it refused reaches the learner in their words.
  for (const [answer, text] of [
    [{ name: 'x.apkg', problem: 'version', detail: '7' }, 'This package’s format version (7) is not supported.'],
    [{ name: 'x.apkg', problem: 'unsafe' }, 'The package was refused: it holds links, paths outside its folder or the same file twice.'],
    [{ name: 'x.apkg', version: 3, noteTypes: [{ id: '1', name: 'Cloze', cloze: true, fields: ['Text'], notes: [] }] }, 'The package holds no notes.'],
    [{ problem: 'busy' }, 'Another package is still being read; try again in a moment.'],
  ]) {
    await page.evaluate((a) => { window.__fake.package = a; }, answer);
    await page.click('#package-import-btn');
    await page.waitForFunction((want) => document.getElementById('table-import').textContent === want, text);
  }
  // A note type as wide as the host hands over (100 fields) previews like a wide spreadsheet.
  await page.evaluate(() => {
    const fields = Array.from({ length: 100 }, (_, i) => `F${i}`);
    window.__fake.package = { name: 'wide.apkg', version: 3, noteTypes: [
      { id: '9', name: 'Wide', cloze: false, fields, notes: [{ fields: fields.map((f) => `${f} text`), sound: '' }] },
    ] };
  });
  await page.click('#package-import-btn');
  await page.waitForSelector('#package-note-type');
  assert.deepEqual(await page.evaluate(() => ({
    cells: document.querySelector('.table-preview tr').children.length,
    options: document.getElementById('table-column-word').options.length,
    line: document.querySelector('#table-import .editor-status').textContent,
  })), { cells: 50, options: 50, line: '50 columns after the first 50 are left out.' });
  await page.click('#table-import .editor-btn');
  assert.equal(await page.evaluate(() => window.__fake.closed), 1);

  await page.evaluate(() => {
    window.__fake.package = { name: 'pt.apkg', version: 3, noteTypes: [
      { id: '7', name: 'Lückentext', cloze: true, fields: ['Text', 'Extra'], notes: [{ fields: ['{{c1::olá}}', ''], sound: '' }] },
      { id: '8', name: 'Basic', cloze: false, fields: ['Front', 'Back'], notes: [
        { fields: ['a colher', 'der Löffel'], sound: 'colher.mp3' },
        { fields: ['a faca', 'das Messer'], sound: 'faca.mp3' },
        { fields: ['o prato', 'der Teller'], sound: '' },
        { fields: ['o prato', 'noch ein Teller'], sound: 'prato2.mp3' },
      ] },
    ] };
  });
  await page.click('#package-import-btn');
  await page.waitForSelector('#package-note-type');
  assert.equal(await page.inputValue('#package-note-type'), '1');
  assert.deepEqual(await page.$$eval('#package-note-type option', (os) => os.map((o) => o.textContent)),
    ['Lückentext (cloze notes cannot be imported) (1)', 'Basic (4)']);
  assert.equal(await page.isVisible('#table-header'), false);
  assert.deepEqual(await page.evaluate(() => ['word', 'de', 'en'].map((c) => document.getElementById(`table-column-${c}`).value)), ['0', '', '1']);
  await page.selectOption('#table-column-en', '');
  await page.selectOption('#table-column-de', '1');
  assert.equal(await page.textContent('#table-import p[role="status"]'), '2 cards can be imported (1 with a recording); 2 notes cannot be used.');
  assert.equal(await page.textContent('.table-no-prompt'), '2 cards without a prompt (English): they show one in another language.');
  assert.deepEqual(await page.$$eval('.table-problems li', (lis) => lis.map((li) => li.textContent)),
    ['Note 2: the deck already has “a faca”.', 'Note 4: the same word as note 3 (o prato).']);
  // The cloze type says it gives no cards; back to Basic, the choices are as they were.
  await page.selectOption('#package-note-type', '0');
  await page.waitForFunction(() => /only cloze notes/.test(document.getElementById('table-import').textContent));
  await page.selectOption('#package-note-type', '1');
  assert.equal(await page.inputValue('#table-column-de'), '1');

  // Given up, the host lets the package go; so it does once the cards are written.
  await page.click('#table-import .editor-btn');
  assert.equal(await page.evaluate(() => window.__fake.closed), 2);
  await page.click('#package-import-btn');
  await page.waitForSelector('#package-note-type');
  await page.selectOption('#table-column-en', '');
  await page.selectOption('#table-column-de', '1');
  await page.click('#table-import-go');
  await page.waitForFunction(() => document.querySelectorAll('.editor-card').length === 4);
  assert.deepEqual(await page.evaluate(() => window.__fake.keptSounds), ['colher.mp3']);
  assert.equal(await page.evaluate(() => window.__fake.closed), 3);
  const items = (await file(page, 'deck-kitchen01.json')).items;
  assert.deepEqual(items['a colher'], { de: 'der Löffel', audio: `${'0'.padStart(32, 'a')}.mp3` });
  assert.deepEqual(items['o prato'], { de: 'der Teller' });
  // The trainer plays the kept recording from the host's media folder, and an edit keeps it.
  await page.evaluate(() => noteCardRecordings({ 'a colher': { audio: `${'0'.padStart(32, 'a')}.mp3` } }));
  assert.equal(await page.evaluate(() => recordingPath('a colher')), `media/${'0'.padStart(32, 'a')}.mp3`);
  await page.evaluate(() => saveOwnCard('own:kitchen01', { word: 'a colher', prompts: { de: 'der Esslöffel' }, previousWord: 'a colher' }));
  assert.equal((await file(page, 'deck-kitchen01.json')).items['a colher'].audio, `${'0'.padStart(32, 'a')}.mp3`);
  assert.deepEqual(page.errors, []);
});

test('the editor keeps a typed name on leaving, keeps each card\'s buttons on its row, and says what was done as done', async (t) => {
  const page = await open(t);
  await page.click('#new-deck');
  await page.fill('#confirm-field', 'Cozinha');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#card-word');
  assert.equal(await page.textContent('#deck-edit-content h1'), 'Cozinha', 'the name typed first');
  const [{ id }] = (await ownIndex(page)).decks;

  // Typed, not saved, and left by the back control: the name is kept.
  await page.fill('#deck-name', 'Cozinha nova');
  await page.click('#deck-edit-content .back-btn');
  await page.waitForFunction(() => !document.getElementById('page-decks').classList.contains('hidden'));
  await page.waitForFunction((deck) => [...document.querySelectorAll('.deck-card')].some((row) =>
    row.dataset.deckId === deck && row.textContent.includes('Cozinha nova')), id);
  // An empty name is not kept: the field shows the stored one again.
  await page.evaluate((deck) => navigate('deck-edit?deck=' + encodeURIComponent(deck)), id);
  await page.waitForSelector('#card-word');
  await page.fill('#deck-name', '   ');
  await page.focus('#card-word');
  await page.waitForFunction(() => document.getElementById('deck-name').value === 'Cozinha nova');

  // A name asked for and cancelled makes no deck.
  await page.evaluate(() => navigate(''));
  await page.click('#new-deck');
  await page.keyboard.press('Escape');
  assert.equal((await ownIndex(page)).decks.length, 1);

  // Each card's buttons on its own row, also in a narrow window; a saved card is said as done.
  await page.evaluate((deck) => navigate('deck-edit?deck=' + encodeURIComponent(deck)), id);
  await page.waitForSelector('#card-word');
  await page.setViewportSize({ width: 420, height: 800 });
  await addCard(page, 'uma colher de sobremesa', { de: 'ein Dessertlöffel' });
  const saved = await page.evaluate(() => {
    const status = document.getElementById('card-form-status');
    return [status.classList.contains('editor-success'), getComputedStyle(status, '::before').content];
  });
  assert.deepEqual(saved, [true, '"✓"']);
  const rows = await page.evaluate(() => [...document.querySelectorAll('.editor-card')].map((row) => {
    const top = row.getBoundingClientRect().top;
    const buttons = [...row.querySelectorAll('.editor-btn')].map((b) => b.getBoundingClientRect());
    return buttons.length === 2 && buttons.every((b) => b.top >= top && Math.abs(b.top - buttons[0].top) < 1) && buttons[0].right <= buttons[1].left;
  }));
  assert.deepEqual(rows, [true]);

  // A deleted card is said over the list with its Undo, not in a notice over the page.
  await page.click('.editor-card .editor-btn:last-of-type');
  await page.waitForSelector('#card-undo');
  assert.match(await page.textContent('#card-list-status'), /^Card “uma colher de sobremesa” deleted\. Undo$/);
  assert.equal(await page.isVisible('#notice'), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'card-undo');
});
