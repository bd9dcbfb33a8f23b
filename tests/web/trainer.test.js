'use strict';
// The review scheduler and training sessions, driven through the real page over a fake desktop host:
// the level ladder, the session's card choice and its resumption, the answer guard, the ignore queue,
// and the ways a session ends. Small decks are served in place of deck files by request routing.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, openPage } = require('./harness.js');
const { fakeHostScript } = require('../fixtures/web/fake-hosts.js');

const INTERVALS = [0, 60, 600, 86400, 345600, 1209600];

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

// Sounds are recorded instead of judged by ear: every started media element leaves its source.
const PLAY_SPY = `
  window.__played = [];
  const realPlay = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    window.__played.push(this.getAttribute('src'));
    return realPlay.call(this);
  };`;

// `decks`: deck id → deck file served in place of data/flashcards/<id>.json; `data`: app_data.json.
// `now` fixes the clock (in Berlin).
async function open(t, { decks = {}, data, fragment = '', now } = {}) {
  const files = data ? { 'app_data.json': JSON.stringify(data) } : {};
  const clock = now === undefined ? {} : { now, timezoneId: 'Europe/Berlin' };
  const page = await openPage(browser, 'about:blank', { initScript: fakeHostScript('desktop', files) + PLAY_SPY, ...clock });
  t.after(() => page.context().close());
  for (const [id, deck] of Object.entries(decks)) {
    await page.route(`**/data/flashcards/${id}.json`, (route) => route.fulfill({ json: deck }));
  }
  await page.goto(server.url + fragment);
  await page.waitForLoadState('load');
  return page;
}

function deckOf(items) {
  return { _metadata: { titles: { de: 'Probe', en: 'Sample' } }, items };
}

// Cards whose prompts are their own word keys, all new unless `extra` says otherwise.
function cards(words, extra = {}) {
  return Object.fromEntries(words.map((w) => [w, Object.assign({ de: `de ${w}`, en: `en ${w}` }, extra[w])]));
}

const stored = (page) => page.evaluate(() => JSON.parse(window.__fake.files['app_data.json'] || '{}'));
// A session record less the id that ties its answers together in the review log.
const withoutId = (record) => {
  assert.equal(typeof record.id, 'string', 'the record carries its session id');
  const { id, ...rest } = record;
  return rest;
};

const session = (page) => page.evaluate(() => trainerState && {
  word: trainerState.currentWord,
  flipped: trainerState.isFlipped,
  cards: trainerState.sessionCards.slice(),
  history: trainerState.history.slice(),
  ignore: trainerState.ignore.slice(),
});

// A card is on screen, drawn for the current word, and no answer is in flight.
const cardReady = (page) => page.waitForFunction(() => !_submitting && (cardOnScreen !== null && cardOnScreen.mode === 'flash') &&
  Boolean(document.getElementById('flashcard')));

async function startRoute(page, deck, limit, mode = 'flash') {
  await page.evaluate(([d, l, m]) => startSession(d, l, m), [deck, limit, mode]);
  await cardReady(page);
}

// Turns the card and answers it by key, as a learner would; the 500 ms gap is waived by clearing
// the time of the last answer rather than by waiting.
async function answer(page, correct) {
  await page.keyboard.press('Space');
  await page.evaluate(() => { _lastSubmit = 0; });
  await page.keyboard.press(correct ? 'Enter' : '1');
  await page.waitForFunction(() => !_submitting);
}

