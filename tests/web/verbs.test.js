'use strict';
// Irregular verbs: the form look-up from data/verbs.json, marking a card's Portuguese text, and the
// conjugation pop-up, on the real page (and a served replacement verb file for the odd cases).
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, openPage } = require('./harness.js');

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

// `verbs`: a replacement for data/verbs.json (an object, or a status number for a failed request).
async function open(t, { verbs, lang } = {}) {
  const initScript = lang ? `localStorage.setItem('lx_lang', ${JSON.stringify(lang)});` : undefined;
  const page = await openPage(browser, 'about:blank', { initScript });
  t.after(() => page.context().close());
  page.verbRequests = 0;
  await page.route('**/data/verbs.json', (route) => {
    page.verbRequests++;
    if (verbs === undefined) return route.continue();
    return typeof verbs === 'number' ? route.fulfill({ status: verbs, body: 'gone' }) : route.fulfill({ json: verbs });
  });
  await page.goto(server.url);
  await page.waitForLoadState('load');
  return page;
}

// The marks of a text as [piece as written, verb index], and whether the visible text is unchanged.
const marks = (page, texts) => page.evaluate(async (list) => {
  await loadVerbs();
  return list.map((text) => {
    const box = document.createElement('div');
    box.innerHTML = highlightVerbs(text);
    return {
      marks: [...box.querySelectorAll('.verb-highlight')].map((m) => [m.textContent, Number(m.dataset.verbIdx)]),
      same: box.textContent === text,
      html: box.innerHTML,
    };
  });
}, texts);

const popup = (page) => page.evaluate(() => [...document.querySelectorAll('.verb-popup-overlay')].map((o) => ({
  infin: o.querySelector('.vp-infin').textContent,
  trans: o.querySelector('.vp-trans').textContent,
  tables: [...o.querySelectorAll('.vp-table')].map((t) => [t.querySelector('caption').textContent,
    ...[...t.querySelectorAll('tr')].map((r) => `${r.querySelector('.vp-person').textContent}=${r.querySelector('.vp-form').textContent}`)]),
})));

test('the shipped verbs: the look-up and the marks in card texts', async (t) => {
  const page = await open(t);
  const decomposed = 'E\u0301 longe?';
  const cases = [
    ['Só estou a ver.', [['estou', 1], ['ver', 9]]],
    ['É muito caro.', [['É', 0]]],
    ['Foi um prazer.', [['Foi', 0]]],
    ['Esqueci-me do meu cartão de cidadão em casa.', []],
    ['Sou da Alemanha.', [['Sou', 0]]],
    ['Eu amo-te.', []],
    ['É longe?', [['É', 0]]],
    ['(sou) vou-me', []],
    ['TENHO  fome;faz frio', [['TENHO', 2], [';faz', 3]]],
    [decomposed, [['E\u0301', 0]]],
    ['Ser', [['Ser', 0]]],
    ['a<b & sou', [['sou', 0]]],
  ];
  const got = await marks(page, cases.map(([text]) => text));
  cases.forEach(([text, expected], i) => {
    assert.deepEqual(got[i].marks, expected, text);
    assert.ok(got[i].same, `${text}: visible text unchanged`);
  });
  assert.match(got[6].html, /<\/span> longe\?$/, 'the question mark stays outside the mark');
  assert.match(got[11].html, /^a&lt;b &amp; <span/, 'other text is escaped');

  const lookup = await page.evaluate(() => ({
    size: verbLookup.size,
    fui: verbLookup.get('fui'),
    disse: verbLookup.get('disse'),
    infinitive: verbLookup.get('ir'),
    verbs: verbData.map((v) => v.infinitiv).join(' '),
  }));
  assert.deepEqual(lookup, {
    size: 102, fui: [0, 4], disse: [6, 6], infinitive: [4],
    verbs: 'ser estar ter fazer ir poder dizer querer trazer ver',
  });
});

