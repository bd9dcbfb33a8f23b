'use strict';
// The deck statistics page on the shipped decks: counts per level and the four totals in both
// training modes, the personal deck, routes out of the page, and the error view.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, openPage } = require('./harness.js');

// Before the one eu_pt_check card with next 1780422357 falls due.
const NOW = 1780000000;
const ORIENTE = 'Vou apanhar o comboio na Gare do Oriente.';
const PLANEAR = 'Estou a planear uma viagem de autocarro para o Porto.';
const PECUGAS = 'Preciso de comprar um par de peúgas novas.';
const CARTA = 'Por favor, mete a carta na caixa do correio.';
const QUARTO = 'Vou pedir o pequeno-almoço no quarto.';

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

async function open(t, { lang = 'de' } = {}) {
  const initScript = `Date.now = () => ${NOW * 1000}; localStorage.setItem('lx_lang', ${JSON.stringify(lang)});`;
  const page = await openPage(browser, server.url, { initScript });
  t.after(() => page.context().close());
  await page.waitForSelector('.deck-card');
  return page;
}

// Shows the route with the given stored progress and personal list, waiting for the drawing.
const show = (page, route, { data = {}, list = [] } = {}) => page.evaluate(async ([r, d, l]) => {
  localStorage.setItem('lx_app_app_data.json', JSON.stringify(d));
  localStorage.setItem('lx_app_user_custom.json', JSON.stringify(l));
  history.replaceState(null, '', '#' + r);
  await showStats();
}, [route, data, list]);

const figures = (page) => page.evaluate(() => {
  const c = document.getElementById('stats-content');
  return {
    title: c.querySelector('.stats-header h1').textContent,
    tabs: [...c.querySelectorAll('.stats-mode-tab')].map((b) => b.classList.contains('active')),
    boxes: [...c.querySelectorAll('.stat-box b')].map((b) => Number(b.textContent)),
    levels: [...c.querySelectorAll('.bar-count')].map((b) => Number(b.textContent)),
    widths: [...c.querySelectorAll('.bar-fill')].map((b) => b.style.width),
  };
});

test('level distribution and totals in both modes, each from its own progress', async (t) => {
  const page = await open(t);
  const p = (lvl, next) => ({ lvl, next });
  const data = {
    word_progress: { [PLANEAR]: p(7, NOW + 1000), [PECUGAS]: p(3, NOW - 10), [CARTA]: p(1, NOW + 60), [QUARTO]: p(0, NOW) },
    word_progress_write: { [ORIENTE]: p(2, NOW - 1), [PLANEAR]: p(4, NOW + 5) },
  };
  // boxes: total, due, learned, in progress; levels: counts of levels 0 to 5.
  const cases = [
    // No progress: the Oriente card's own due time lies ahead.
    ['stats?deck=eu_pt_check', {}, { tabs: [true, false], boxes: [20, 19, 0, 0], levels: [20, 0, 0, 0, 0, 0] }],
    // Level 7 counts as learned; a due time equal to now is due.
    ['stats?deck=eu_pt_check&mode=flash', data, { tabs: [true, false], boxes: [20, 17, 1, 2], levels: [17, 1, 0, 1, 0, 1] }],
    ['stats?deck=eu_pt_check&mode=write', data, { tabs: [false, true], boxes: [20, 19, 0, 2], levels: [18, 0, 1, 0, 1, 0] }],
    // Any other mode reads the flashcard progress and marks no tab.
    ['stats?deck=eu_pt_check&mode=xyz', data, { tabs: [false, false], boxes: [20, 17, 1, 2], levels: [17, 1, 0, 1, 0, 1] }],
  ];
  for (const [route, stored, expected] of cases) {
    await show(page, route, { data: stored });
    const got = await figures(page);
    assert.equal(got.title, 'Eu/PT Test');
    assert.deepEqual({ tabs: got.tabs, boxes: got.boxes, levels: got.levels }, expected, route);
    assert.deepEqual(got.widths, expected.levels.map((n) => `${(n / 20) * 100}%`), `${route}: bar widths`);
  }

  const drawn = await page.evaluate(() => {
    const c = document.getElementById('stats-content');
    return {
      labels: [...c.querySelectorAll('.bar-label')].map((l) => l.textContent),
      fills: [...c.querySelectorAll('.bar-fill')].map((f) => f.getAttribute('style')),
      boxes: [...c.querySelectorAll('.stat-box')].map((b) => `${b.className}: ${b.querySelector('small').textContent}`),
      colors: LEVEL_COLORS,
    };
  });
  assert.deepEqual(drawn.labels, ['Neu', '1 Min', '10 Min', '1 Tag', '4 Tage', 'Sicher']);
  drawn.fills.forEach((style, level) => assert.ok(style.includes(drawn.colors[level]), `level ${level} colour`));
  assert.deepEqual(drawn.boxes, ['stat-box: Gesamt', 'stat-box due: Fällig', 'stat-box learned: Gelernt', 'stat-box learning: In Arbeit']);

  // The buttons route on: the study button passes the route's mode text, a tab switches the mode.
  await page.click('.train-link');
  assert.equal(await page.evaluate(() => location.hash), '#trainer?deck=eu_pt_check&mode=xyz');
  await page.evaluate(() => navigate('stats?deck=eu_pt_check&mode=flash'));
  await page.waitForSelector('.stats-mode-tab.active');
  await page.click('.stats-mode-tab:not(.active)');
  await page.waitForFunction(() => location.hash === '#stats?deck=eu_pt_check&mode=write'
    && document.querySelectorAll('.stats-mode-tab')[1]?.classList.contains('active'));
  assert.deepEqual((await figures(page)).boxes, [20, 19, 0, 2]);
  await page.click('.stats-header .back-btn');
  await page.waitForFunction(() => !document.getElementById('page-decks').classList.contains('hidden'));
  assert.deepEqual(page.errors, []);
});