test('answers move cards along the ladder: right adds one level, wrong resets to 0 and due now', async (t) => {
  const words = ['r0', 'r4', 'r5', 'r7', 'w3', 'w9'];
  const progress = { r4: { lvl: 4, next: 0 }, r5: { lvl: 5, next: 0 }, r7: { lvl: 7, next: 0 }, w3: { lvl: 3, next: 0 }, w9: { lvl: 9, next: 0 } };
  const page = await open(t, { decks: { ladder: deckOf(cards(words)) }, data: { word_progress: progress } });
  await startRoute(page, 'ladder', 10);

  // Each word is answered once as its name says (r: right, w: wrong); a missed card comes back and is then known.
  const firstAnswers = {};
  while (!(await page.$('.finished-box'))) {
    const { word } = await session(page);
    const correct = word.startsWith('r') || word in firstAnswers;
    const before = Math.floor(Date.now() / 1000);
    await answer(page, correct);
    const after = Math.floor(Date.now() / 1000);
    if (!(word in firstAnswers)) {
      firstAnswers[word] = { correct, before, after, entry: (await stored(page)).word_progress[word] };
    }
    if (!(await page.$('.finished-box'))) await cardReady(page);
  }

  const expected = { r0: 1, r4: 5, r5: 6, r7: 8, w3: 0, w9: 0 };
  for (const [word, lvl] of Object.entries(expected)) {
    const { before, after, entry } = firstAnswers[word];
    const interval = INTERVALS[Math.min(lvl, 5)];
    assert.equal(entry.lvl, lvl, `${word}: level`);
    assert.ok(entry.next >= before + interval && entry.next <= after + interval,
      `${word}: due ${entry.next} is now + ${interval}`);
  }
  const final = await stored(page);
  assert.deepEqual(final.word_progress.w3.lvl, 1, 'the missed card, answered right later, climbs from 0');
  assert.equal(final.word_progress_write, undefined, 'flashcard answers leave the writing map alone');
  assert.equal(final['lx_session:ladder:10:flash'], undefined, 'a finished session leaves no record');
  assert.deepEqual(page.errors, []);
});

test('a session takes the earliest-due cards, ties in deck order, with stored progress over the deck file', async (t) => {
  const extra = {
    c1: { next: 500 }, c3: { next: 100 }, c5: { next: 100 }, c6: { lvl: undefined }, c7: { next: 50 },
    c9: { next: 9999999999 }, c10: { next: 100 }, c12: { next: 1 },
  };
  const words = ['c1', 'c2', 'c3', 'c4', 'c5', 'c6', 'c7', 'c8', 'c9', 'c10', 'c11', 'c12'];
  const data = { word_progress: { c9: { lvl: 2, next: 0 }, c2: { lvl: 1, next: 0 } }, word_progress_write: { c1: { lvl: 1, next: 0 } } };
  const page = await open(t, { decks: { sorted: deckOf(cards(words, extra)) }, data });

  await startRoute(page, 'sorted', 10);
  const ordered = ['c2', 'c4', 'c6', 'c8', 'c9', 'c11', 'c12', 'c7', 'c3', 'c5'];
  assert.deepEqual((await session(page)).cards, ordered, 'due 0 in deck order (c9 by its stored progress), then by due time');
  assert.deepEqual(withoutId((await stored(page))['lx_session:sorted:10:flash']), { cardIds: ordered, history: [], ignore: [] },
    'the record is stored as soon as the session starts');

  // The writing map is its own: there c1 is due at once and comes first.
  const write = await page.evaluate(async () => {
    const deck = await loadDeckData('sorted', 'write');
    return [deck.items.c1.next, deck.items.c9.next, deck.title, deck.metadata.titles.de];
  });
  assert.deepEqual(write, [0, 9999999999, 'Probe', 'Probe']);

  // A word shared by two decks carries its level into both, in its own mode only.
  const shared = await page.evaluate(async () => {
    await saveWordProgress('A conta, por favor.', 3, 123, 'flash');
    const lvl = async (deck, mode) => (await loadDeckData(deck, mode)).items['A conta, por favor.'].lvl;
    return [await lvl('smalltalk', 'flash'), await lvl('compras', 'flash'), await lvl('compras', 'write')];
  });
  assert.deepEqual(shared, [3, 3, 0]);

  // Two cards started with 10: both cards, stored under the count 10.
  await startRoute(page, 'test', 10);
  assert.deepEqual((await session(page)).cards, ['ser', 'sou']);
  assert.ok((await stored(page))['lx_session:test:10:flash']);
});