test('a marked word on a turned card opens its table; one pop-up at a time, closed by backdrop or ×', async (t) => {
  const page = await open(t);
  await page.evaluate(() => startSession('test', 10, 'flash'));
  await page.waitForFunction(() => !_submitting && (cardOnScreen !== null && cardOnScreen.mode === 'flash'));
  await page.keyboard.press('Space');
  await page.click('.card-back-text .verb-highlight');
  const ser = [
    ['Presente', 'eu=sou', 'tu=és', 'ele/ela/você=é', 'nós=somos', 'vocês/eles/elas=são'],
    ['Pretérito Perfeito', 'eu=fui', 'tu=foste', 'ele/ela/você=foi', 'nós=fomos', 'vocês/eles/elas=foram'],
  ];
  assert.deepEqual(await popup(page), [{ infin: 'ser', trans: 'sein (dauerhaft)', tables: ser }]);
  assert.deepEqual(await page.evaluate(() => [trainerState.isFlipped, trainerState.history.length]), [true, 0],
    'the card is otherwise untouched');
  // Read and tabbed in order: the header, the tables, then the close button (drawn top right).
  assert.deepEqual(await page.evaluate(() => [...document.querySelector('.verb-popup').children].map((el) => el.className)),
    ['vp-header', 'vp-table', 'vp-table', 'vp-close']);

  await page.click('.vp-form >> nth=2');
  assert.equal((await popup(page)).length, 1, 'a click inside the box keeps it open');

  // Another verb in another UI language replaces it; captions and labels stay Portuguese.
  await page.evaluate(() => { setLang('it'); showVerbPopup(4, new MouseEvent('click')); });
  const ir = await popup(page);
  assert.equal(ir.length, 1);
  assert.deepEqual([ir[0].infin, ir[0].trans, ir[0].tables.map((tb) => tb[0])], ['ir', 'andare', ['Presente', 'Pretérito Perfeito']]);

  await page.mouse.click(10, 10);
  assert.deepEqual(await popup(page), [], 'the backdrop closes it');
  await page.evaluate(() => showVerbPopup(0, new MouseEvent('click')));
  await page.click('.vp-close');
  assert.deepEqual(await popup(page), [], '× closes it');
  assert.equal(await page.evaluate(() => trainerState.isFlipped), true);
  assert.deepEqual(page.errors, []);
});

test('odd verb files: a missing translation falls back to English, a tense or person may be absent', async (t) => {
  const verbs = {
    irregular_verbs: [
      { infinitiv: 'abrir', translations: { en: 'to open', de: '' }, present: { eu: 'abro', nos: 'abrimos' } },
      { infinitiv: 'cobrir', translations: { fr: 'couvrir' }, preterito: { tu: 'cobriste' } },
    ],
  };
  const page = await open(t, { verbs, lang: 'de' });
  const got = await marks(page, ['abro e cobriste']);
  assert.deepEqual(got[0].marks, [['abro', 0], ['cobriste', 1]]);
  await page.evaluate(() => showVerbPopup(0, null));
  assert.deepEqual(await popup(page), [{ infin: 'abrir', trans: 'to open', tables: [['Presente', 'eu=abro', 'nós=abrimos']] }]);
  await page.evaluate(() => showVerbPopup(1, null));
  assert.deepEqual(await popup(page), [{ infin: 'cobrir', trans: '', tables: [['Pretérito Perfeito', 'tu=cobriste']] }]);
});

test('a verb file that cannot be read marks nothing and is not asked for again', async (t) => {
  const cases = [
    ['missing file', 404],
    ['a verb without infinitive', { irregular_verbs: [{ infinitiv: 'ser', present: { eu: 'sou' } }, { present: { eu: 'vou' } }] }],
  ];
  for (const [name, verbs] of cases) {
    const page = await open(t, { verbs });
    const got = await marks(page, ['Sou eu.', 'Vou já.']);
    assert.deepEqual(got.map((g) => g.marks), [[], []], name);
    await page.evaluate(() => loadVerbs());
    assert.equal(page.verbRequests, 1, `${name}: read once`);
  }
});