test('the personal deck counts the cards built from the word list', async (t) => {
  const page = await open(t, { lang: 'en' });
  const data = { word_progress: { 'Bom dia': { lvl: 5, next: NOW + 100 } } };
  // "nada" is held by no deck and is left out; the two others come from smalltalk and a1.
  await show(page, 'stats?deck=user_custom', { data, list: ['A conta, por favor.', 'nada', 'Bom dia'] });
  assert.deepEqual(await figures(page), {
    title: 'My Words', tabs: [true, false], boxes: [2, 1, 1, 0], levels: [1, 0, 0, 0, 0, 1], widths: ['50%', '0%', '0%', '0%', '0%', '50%'],
  });
  await show(page, 'stats?deck=user_custom', { data, list: [] });
  assert.deepEqual(await figures(page), {
    title: 'My Words', tabs: [true, false], boxes: [0, 0, 0, 0], levels: [0, 0, 0, 0, 0, 0], widths: Array(6).fill('0%'),
  });
});

test('a deck that cannot be read shows the error line with a back button; no deck goes to the overview', async (t) => {
  const page = await open(t, { lang: 'fr' });
  await page.route('**/data/flashcards/love.json', (route) => route.fulfill({ status: 200, body: '{"items": ' }));
  for (const deck of ['no-such-deck', 'love']) {
    await show(page, `stats?deck=${deck}`);
    const view = await page.evaluate(() => {
      const c = document.getElementById('stats-content');
      return { html: c.innerHTML, text: c.textContent };
    });
    assert.equal(view.text, 'Erreur de chargement. Retour', deck);
    assert.match(view.html, /^<div class="no-decks">.*<button class="session-btn"[^>]*>Retour<\/button><\/div>$/, deck);
  }
  await page.click('#stats-content .session-btn');
  await page.waitForFunction(() => !document.getElementById('page-decks').classList.contains('hidden'));
  assert.equal(await page.evaluate(() => location.hash), '');

  await page.evaluate(() => navigate('stats?mode=write'));
  await page.waitForFunction(() => location.hash === '' && !document.getElementById('page-decks').classList.contains('hidden'));
});

test('the new cards\' bar stands out from its track, and nothing due is no alarm, in both themes', async (t) => {
  const page = await open(t);
  for (const theme of ['light', 'dark']) {
    // The page's text fades to the new theme's colour: compared only once the fade is over.
    await page.evaluate(async (th) => {
      setTheme(th);
      getComputedStyle(document.body).color;
      await Promise.all(document.body.getAnimations().map((fade) => fade.finished));
    }, theme);
    await show(page, 'stats?deck=test');
    const fresh = await page.evaluate(() => ({
      fill: getComputedStyle(document.querySelector('.bar-fill')).backgroundColor,
      track: getComputedStyle(document.querySelector('.bar-bg')).backgroundColor,
      due: getComputedStyle(document.querySelector('.stat-box.due b')).color,
    }));
    assert.notEqual(fresh.fill, fresh.track, `${theme}: level 0 bar`);
    const far = { lvl: 5, next: NOW + 999999 };
    await show(page, 'stats?deck=test', { data: { word_progress: { ser: far, sou: far } } });
    const none = await page.evaluate(() => {
      const b = document.querySelector('.stat-box.due b');
      return [b.textContent, b.parentElement.className, getComputedStyle(b).color, getComputedStyle(document.body).color];
    });
    assert.equal(none[0], '0');
    assert.equal(none[1], 'stat-box due none');
    assert.equal(none[2], none[3], `${theme}: a due count of 0 has the text's colour`);
    assert.notEqual(fresh.due, none[2], `${theme}: a due count above 0 keeps its red`);
  }
});