test('a session left by the logo resumes; cards that left the deck are dropped from every list', async (t) => {
  const words = ['k1', 'k2', 'k3', 'k4', 'k5', 'k6'];
  const data = {
    'lx_session:keys:4:flash': { cardIds: ['k2', 'gone', 'k4', 'k6', 'lost'], history: ['gone', 'k2', 'lost'], ignore: ['lost', 'k4', 'gone'] },
  };
  const page = await open(t, { decks: { keys: deckOf(cards(words)) }, data });

  await startRoute(page, 'keys', 5);
  await answer(page, true);
  await cardReady(page);
  await answer(page, false);
  await cardReady(page);
  const running = await session(page);
  assert.equal(running.history.length, 1);
  assert.equal(running.ignore.length, 1);

  await page.click('.logo');
  await page.waitForSelector('#page-trainer.hidden', { state: 'attached' });
  await startRoute(page, 'keys', 5);
  const resumed = await session(page);
  assert.deepEqual([resumed.cards, resumed.history, resumed.ignore], [running.cards, running.history, running.ignore]);
  assert.equal(await page.textContent('.progress-text'), '1 / 5 erledigt');

  await startRoute(page, 'keys', 4);
  const cleaned = await session(page);
  assert.deepEqual([cleaned.cards, cleaned.history, cleaned.ignore], [['k2', 'k4', 'k6'], ['k2'], ['k4']]);
  assert.equal(await page.textContent('.progress-text'), '1 / 3 erledigt', 'done never exceeds total');
  assert.deepEqual(withoutId((await stored(page))['lx_session:keys:4:flash']), { cardIds: ['k2', 'k4', 'k6'], history: ['k2'], ignore: ['k4'] });
});

test('the answer guard: one answer in flight, and none within 500 ms of the last', async (t) => {
  const page = await open(t, { decks: { pair: deckOf(cards(['p1', 'p2', 'p3'])) } });
  await startRoute(page, 'pair', 10);

  // Enter twice at once: the second press falls inside 500 ms.
  await page.keyboard.press('Space');
  await page.evaluate(() => { _lastSubmit = 0; });
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !_submitting);
  await cardReady(page);
  assert.equal((await session(page)).history.length, 1);

  // With the time gap waived, a call while the first is still being stored is dropped as well.
  await page.keyboard.press('Space');
  const counts = await page.evaluate(async () => {
    _lastSubmit = 0;
    const first = submitAnswer(true);
    _lastSubmit = 0;
    await submitAnswer(true);
    await first;
    return { history: trainerState.history.length, writes: window.__fake.calls.filter((c) => /^data_file_(write|patch)$/.test(c.command)).length };
  });
  assert.equal(counts.history, 2);
  // Session start, then one write per answer: the progress entry and the record as one change.
  assert.equal(counts.writes, 1 + 2);
});

test('the ignore queue holds back the last three misses; when all remaining are held back the first comes', async (t) => {
  const page = await open(t, { decks: { queue: deckOf(cards(['k1', 'k2', 'k3', 'k4', 'k5'])) } });
  // Always the last candidate, so a choice that is not random shows.
  await page.evaluate(() => { Math.random = () => 0.999; });
  await startRoute(page, 'queue', 10);

  const steps = [
    // [card expected on screen, answer, ignore queue afterwards]
    ['k5', false, ['k5']],
    ['k4', false, ['k5', 'k4']],
    ['k3', false, ['k5', 'k4', 'k3']],
    ['k2', false, ['k4', 'k3', 'k2']],
    ['k5', true, ['k4', 'k3', 'k2']],
    ['k1', true, ['k4', 'k3', 'k2']],
    // All three remaining are held back: the first in session order, not the random pick (k4).
    ['k2', true, ['k4', 'k3']],
    ['k3', true, ['k4']],
    // One card left: a miss shows it again at once.
    ['k4', false, ['k4']],
    ['k4', true, []],
  ];
  for (const [word, correct, queue] of steps) {
    assert.equal((await session(page)).word, word);
    await answer(page, correct);
    if (queue.length || word !== 'k4' || !correct) await cardReady(page);
    assert.deepEqual((await session(page)).ignore, queue, `after ${correct ? 'right' : 'wrong'} on ${word}`);
  }
  await page.waitForSelector('.finished-box');
  assert.deepEqual((await stored(page))['lx_session:queue:10:flash'], undefined);
});

