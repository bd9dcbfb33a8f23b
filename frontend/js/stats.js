// Deck statistics: how one deck's cards spread over the review levels in one training mode, and below
// them the figures over time (statistics/stats-history.js), also for all decks together. It only reads; the deck
// is read with the shared deck functions of decks.js; what is due is counted by rules/due-day.js.

// By level, 0 to 5 (5 also holds every level above); the same in both themes.
// New cards' bar has a colour of its own: the light theme's track is #cfd8dc, which hid it.
const LEVEL_COLORS = ['#78909c', '#ffab91', '#ffe082', '#a5d6a7', '#81c784', '#4caf50'];
const STATS_LEVEL_KEYS = [
  'page.stats.level_new',
  'page.stats.level_1min',
  'page.stats.level_10min',
  'page.stats.level_1day',
  'page.stats.level_4days',
  'page.stats.level_mastered',
];
const STATS_TOP_LEVEL = LEVEL_COLORS.length - 1;

// Each showing takes a number; a slower earlier one (before a language switch) must not draw.
let _statsRun = 0;

function getLevelLabels() {
  return STATS_LEVEL_KEYS.map((key) => __(key));
}

async function showStats() {
  showPage('page-stats');
  const hash = window.location.hash;
  const query = hash.includes('?') ? hash.slice(hash.indexOf('?') + 1) : '';
  const params = new URLSearchParams(query);
  const deckId = params.get('deck');
  const mode = params.get('mode') || 'flash';
  // The log knows the two modes by these names; any other asks for the flashcards' figures.
  const logMode = mode === 'write' ? 'write' : 'flash';
  const overall = params.get('all') === '1';
  if (!deckId && !overall) {
    navigate('');
    return;
  }
  const run = ++_statsRun;
  const isCurrent = () => run === _statsRun;
  const container = document.getElementById('stats-content');
  container.innerHTML = `<div class="no-decks">${escapeHtml(__('page.stats.loading'))}</div>`;
  try {
    if (overall) {
      await showOverallStats(container, logMode, isCurrent);
    } else {
      const deck = await loadDeck(deckId);
      const words = Object.keys(deck.items);
      // The host sums the log while the page copies the deck's progress entries.
      const figures = readHistoryFigures(words, logMode);
      const progress = await loadWordProgressOf(words, mode);
      applyProgress(deck.items, progress);
      if (!isCurrent()) return;
      renderStats(container, deckId, deck.title, deck.items, mode);
      // The figures over time come from the log; without it the page still shows what it can.
      // The forecast counts the cards as the boxes do: with the deck file's own due times where no
      // answer has set one.
      await drawHistory(container.querySelector('.stats-container'), {
        words: words, forecastWords: words, entries: deck.items, mode: logMode, isCurrent: isCurrent, figures: figures,
      }).catch((e) => console.error('drawHistory failed:', e));
    }
    if (isCurrent()) performance.mark('stats-drawn');
  } catch (e) {
    if (run !== _statsRun) return;
    console.error('showStats failed:', e);
    container.innerHTML =
      `<div class="no-decks">${escapeHtml(__('page.stats.error'))} ` +
      `<button class="session-btn" onclick="navigate('')">${escapeHtml(__('common.back'))}</button></div>`;
  }
}

function _statsLevelOf(item) {
  const lvl = Math.floor(Number(item && item.lvl) || 0);
  return Math.min(Math.max(lvl, 0), STATS_TOP_LEVEL);
}

