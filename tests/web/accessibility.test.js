'use strict';
// An axe-core audit of every page and state, in both themes. The only findings allowed are colour
// contrasts that come from the fixed palette; each is listed below by theme, element and both colours,
// so a new element, a changed colour or any other rule fails. The run prints every allowed finding with
// its ratio for whoever decides on the palette.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, launchBrowser, openPage } = require('./harness.js');
const { fakeHostScript } = require('../fixtures/web/fake-hosts.js');

const AXE = path.join(__dirname, '..', '..', 'node_modules', 'axe-core', 'axe.min.js');

// [theme, element, text colour, background]: palette pairs below the contrast that their text size needs
// (4.5:1, or 3:1 for large text). Footer links are the muted colour at half opacity.
const PALETTE_FINDINGS = [
  ['dark', '#app-footer a', '#455157', '#121212'],
  ['dark', '.session-btn', '#ffffff', '#4fc3f7'],
  ['dark', '.train-link', '#ffffff', '#4fc3f7'],
  ['dark', '.card-label', '#78909c', '#2d2d2d'],
  ['dark', '.write-countdown', '#78909c', '#2d2d2d'],
  ['dark', '.stat-box small', '#78909c', '#2d2d2d'],
  ['dark', '.control-btn.wrong', '#ffffff', '#e57373'],
  ['dark', '.control-btn.right', '#ffffff', '#81c784'],
  ['dark', '.confirm-btn-yes', '#ffffff', '#e57373'],
  ['dark', '.confirm-yes', '#ffffff', '#e53935'],
  ['light', '#app-footer a', '#c2ced2', '#f4f7f6'],
  ['light', '.session-btn', '#ffffff', '#3498db'],
  ['light', '.train-link', '#ffffff', '#3498db'],
  ['light', '.deck-card-custom .deck-title', '#e65100', '#f4f7f6'],
  ['light', '.setup-box p', '#607d8b', '#ffffff'],
  ['light', '.finished-box p', '#607d8b', '#ffffff'],
  ['light', '.progress-text', '#90a4ae', '#f4f7f6'],
  ['light', '.abort-btn', '#607d8b', '#f4f7f6'],
  ['light', '.card-label', '#90a4ae', '#ffffff'],
  ['light', '.control-btn.right', '#ffffff', '#66bb6a'],
  ['light', '.vp-trans', '#607d8b', '#ffffff'],
  ['light', '.vp-table caption', '#90a4ae', '#ffffff'],
  ['light', '.vp-person', '#90a4ae', '#ffffff'],
  ['light', '.write-correct', '#66bb6a', '#ffffff'],
  ['light', '.write-wrong, .write-wrong strong', '#ef5350', '#ffffff'],
  ['light', '.write-countdown', '#90a4ae', '#ffffff'],
  ['light', '.confirm-btn-yes', '#ffffff', '#ef5350'],
  ['light', '.confirm-yes', '#ffffff', '#e53935'],
  ['light', '.stats-mode-tab:not(.active)', '#607d8b', '#f4f7f6'],
  ['light', '.stats-mode-tab.active', '#3498db', '#ddecf3'],
  ['light', '.stat-box small', '#90a4ae', '#f8f9fa'],
  ['light', '.bar-label', '#607d8b', '#f4f7f6'],
  ['light', '.settings-item-desc', '#90a4ae', '#ffffff'],
  ['light', '.reset-link', '#90a4ae', '#f4f7f6'],
];

// Markup findings the page keeps on purpose: none (the viewport line lets the page zoom).
const FIXED_MARKUP_FINDINGS = [];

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

// The first card in deck order comes first; the writing view takes the first remaining card.
const INIT = 'Math.random = () => 0;';

async function audit(page, state) {
  // No hovered control: its hover colours are not what the state shows.
  await page.mouse.move(0, 0);
  // Evaluated, not added as a script element: the page's policy runs no inline script but its own.
  if (!(await page.evaluate(() => typeof axe === 'object'))) await page.evaluate(fs.readFileSync(AXE, 'utf8'));
  // Colours are read as drawn: a box still fading in would count as faint text.
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running' || a.effect.getComputedTiming().iterations === Infinity));
  return page.evaluate(async (name) => {
    const result = await axe.run(document, { resultTypes: ['violations'] });
    const theme = document.documentElement.getAttribute('data-theme');
    return result.violations.flatMap((v) => v.nodes.map((node) => {
      const el = document.querySelector(node.target[0]);
      const data = (node.any[0] && node.any[0].data) || {};
      return {
        state: name, theme, rule: v.id, target: node.target.join(' '), el,
        classes: el ? [...el.classList] : [], tag: el ? el.tagName.toLowerCase() : '',
        text: el ? el.textContent.trim().slice(0, 30) : '',
        fg: data.fgColor, bg: data.bgColor, ratio: data.contrastRatio, needed: data.expectedContrastRatio,
        summary: node.failureSummary,
      };
    }).map(({ el, ...rest }) => rest));
  }, state);
}