test('a card drawn while the last answer is stored comes unflipped; late keys never reach it', async (t) => {
  const page = await open(t, { decks: { late: deckOf(cards(['l1', 'l2', 'l3'])) } });
  await startRoute(page, 'late', 10);
  const first = (await session(page)).word;

  // Hold the answer's write, then the drawing of the next card (it waits for the list of recordings,
  // read again here), so the keys land in both waits.
  await page.evaluate(() => {
    window.__held = [];
    const bridge = window.__HOST_BRIDGE__;
    const invoke = bridge.invoke.bind(bridge);
    bridge.invoke = (command, args) => (/^data_file_(write|patch)$/.test(command)
      ? new Promise((resolve) => window.__held.push(resolve)).then(() => invoke(command, args))
      : invoke(command, args));
    _recordingIndexLoading = null;
  });
  let releaseProbe;
  const probeHeld = new Promise((resolve) => { releaseProbe = resolve; });
  await page.route('**/data/recordings.json', async (route) => { await probeHeld; await route.continue(); });

  await page.keyboard.press('Space');
  await page.keyboard.press('Enter');
  const mash = async () => {
    for (const key of ['Space', 'Enter', 'ArrowDown', '1', 'ArrowRight', 'Enter']) {
      await page.evaluate(() => { _lastSubmit = 0; });
      await page.keyboard.press(key);
    }
    await page.click('#flashcard');
  };
  await page.waitForFunction(() => window.__held.length === 1);
  await mash();
  // Release the answer's one write, mashing keys before and after.
  await page.evaluate(() => window.__held.shift()());
  await page.waitForFunction(() => cardOnScreen === null && !document.querySelector('.finished-box'));
  await mash();
  releaseProbe();
  await cardReady(page);

  const now = await session(page);
  assert.notEqual(now.word, first);
  assert.equal(now.flipped, false);
  assert.deepEqual(now.history, [first], 'only the first answer counted');
  assert.deepEqual(await page.evaluate(() => [
    document.querySelector('.card-back').classList.contains('hidden'),
    document.getElementById('controls').classList.contains('hidden'),
  ]), [true, true]);
  // …and the new card still turns.
  await page.keyboard.press('Space');
  assert.equal((await session(page)).flipped, true);
});