// `due` keeps the deck page's own meaning (due this second, never-answered cards included) and
// `dueNew` says how many of those are new; `dueToday` is the one due rule's figure (rules/due-day.js),
// which the forecast's first bar and the adaptive session share.
function _statsCount(items) {
  const nowMs = Date.now();
  const now = Math.floor(nowMs / 1000);
  const levels = LEVEL_COLORS.map(() => 0);
  let due = 0;
  let dueNew = 0;
  const cards = Object.values(items);
  for (const item of cards) {
    levels[_statsLevelOf(item)]++;
    if (dueOf(item) <= now) {
      due++;
      if (isNewCard(item)) dueNew++;
    }
  }
  const total = cards.length;
  return {
    total: total,
    due: due,
    dueNew: dueNew,
    dueToday: dueCounts(items, null, nowMs).dueToday,
    levels: levels,
    learned: levels[STATS_TOP_LEVEL],
    inProgress: total - levels[0] - levels[STATS_TOP_LEVEL],
  };
}

function renderStats(container, deckId, title, items, mode) {
  const counts = _statsCount(items);
  const labels = getLevelLabels();
  const id = escapeAttr(deckId);
  const tab = (tabMode, key) =>
    `<button class="stats-mode-tab${mode === tabMode ? ' active' : ''}" data-deck="${id}" data-mode="${tabMode}"` +
    ' onclick="navigate(\'stats?deck=\' + this.dataset.deck + \'&amp;mode=\' + this.dataset.mode)">' +
    `${escapeHtml(__(key))}</button>`;
  const box = (cls, key, value, under = '') =>
    `<div class="${cls}"><small>${escapeHtml(__(key))}</small><b>${value}</b>${under}</div>`;
  // Under the due count, in small type: how many of those are new, and the due-today figure the rest
  // of the statistics and the adaptive sessions count by.
  const dueUnder =
    `<span class="stat-sub stat-due-new">${escapeHtml(__plural('page.stats.due_new', counts.dueNew))}</span>` +
    `<span class="stat-sub stat-due-today">${escapeHtml(__format('page.stats.due_today', { count: counts.dueToday }))}</span>`;
  const bars = counts.levels.map((count, level) => {
    const width = counts.total === 0 ? 0 : (count / counts.total) * 100;
    return (
      '<div class="bar-row">' +
      `<div class="bar-label">${escapeHtml(labels[level])}</div>` +
      `<div class="bar-bg"><div class="bar-fill" style="width:${width}%; background:${LEVEL_COLORS[level]};"></div></div>` +
      `<div class="bar-count">${count}</div>` +
      '</div>'
    );
  });
  container.innerHTML =
    '<div class="stats-container">' +
    '<div class="stats-header">' +
    `<button class="back-btn" style="position:static; transform:none; flex-shrink:0;" aria-label="${escapeAttr(__('common.back'))}"` +
    ` onclick="navigate('')">\u2039</button>` +
    `<h1>${escapeHtml(title)}</h1>` +
    '</div>' +
    '<div class="stats-mode-tabs">' +
    tab('flash', 'page.trainer.mode_flash') +
    tab('write', 'page.trainer.mode_write') +
    '</div>' +
    '<div class="stats-summary">' +
    box('stat-box', 'page.stats.total', counts.total) +
    // Nothing due is no alarm: the count is red only when there is something to do.
    box(counts.due ? 'stat-box due' : 'stat-box due none', 'page.stats.due', counts.due, dueUnder) +
    box('stat-box learned', 'page.stats.learned', counts.learned) +
    box('stat-box learning', 'page.stats.in_progress', counts.inProgress) +
    '</div>' +
    '<div class="chart-section">' +
    `<h3 aria-level="2">${escapeHtml(__('page.stats.level_distribution'))}</h3>` +
    bars.join('') +
    '</div>' +
    `<button class="train-link" data-deck="${id}" data-mode="${escapeAttr(mode)}"` +
    ' onclick="navigate(\'trainer?deck=\' + this.dataset.deck + \'&amp;mode=\' + this.dataset.mode)">' +
    `${escapeHtml(__('page.stats.learn_now'))}</button>` +
    `<button class="overall-stats-link" data-deck="${id}" onclick="exportDeck(this.dataset.deck, 'csv')">${escapeHtml(__('export.csv'))}</button>` +
    '</div>';
}