const until = (page, fn) => page.waitForFunction(fn);
const cardReady = (page) => until(page, () => !_submitting && (cardOnScreen !== null && cardOnScreen.mode === 'flash') &&
  Boolean(document.getElementById('flashcard')));

// Every state a learner meets, reached in one page in the order of a visit; `visit` audits each.
async function walk(page, visit) {
  await until(page, () => document.querySelectorAll('.deck-card').length >= 7);
  await visit('deck list');

  await page.click('.deck-card[data-deck-id="compras"] .info-btn');
  await visit('info pop-up');
  await page.keyboard.press('Escape');

  await page.evaluate(() => showUpdateBanner('9.9.9'));
  await visit('update notice');
  await page.click('.update-close');

  await page.evaluate(() => navigate('trainer?deck=smalltalk'));
  await until(page, () => document.querySelector('#trainer-content .setup-box [data-mode="flash"]'));
  await visit('mode choice');
  await page.click('#trainer-content [data-mode="flash"]');
  await visit('card count');
  await page.click('#trainer-content [data-count="10"]');
  await cardReady(page);
  await visit('card front');
  // The zoom level the desktop host reports, held on screen for the audit.
  await page.evaluate(() => {
    window.dispatchEvent(new CustomEvent('lexivo-zoom', { detail: { zoom: 2 } }));
    clearTimeout(_zoomLevelTimer);
  });
  await visit('zoom level over the card');
  await page.evaluate(() => { document.getElementById('zoom-level').textContent = ''; });
  await page.keyboard.press('Space');
  await until(page, () => trainerState.isFlipped && document.querySelector('#play-btn'));
  await visit('card back');
  await page.click('.verb-highlight');
  await visit('verb pop-up');
  await page.keyboard.press('Escape');
  await page.click('.abort-btn');
  await visit('abort question');
  await page.click('#confirm-no');

  await page.evaluate(() => startSession('test', 10, 'flash'));
  for (let i = 0; i < 2; i++) {
    await cardReady(page);
    await page.evaluate(() => { _lastSubmit = 0; });
    await page.keyboard.press('Space');
    await page.keyboard.press('Enter');
  }
  await until(page, () => document.querySelector('.finished-box'));
  await visit('finished screen');

  // Right first: its recording is paused while the countdown shows, which holds the view for the audit.
  const writingCard = () => until(page, () => cardOnScreen && !cardOnScreen.checked &&
    document.activeElement === document.getElementById('write-input'));
  await page.evaluate(() => startSession('smalltalk', 10, 'write'));
  await writingCard();
  await visit('writing card');
  await page.keyboard.type(await page.evaluate(() => trainerState.currentWord));
  await page.keyboard.press('Enter');
  await until(page, () => document.querySelector('.write-countdown') && document.querySelector('.write-countdown').textContent);
  await page.evaluate(() => document.getElementById('tts-player').pause());
  await visit('writing card after a right check');
  await page.evaluate(() => { const player = document.getElementById('tts-player'); player.currentTime = player.duration; player.play(); });
  await writingCard();
  await page.keyboard.type('errado');
  await page.keyboard.press('Enter');
  await until(page, () => document.querySelector('.write-next'));
  await visit('writing card after a wrong check');

  await page.evaluate(() => { trainerState = null; navigate('stats?deck=smalltalk'); });
  await until(page, () => document.querySelector('.stats-container .history'));
  await visit('statistics');
  await page.evaluate(() => navigate('stats?all=1&mode=flash'));
  await until(page, () => document.querySelector('.stats-header h1')?.textContent === __('page.stats.overall') && document.querySelector('.history'));
  await page.focus('.heatmap');
  await page.evaluate(() => document.querySelectorAll('.chart-table').forEach((d) => { d.open = true; }));
  await visit('all decks\' statistics, the calendar focused and the tables open');

  await page.evaluate(() => navigate('settings'));
  await until(page, () => document.querySelector('#mute-toggle'));
  await visit('settings');
  await page.evaluate(() => {
    showNotice(__format('notice.exported', { name: 'lexivo-progress.json' }), undefined, { success: true, after: _transferSection() });
    clearTimeout(_noticeTimer);
  });
  await visit('settings with the export notice under its buttons');
  await page.evaluate(() => document.getElementById('notice').classList.add('hidden'));
  await page.click('.reset-link');
  await visit('reset question');
  await page.click('#confirm-cancel');
  await page.selectOption('#schedule-select', 'adaptive');
  await until(page, () => document.querySelector('#retention-select'));
  await visit('settings with the adaptive schedule');

  await page.evaluate(() => navigate('trainer?deck=test'));
  await until(page, () => document.querySelector('#trainer-content .setup-box [data-mode="flash"]'));
  await page.evaluate(() => showNothingDueScreen(trainerContainer(), 'test', { title: 'test', items: { ser: { lvl: 3, next: 4102444800 } } }, 10, 'flash'));
  await visit('nothing due (adaptive schedule)');

  await page.evaluate(() => {
    createDeckAndEdit();
  });
  await until(page, () => document.getElementById('confirm-field'));
  await visit('the new deck\'s name');
  await page.click('#confirm-ok');
  await until(page, () => document.getElementById('card-word'));
  await page.fill('#card-word', 'a faca');
  await page.fill('#card-prompt-de', 'das Messer');
  await page.click('#card-submit');
  await until(page, () => document.querySelectorAll('.editor-card').length === 1);
  await visit('deck editor with a card');
  await page.click('.editor-card .editor-btn:last-of-type');
  await until(page, () => document.getElementById('card-undo'));
  await visit('deck editor after a deletion, its Undo over the list');
  await page.click('#card-undo');
  await until(page, () => document.querySelectorAll('.editor-card').length === 1);
  await page.evaluate(() => importTableText('Portugiesisch;Deutsch\no prato;der Teller\na faca;das Messer\nsó\n'));
  await until(page, () => document.getElementById('table-import-go'));
  await visit('spreadsheet preview');
  await page.evaluate(() => showPackage({ name: 'p.apkg', version: 3, noteTypes: [
    { id: '1', name: 'Vocabulário', cloze: false, fields: ['Frente', 'Verso'], notes: [{ fields: ['o prato', 'der Teller'], sound: 'p.mp3' }, { fields: ['', 'leer'], sound: '' }] },
    { id: '2', name: 'Lacunas', cloze: true, fields: ['Texto'], notes: [{ fields: ['{{c1::olá}}'], sound: '' }] }] }));
  await until(page, () => document.getElementById('package-note-type'));
  await visit('package preview');
}