test('the ends of a session: error, set-up screens, empty deck, finish, again and abort', async (t) => {
  const page = await open(t);

  // No deck: the overview; an unknown deck: the error block whose button leads back.
  await page.evaluate(() => navigate('trainer?limit=10'));
  await page.waitForFunction(() => location.hash === '' && !document.getElementById('page-decks').classList.contains('hidden'));
  await page.evaluate(() => navigate('trainer?deck=no_such_deck&limit=10'));
  await page.waitForSelector('#trainer-content .no-decks .session-btn');
  assert.match(await page.textContent('#trainer-content .no-decks'), /^Fehler beim Laden des Decks\. Zurück$/);
  await page.click('#trainer-content .session-btn');
  await page.waitForFunction(() => location.hash === '');

  // Without a count, whatever the mode: the mode choice; then the counts for the empty personal deck.
  await page.evaluate(() => navigate('trainer?deck=user_custom&limit=0&mode=write'));
  await page.waitForSelector('.setup-box');
  assert.deepEqual(await page.$$eval('.setup-box > *', (els) => els.map((e) => e.textContent)),
    ['\u2039Meine Wörter', 'Übungsmodus wählen', 'Karteikarten', 'Schreibübung']);
  await page.click('#trainer-content button:text-is("Schreibübung")');
  assert.deepEqual(await page.$$eval('.setup-box > *', (els) => els.map((e) => e.textContent)),
    ['\u2039Meine Wörter', 'Schreibübung', '0 Karten verfügbar', '10', '20', '30', 'Alle (0)']);
  await page.click('#trainer-content button:text-is("Alle (0)")');
  await page.waitForFunction(() => location.hash.includes('limit=0&mode=write'));
  await page.waitForSelector('#trainer-content p:text-is("Übungsmodus wählen")');
  await page.click('#trainer-content button:text-is("Karteikarten")');
  await page.click('#trainer-content button:text-is("10")');
  await page.waitForSelector('.finished-box');
  assert.ok((await page.evaluate(() => window.__played)).includes('sounds/finish.wav'), 'an empty session finishes at once');

  // The two-card deck trained to its end: correct, then correct and finish together; the record is gone.
  await page.evaluate(() => { window.__played = []; });
  await startRoute(page, 'test', 10);
  await answer(page, true);
  await cardReady(page);
  await answer(page, true);
  await page.waitForSelector('.finished-box');
  assert.deepEqual((await page.evaluate(() => window.__played)).filter((s) => s.startsWith('sounds/')),
    ['sounds/correct.wav', 'sounds/correct.wav', 'sounds/finish.wav']);
  assert.deepEqual(await page.$$eval('.finished-box > :not(.finished-outcome)', (els) => els.map((e) => e.textContent)),
    ['🎯 Session beendet!', 'Gut gemacht! Alle Karten wurden erfolgreich wiederholt.', 'Zur Übersicht', 'Nochmal', 'Rückgängig']);
  assert.equal((await stored(page))['lx_session:test:10:flash'], undefined);

  // Again: a fresh session from the current due times (both cards now wait a minute).
  const hashBefore = await page.evaluate(() => location.hash);
  await page.click('#trainer-content button:text-is("Nochmal")');
  await cardReady(page);
  assert.notEqual(await page.evaluate(() => location.hash), hashBefore);
  assert.deepEqual((await session(page)).history, []);

  // Abort: "Nein" keeps everything; "Ja" deletes the record, empties the state and shows the overview.
  await page.keyboard.press('Space');
  const shownWord = (await session(page)).word;
  await page.click('.abort-btn');
  assert.equal(await page.textContent('#confirm-message'), 'Möchtest du die Übung wirklich abbrechen?');
  await page.click('#confirm-no');
  // The cards come in the order of their due times, which the two answers' seconds decide.
  const kept = await session(page);
  assert.deepEqual({ ...kept, cards: kept.cards.slice().sort() }, { word: shownWord, flipped: true, cards: ['ser', 'sou'], history: [], ignore: [] });
  await page.click('.abort-btn');
  await page.click('#confirm-yes');
  await page.waitForFunction(() => location.hash === '');
  await page.waitForFunction(() => !('lx_session:test:10:flash' in JSON.parse(window.__fake.files['app_data.json'])));
  assert.equal(await page.evaluate(() => trainerState), null);
  assert.equal((await stored(page)).word_progress.ser.lvl, 1, 'levels already stored stay');
  assert.deepEqual(page.errors, []);
});

