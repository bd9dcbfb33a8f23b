'use strict';
// A learner's own deck on the real program, with espeak-ng and the Portuguese morphology installed: a
// noun card without a recording is spoken on the turned flashcard and after a written answer, the
// verb in the other card is marked and opens its generated table, and a short Verbs session drills it.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startJourney, seedHome, value, until, press, type, startSession, flashcardReady, writingCardReady, goHome,
  storedProgress } = require('./steps.js');

const DECK = 'own:falas01';
const ITEMS = { 'o livro': { de: 'das Buch', en: 'the book' }, 'Eu falo depressa.': { de: 'Ich spreche schnell.', en: 'I speak fast.' } };

// The sounds played to their end, each as the address the page gave the card's player (the host's
// bridge hands the element the fetched file as a blob); recorded before the view moves on. (An
// error event may come first: a player given its address before play() fails to load it on the page
// scheme, and plays once started, as the shipped recordings do.)
const listenForSounds = (app) => value(app, `() => {
  window.__endedSounds = [];
  document.addEventListener('ended', (event) => {
    if (event.target.id === 'tts-player') window.__endedSounds.push(recordingPath(cardOnScreen.word));
  }, true);
}`);
const playedSound = (app, count, what) => until(app, `() => window.__endedSounds.length >= ${count} && window.__endedSounds[${count - 1}]`,
  what, 20000);

test('an own deck: its noun is spoken in both modes, its verb opens the generated table', async (t) => {
  const home = seedHome({
    'own_decks.json': { decks: [{ id: DECK }] },
    'deck-falas01.json': { _metadata: { titles: { de: 'Falas', en: 'Falas' } }, items: ITEMS },
  });
  const { app } = await startJourney(t, { home });
  await listenForSounds(app);
  await startSession(app, DECK, 'flash', 'all');
  const seen = new Set();
  while (seen.size < 2) {
    await flashcardReady(app);
    const word = await value(app, '() => cardOnScreen.word');
    await press(app, 'Space');
    await until(app, `() => !document.getElementById('controls').classList.contains('hidden')`, 'the turned card');
    assert.match(String(await playedSound(app, seen.size + 1, `the sound of ${word}`)), /^speech\/[0-9a-f]{32}\.wav$/, word);
    if (word === 'Eu falo depressa.') {
      assert.deepEqual(await value(app, `() => [...document.querySelectorAll('#flashcard .verb-highlight')].map((m) => m.textContent)`), ['falo']);
      await app.click('#flashcard .verb-highlight');
      await until(app, `() => Boolean(document.querySelector('.verb-popup-overlay .vp-table'))`, 'the pop-up of falar');
      const popup = await value(app, `() => [document.querySelector('.vp-infin').textContent,
        ...[...document.querySelectorAll('.vp-table')].map((table) => table.querySelector('caption').textContent + ': ' +
          [...table.querySelectorAll('.vp-form')].map((f) => f.textContent).join(' '))]`);
      assert.deepEqual(popup, ['falar', 'Presente: falo falas fala falamos falam',
        'Pretérito Perfeito: falei falaste falou falámos falaram']);
      await press(app, '\uE00C'); // Escape
      await until(app, `() => !document.querySelector('.verb-popup-overlay')`, 'the pop-up closed');
    }
    seen.add(word);
    await value(app, `() => { _lastSubmit = 0; }`);
    await press(app, 'Enter');
  }

  // Writing: a right answer plays the card's sound before the next card.
  await goHome(app);
  await startSession(app, DECK, 'write', 'all');
  const word = await value(app, '() => cardOnScreen.word');
  await type(app, word);
  await press(app, 'Enter');
  assert.match(String(await playedSound(app, 3, `the written ${word} spoken`)), /^speech\/[0-9a-f]{32}\.wav$/);

  // Verbs: the link beside the mode choice, falar's forms from the generator; one typed right, one
  // wrong that is another form of falar and is told as such.
  await goHome(app);
  await app.click(`.deck-card[data-deck-id="${DECK}"] .deck-title`);
  await until(app, `() => Boolean(document.querySelector('#trainer-content .verb-drill-link'))`, 'the Verbs link');
  await app.click('#trainer-content .verb-drill-link');
  await until(app, `() => Boolean(document.querySelector('#trainer-content .setup-box[data-setup="count"]'))`, 'the form counts');
  await app.click('#trainer-content .session-btn[data-count]:last-child');
  await writingCardReady(app);
  const right = await value(app, '() => cardOnScreen.word');
  assert.match(right, /^falar\|[a-z_]+\|(present|preterito)$/);
  await type(app, await value(app, '() => trainerState.items[cardOnScreen.word].form'));
  await press(app, 'Enter');
  await until(app, `() => Boolean(document.querySelector('.write-correct'))`, 'the right form');
  await writingCardReady(app);
  // The other tense's form of the person asked (for nós, eu's form of the tense asked: falamos is
  // also the Brazilian preterite).
  const miss = await value(app, `() => {
    const asked = trainerState.items[cardOnScreen.word];
    const nos = asked.person === 'nos';
    const tense = nos ? asked.tense : (asked.tense === 'present' ? 'preterito' : 'present');
    const person = nos ? 'eu' : asked.person;
    return { word: cardOnScreen.word, tense, person, typed: _verbDrillTables.get('falar')[tense][person] };
  }`);
  await type(app, miss.typed);
  await press(app, 'Enter');
  // The next-word button comes once the answer is stored.
  await until(app, `() => Boolean(document.querySelector('.verb-diagnosis') && document.querySelector('.write-next'))`, 'the diagnosis');
  const persons = { eu: 'eu', tu: 'tu', ele_ela_voce: 'ele/ela/você', voces_eles_elas: 'vocês/eles/elas' };
  assert.equal(await value(app, `() => document.querySelector('.verb-diagnosis').textContent`),
    `Du hast eine andere Form getippt: ${{ present: 'Präsens', preterito: 'Perfekt' }[miss.tense]}, ${persons[miss.person]}.`);
  assert.deepEqual(await value(app, `async () => (await readReviews({})).filter((r) => r.mode === 'verbs').map((r) => [r.word, r.correct])`),
    [[right, true], [miss.word, false]]);
  const stored = storedProgress(app).verb_progress;
  assert.deepEqual([stored[right].lvl, stored[miss.word].lvl], [1, 0]);
  assert.deepEqual(await value(app, '() => window.__journeyConsole.filter((line) => /error|fail/i.test(line))'), []);
});