function describe(f) {
  return `${f.theme} ${f.state}: ${f.rule} on ${f.tag}.${f.classes.join('.')} "${f.text}" (${f.target})` +
    (f.ratio ? ` ${f.fg} on ${f.bg} = ${f.ratio}:1, needs ${f.needed}` : '');
}

const allowedByPalette = (f) => PALETTE_FINDINGS.find(([theme, selector, fg, bg]) =>
  f.rule === 'color-contrast' && f.theme === theme && f.fg === fg && f.bg === bg && f.matches.includes(selector));
const fixedBy = (f) => FIXED_MARKUP_FINDINGS.find(([rule, target]) => f.rule === rule && f.target === target);

// In high contrast the palette's pairs are mended too: nothing is allowed.
for (const [theme, contrast] of [['dark', 'standard'], ['light', 'standard'], ['dark', 'high'], ['light', 'high']]) {
  const allowedBy = (f) => contrast === 'standard' && allowedByPalette(f);
  test(`axe finds nothing but the palette's contrasts on any page or state, ${theme} theme, ${contrast} contrast`, async (t) => {
    const page = await openPage(browser, server.url, {
      initScript: fakeHostScript('desktop') + `localStorage.setItem('lx_theme', '${theme}'); localStorage.setItem('lx_contrast', '${contrast}');` + INIT,
    });
    t.after(() => page.context().close());
    await page.waitForLoadState('load');

    const findings = [];
    const visited = [];
    await walk(page, async (state) => {
      visited.push(state);
      for (const f of await audit(page, state)) {
        // Which listed selectors the element answers to, asked of the page while the element is there.
        f.matches = await page.evaluate(([target, selectors]) => {
          const el = document.querySelector(target);
          return el ? selectors.filter((s) => el.matches(s)) : [];
        }, [f.target, PALETTE_FINDINGS.map(([, selector]) => selector)]);
        findings.push(f);
      }
    });
    assert.equal(visited.length, 26, 'every state was audited');
    assert.deepEqual(page.errors, []);

    const unexpected = findings.filter((f) => !allowedBy(f) && !fixedBy(f));
    const palette = findings.filter((f) => allowedBy(f));
    for (const entry of PALETTE_FINDINGS.filter((e) => e[0] === theme)) {
      const hits = palette.filter((f) => allowedBy(f) === entry);
      if (!hits.length) continue;
      const states = [...new Set(hits.map((f) => f.state))].join(', ');
      t.diagnostic(`palette contrast, ${theme}: ${entry[1]} ${entry[2]} on ${entry[3]} = ${hits[0].ratio}:1, ` +
        `needs ${hits[0].needed} (${states})`);
    }
    assert.deepEqual(unexpected.map(describe), [], 'findings outside the palette list');
    const seen = new Set(palette.map(allowedBy));
    const stale = contrast === 'standard' ? PALETTE_FINDINGS.filter((entry) => entry[0] === theme && !seen.has(entry)) : [];
    assert.deepEqual(stale, [], 'listed findings that no longer occur');
  });
}