test('the finished screen: cards answered, right at the first try, the missed words with ⭐, the next review', async (t) => {
  // Thursday 2025-03-27, 10:00 in Berlin, held still: every right answer is due again at 10:01.
  const now = Date.parse('2025-03-27T10:00:00+01:00');
  const page = await open(t, { decks: { probe: deckOf(cards(['ser', 'sou', 'estar'])) }, now });
  const outcome = () => page.$$eval('.finished-outcome > *', (els) => els.map((e) => e.innerText.replace(/\s+/g, ' ').trim()));

  // 'sou' is missed once, then known: it is the one missed word, with ⭐, and two were right at once.
  await startRoute(page, 'probe', 10);
  const missed = new Set();
  while (!(await page.$('.finished-box'))) {
    const { word } = await session(page);
    const correct = word !== 'sou' || missed.has(word);
    if (!correct) missed.add(word);
    await answer(page, correct);
    if (!(await page.$('.finished-box'))) await cardReady(page);
  }
  assert.deepEqual(await outcome(), [
    '3 Karten beantwortet 2 beim ersten Versuch gewusst', 'Nicht gewusst', 'sou de sou ⭐', 'Nächste Wiederholung: heute um 10:01',
  ]);
  // ⭐ saves the word to My Words and goes; the keyboard moves on to the way back.
  await page.focus('.finished-save-btn');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.querySelector('.finished-save-btn'));
  assert.deepEqual((await page.evaluate(() => loadCustomList())), ['sou']);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Zur Übersicht');

  // In French, one card right at once: the singular, and no missed words.
  await page.evaluate(() => setLang('fr'));
  await startRoute(page, 'probe', 1);
  await answer(page, true);
  await page.waitForSelector('.finished-box');
  assert.deepEqual(await outcome(), ['1 carte révisée 1 juste du premier coup', 'Prochaine révision : aujourd’hui à 10:01']);

  // My Words: its words are on the list already, so a miss there has no ⭐.
  await startRoute(page, 'user_custom', 10);
  await answer(page, false);
  await cardReady(page);
  await answer(page, true);
  await page.waitForSelector('.finished-box');
  assert.deepEqual(await outcome(), ['1 carte révisée 0 juste du premier coup', 'Mots manqués', 'sou Bon après-midi', 'Prochaine révision : aujourd’hui à 10:01']);
  assert.deepEqual(page.errors, []);
});

test('a failure while the first card is drawn shows the error block with its way back', async (t) => {
  // An empty deck finishes at once, and finishing deletes the record: that write fails.
  const page = await open(t, { decks: { empty: deckOf({}) } });
  await page.evaluate(() => {
    const bridge = window.__HOST_BRIDGE__;
    const invoke = bridge.invoke.bind(bridge);
    let writes = 0;
    bridge.invoke = (command, args) => (/write|patch/.test(command) && ++writes === 2
      ? Promise.reject('write: No space left on device (os error 28)') : invoke(command, args));
  });
  await page.evaluate(() => startSession('empty', 10, 'flash'));
  await page.waitForFunction(() => /Fehler beim Laden des Decks/.test(document.getElementById('trainer-content').textContent));
  await page.click('#trainer-content .session-btn');
  await page.waitForFunction(() => !document.getElementById('page-decks').classList.contains('hidden'));
  assert.ok(page.consoleLines.includes('showTrainer failed: write: No space left on device (os error 28)'));
});

test('a recording stops when the session is aborted and when the trainer is left', async (t) => {
  const playing = (page) => page.evaluate(() => [...document.querySelectorAll('audio')].filter((a) => !a.paused).length);
  for (const leave of ['abort', 'logo']) {
    const page = await open(t);
    await page.evaluate(() => startSession('a1', 10, 'flash'));
    await cardReady(page);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => !document.getElementById('tts-player').paused);
    if (leave === 'abort') {
      await page.click('.abort-btn');
      await page.click('#confirm-yes');
    } else {
      await page.click('.logo');
    }
    await page.waitForFunction(() => !document.getElementById('page-decks').classList.contains('hidden'));
    assert.equal(await playing(page), 0, `after leaving by ${leave}`);
    await page.context().close();
  }
});
