'use strict';
// The Verbs drill through a fake desktop host with the morphology tools: its link beside the mode
// choice (and its absence without the tools), a short session with a right answer and a wrong one
// that is another form of the verb, what the answers store, and the setting of the drilled tenses.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, openPage } = require('./harness.js');
const { fakeHostScript } = require('../fixtures/web/fake-hosts.js');
const { storedDocument, loggedReviews } = require('./trainer-steps.js');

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

const FALAR = {
  infinitiv: 'falar',
  present: { eu: 'falo', tu: 'falas', ele_ela_voce: 'fala', nos: 'falamos', voces_eles_elas: 'falam' },
  preterito: { eu: 'falei', tu: 'falaste', ele_ela_voce: 'falou', nos: 'falámos', voces_eles_elas: 'falaram' },
  imperfeito: { eu: 'falava', tu: 'falavas', nos: 'falávamos' },
};
const MORPHOLOGY = { words: { falo: 'falar' }, tables: { falar: FALAR } };
// A verb of the learner's own (falar, from the generator), a shipped verb form (fomos: ser, whose
// shipped table is used) and a noun.
const FILES = {
  'own_decks.json': JSON.stringify({ decks: [{ id: 'own:words01' }] }),
  'deck-words01.json': JSON.stringify({ _metadata: { titles: { en: 'Words' } },
    items: { 'Eu falo depressa.': { en: 'I speak fast' }, 'Nós fomos': { en: 'we went' }, 'o livro': { en: 'the book' } } }),
};

// `host`: 'morphology' (the desktop with the tools), 'desktop' (without them) or 'browser'. The draw
// is made predictable: always the first remaining card.
async function open(t, host = 'morphology', settings = null) {
  const fake = host === 'browser' ? '' : fakeHostScript('desktop', FILES) +
    `window.__fake.morphology = ${JSON.stringify(host === 'morphology' ? MORPHOLOGY : null)};`;
  const preferences = "localStorage.setItem('lx_lang', 'en');" +
    (settings ? `localStorage.setItem('lx_settings', ${JSON.stringify(JSON.stringify(settings))});` : '');
  const page = await openPage(browser, 'about:blank', { initScript: `${fake} Math.random = () => 0; try { ${preferences} } catch (e) {}` });
  t.after(() => page.context().close());
  await page.goto(server.url);
  await page.waitForLoadState('load');
  return page;
}

const countScreen = (page) => page.waitForSelector('.setup-box[data-setup="count"]').then(() =>
  page.$$eval('.setup-box[data-setup="count"] p', (ps) => ps.map((p) => p.textContent)));

const typedCardReady = (page) => page.waitForFunction(() => !_submitting && cardOnScreen && !cardOnScreen.checked &&
  document.activeElement === document.getElementById('write-input'));

test('the link beside the mode choice: only where the host conjugates', async (t) => {
  for (const [host, shown] of [['morphology', true], ['desktop', false], ['browser', false]]) {
    const page = await open(t, host);
    const deck = host === 'browser' ? 'a1' : 'own:words01';
    await page.evaluate((id) => navigate(`trainer?deck=${encodeURIComponent(id)}`), deck);
    await page.waitForSelector('.setup-box[data-setup="mode"]');
    if (shown) await page.waitForSelector('.verb-drill-link');
    // Whatever the host, the two mode buttons stay as they are.
    assert.deepEqual(await page.$$eval('.setup-box .session-btn', (bs) => bs.map((b) => b.dataset.mode)), ['flash', 'write'], host);
    if (!shown) await page.evaluate(() => verbDrillAvailable());
    assert.equal(await page.$('.verb-drill-link') !== null, shown, host);
    // The route itself leads back to the mode choice where there is no drill.
    if (!shown) {
      await page.evaluate((id) => navigate(`verbs?deck=${encodeURIComponent(id)}`), deck);
      await page.waitForFunction(() => window.location.hash.startsWith('#trainer?deck='));
      await page.waitForSelector('.setup-box[data-setup="mode"]');
    }
  }
});

test('a Verbs session: prompt, a right answer, a miss told as another form, and what is stored', async (t) => {
  const page = await open(t);
  await page.evaluate(() => navigate('trainer?deck=own%3Awords01'));
  await page.click('.verb-drill-link');
  assert.match(await page.evaluate(() => window.location.hash), /^#verbs\?deck=own%3Awords01$/);
  // falar and ser, present and pretérito perfeito, five persons each.
  assert.deepEqual(await countScreen(page), ['Verbs', '20 forms to practise']);
  await page.click('.setup-box .session-btn[data-count="10"]');
  await typedCardReady(page);
  assert.match(await page.evaluate(() => window.location.hash), /^#verbs\?deck=own%3Awords01&limit=10&t=\d+$/);
  assert.deepEqual(await page.evaluate(() => [document.querySelector('.card-label').textContent, document.querySelector('.card-front').textContent]),
    ['Conjugate', 'falar \u2014 eu \u2014 presente']);
  await page.fill('#write-input', 'Falo');
  await page.press('#write-input', 'Enter');
  await page.waitForSelector('.write-correct');

  // The next card comes by itself; "falaste" for tu in the present is the preterite's form.
  await page.waitForFunction(() => document.querySelector('.card-front').textContent === 'falar \u2014 tu \u2014 presente');
  await typedCardReady(page);
  await page.fill('#write-input', 'falaste');
  await page.press('#write-input', 'Enter');
  await page.waitForSelector('.write-next');
  assert.deepEqual(await page.evaluate(() => [document.querySelector('.write-wrong strong').textContent, document.querySelector('.verb-diagnosis').textContent]),
    ['falas', 'You typed the preterite, tu.']);
  assert.ok(await page.$('.write-result .answer-diff'), 'the difference view follows the miss');

  const doc = await storedDocument(page);
  assert.deepEqual(Object.keys(doc.verb_progress), ['falar|eu|present', 'falar|tu|present']);
  assert.equal(doc.verb_progress['falar|eu|present'].lvl, 1);
  assert.equal(doc.verb_progress['falar|tu|present'].lvl, 0);
  assert.equal(doc.word_progress, undefined, 'the cards\' own progress is not touched');
  assert.equal(doc['lx_session:own:words01:10:verbs'].cardIds.length, 10);
  assert.deepEqual((await loggedReviews(page)).map((r) => [r.mode, r.word, r.deck, r.correct]),
    [['verbs', 'falar|eu|present', 'own:words01', true], ['verbs', 'falar|tu|present', 'own:words01', false]]);
  assert.equal(await page.evaluate(() => loadStreak().count), 1, 'the answers count for the streak');
});

test('the drilled tenses are a setting: present and preterite by default, never none', async (t) => {
  const page = await open(t);
  await page.evaluate(() => navigate('settings'));
  await page.waitForSelector('.verb-tenses');
  const boxes = () => page.$$eval('.verb-tenses input', (is) => is.map((i) => `${i.dataset.tense}:${i.checked}`));
  assert.deepEqual(await boxes(), ['present:true', 'preterito:true', 'imperfeito:false', 'futuro:false', 'condicional:false', 'conjuntivo_presente:false']);
  await page.click('.verb-tenses input[data-tense="present"]');
  await page.click('.verb-tenses input[data-tense="preterito"]');
  assert.deepEqual((await boxes()).slice(0, 2), ['present:false', 'preterito:true'], 'the last tense stays');
  await page.click('.verb-tenses input[data-tense="imperfeito"]');
  assert.deepEqual(await page.evaluate(() => loadSettings().verbTenses), ['preterito', 'imperfeito']);
  // ser's shipped preterite and falar's five, and the three imperfect forms the generator has.
  await page.evaluate(() => navigate('verbs?deck=own%3Awords01'));
  assert.deepEqual(await countScreen(page), ['Verbs', '13 forms to practise']);

  for (const host of ['desktop', 'browser']) {
    const other = await open(t, host);
    await other.evaluate(() => navigate('settings'));
    await other.waitForSelector('#mute-toggle', { state: 'attached' });
    await other.evaluate(() => verbDrillAvailable());
    assert.equal(await other.$('.verb-tenses'), null, host);
  }
});
