// The statistics over time, below the level bars of a deck's statistics page and on the overall
// page of all decks: a calendar of the last year's answers (one tab stop, arrow keys between days),
// the longest run of days, the reviews due on each of the next 30 days, the share of right answers,
// the retention each schedule gave beside the desired one, and answers and minutes per day of the
// last 30 days. Charts are uPlot's; each has a table with the same figures, and numbers written as
// the interface language writes them. Provides: readHistoryFigures, drawHistory, showOverallStats.
// Uses: history/review-log.js (readDayFigures), rules/history-figures.js, rules/due-day.js,
// adaptive/schedule-choice.js (scheduleChoice), decks.js, storage.js, i18n.js, vendor/uplot.

const HEATMAP_DAYS = 365;
const FORECAST_DAYS = 30;
const RECENT_DAYS = 30;
const SHARE_SPANS = [7, 30, 365];

function _number(value, options) {
  return localeFormatter('NumberFormat', options).format(value);
}

function _percent(right, total) {
  return total === 0 ? '–' : _number(right / total, { style: 'percent', maximumFractionDigits: 0 });
}

function _dayText(date, options = { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' }) {
  return localeFormatter('DateTimeFormat', options).format(date);
}

function _minutes(ms) {
  return _number(ms / 60000, { maximumFractionDigits: 1 });
}

function _cellLabel(day) {
  const date = _dayText(day.date);
  if (day.answers === 0) return __format('page.stats.history_cell_none', { date: date });
  return __plural('page.stats.history_cell', day.answers, {
    date: date, share: _percent(day.right, day.answers), minutes: _minutes(day.ms),
  });
}

// ---- The calendar ----

// The calendar: month names above the weeks they begin in, every other weekday's name beside the
// rows, and a legend of the shades under it. The names are pictures to a screen reader, which
// hears each day's full date in its cell.
function _heatmapHtml(days) {
  const most = Math.max(1, ...days.map((d) => d.answers));
  // Weeks start on Monday; the first week is filled up with empty places before the first day.
  const lead = (days[0].weekday + 6) % 7;
  const cells = [];
  for (let i = 0; i < lead; i++) cells.push('<div class="hm-pad" role="presentation"></div>');
  let months = '';
  days.forEach((day, i) => {
    const shade = day.answers === 0 ? 0 : Math.ceil((4 * day.answers) / most);
    cells.push(`<div class="hm-cell hm-l${shade}" role="gridcell" id="hm-${i}" data-i="${i}" aria-label="${escapeAttr(_cellLabel(day))}"></div>`);
    // A month is named over the week that holds its first day; the calendar's first month only when
    // enough of it is shown for its name to fit before the next.
    const week = Math.floor((lead + i) / 7);
    if ((day.date.getDate() === 1 && week > 0) || (i === 0 && day.date.getDate() <= 14)) {
      months += `<span style="grid-column: ${week + 1} / span 4">${escapeHtml(_dayText(day.date, { month: 'short' }))}</span>`;
    }
  });
  let rows = '';
  for (let i = 0; i < cells.length; i += 7) rows += `<div class="hm-week" role="row">${cells.slice(i, i + 7).join('')}</div>`;
  const last = days.length - 1;
  // Monday 2024-01-01 onwards gives the weekday names in the interface language.
  const weekdays = [0, 2, 4].map((d) => `<span style="grid-row: ${d + 1}">${escapeHtml(_dayText(new Date(2024, 0, 1 + d), { weekday: 'short' }))}</span>`).join('');
  const legend = [0, 1, 2, 3, 4].map((shade) => `<span class="hm-swatch hm-l${shade}"></span>`).join('');
  return (
    '<div class="hm-frame">' +
    `<div class="hm-weekdays" aria-hidden="true">${weekdays}</div>` +
    '<div class="hm-scroll">' +
    `<div class="hm-months" aria-hidden="true">${months}</div>` +
    `<div class="heatmap" role="grid" tabindex="0" aria-label="${escapeAttr(__('page.stats.history_activity'))}"` +
    ` aria-activedescendant="hm-${last}" data-active="${last}">${rows}</div>` +
    '</div></div>' +
    `<div class="hm-legend" aria-hidden="true">${escapeHtml(__('page.stats.legend_less'))}${legend}${escapeHtml(__('page.stats.legend_more'))}</div>` +
    '<div class="hm-tip hidden" aria-hidden="true"></div>'
  );
}

function _bindHeatmap(section, days) {
  const grid = section.querySelector('.heatmap');
  const tip = section.querySelector('.hm-tip');
  if (!grid) return;
  // Today is the last day: the calendar opens at its end, however little of the year fits.
  const scroller = section.querySelector('.hm-scroll');
  scroller.scrollLeft = scroller.scrollWidth;
  const show = (index, focusMoved) => {
    const cell = grid.querySelector(`#hm-${index}`);
    if (!cell) return;
    grid.querySelectorAll('.hm-cell.active').forEach((el) => el.classList.remove('active'));
    if (focusMoved) {
      cell.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      cell.classList.add('active');
      grid.dataset.active = String(index);
      grid.setAttribute('aria-activedescendant', cell.id);
    }
    tip.textContent = _cellLabel(days[index]);
    tip.classList.remove('hidden');
    const box = cell.getBoundingClientRect();
    const outer = section.getBoundingClientRect();
    tip.style.left = `${Math.max(0, Math.min(box.left - outer.left - 60, outer.width - 220))}px`;
    tip.style.top = `${box.bottom - outer.top + 6}px`;
  };
  grid.addEventListener('keydown', (event) => {
    const steps = { ArrowUp: -1, ArrowDown: 1, ArrowLeft: -7, ArrowRight: 7 };
    const at = Number(grid.dataset.active);
    let next = null;
    if (event.key in steps) next = Math.min(days.length - 1, Math.max(0, at + steps[event.key]));
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = days.length - 1;
    if (next === null) return;
    event.preventDefault();
    show(next, true);
  });
  grid.addEventListener('focus', () => show(Number(grid.dataset.active), true));
  grid.addEventListener('blur', () => tip.classList.add('hidden'));
  grid.addEventListener('mouseover', (event) => {
    const cell = event.target instanceof Element ? event.target.closest('.hm-cell') : null;
    if (cell) show(Number(cell.dataset.i), false);
  });
  grid.addEventListener('mouseleave', () => {
    if (document.activeElement !== grid) tip.classList.add('hidden');
  });
}

// ---- Charts and their tables ----

function _tableHtml(caption, headers, rows) {
  return (
    `<details class="chart-table"><summary>${escapeHtml(__('page.stats.as_table'))}</summary>` +
    `<table><caption class="visually-hidden">${escapeHtml(caption)}</caption><thead><tr>` +
    headers.map((h) => `<th scope="col">${escapeHtml(h)}</th>`).join('') +
    '</tr></thead><tbody>' +
    rows.map((row) => `<tr>${row.map((cell, i) => (i === 0 ? `<th scope="row">${escapeHtml(cell)}</th>` : `<td>${escapeHtml(cell)}</td>`)).join('')}</tr>`).join('') +
    '</tbody></table></details>'
  );
}

function _cssColor(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim() || '#888';
}

// Whole numbers for counts; the minutes keep one decimal. The axes' numbers are written as the
// interface language writes them.
const _COUNT_STEPS = [1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000];
const _MINUTE_STEPS = [0.1, 0.2, 0.5, ..._COUNT_STEPS];

// A bar chart (and, with `line`, a line on a second scale) over days, drawn by uPlot into `holder`.
// `bars.first` names the first bar when it stands for more than its day. Both value axes are named.
function _drawChart(holder, dates, bars, line) {
  if (typeof uPlot === 'undefined' || !holder) return;
  const text = _cssColor('--color-text-secondary');
  const grid = _cssColor('--color-divider');
  const xs = dates.map((d) => d.getTime() / 1000);
  const font = '12px Inter, sans-serif';
  const axis = (scale, side, label, steps, digits) => ({
    scale: scale, side: side, stroke: text, grid: { stroke: grid, width: 1 }, ticks: { stroke: grid },
    label: label, labelFont: font, labelSize: 18, font: font, incrs: steps,
    values: (u, ticks) => ticks.map((t) => _number(t, { maximumFractionDigits: digits })),
  });
  const series = [
    { label: __('page.stats.day') },
    { label: bars.label, scale: 'count', fill: _cssColor('--color-primary'), stroke: _cssColor('--color-primary'),
      paths: uPlot.paths.bars({ size: [0.7, 24] }), points: { show: false } },
  ];
  // A label every week from the first bar on, so the first bar's own name is always shown.
  const weekly = (u) => xs.filter((_, i) => i % 7 === 0);
  const axes = [
    { stroke: text, grid: { show: false }, ticks: { stroke: grid }, font: font, splits: weekly,
      values: (u, ticks) => ticks.map((t) => (t === xs[0] && bars.first ? bars.first : _dayText(new Date(t * 1000), { day: 'numeric', month: 'short' }))) },
    axis('count', 3, bars.label, _COUNT_STEPS, 0),
  ];
  const data = [xs, bars.values];
  if (line) {
    series.push({ label: line.label, scale: 'minutes', stroke: _cssColor('--color-accent'), width: 2, points: { show: true, size: 4 } });
    axes.push({ ...axis('minutes', 1, line.label, _MINUTE_STEPS, 1), grid: { show: false } });
    data.push(line.values);
  }
  holder.innerHTML = '';
  const width = Math.max(280, holder.clientWidth);
  // The page's own tables say the figures; the chart itself is a picture to the screen reader.
  holder.setAttribute('aria-hidden', 'true');
  return new uPlot({
    width: width, height: 220, series: series, axes: axes, legend: { show: Boolean(line), live: false },
    cursor: { show: false },
    scales: { x: { time: false }, count: { range: (u, min, max) => [0, Math.max(1, max)] }, minutes: { range: (u, min, max) => [0, Math.max(1, max)] } },
  }, data, holder);
}

// ---- Retention ----

// The span the sentence speaks of: the last 30 days, else the last year, when the adaptive schedule
// has reviews there.
const RETENTION_SENTENCE_SPANS = [30, 365];

function _retentionSentence(retention, desired) {
  const span = RETENTION_SENTENCE_SPANS.find((days) => retention[SHARE_SPANS.indexOf(days)].adaptive.total > 0);
  if (span === undefined) return __('page.stats.retention_none');
  const { right, total } = retention[SHARE_SPANS.indexOf(span)].adaptive;
  // Whole points, as the shares are shown.
  const points = Math.round((100 * right) / total) - Math.round(100 * desired);
  const key = points > 0 ? 'page.stats.retention_above' : points < 0 ? 'page.stats.retention_below' : 'page.stats.retention_met';
  return __format(key, {
    span: __format('page.stats.span_days', { days: _number(span) }),
    share: _percent(right, total),
    points: __plural('page.stats.points', Math.abs(points)),
    desired: _number(desired, { style: 'percent', maximumFractionDigits: 0 }),
  });
}

function _retentionHtml(retention, desired) {
  const cell = ({ right, total }) => (total ? __format('page.stats.share_value', { share: _percent(right, total), right: _number(right), total: _number(total) }) : '–');
  return (
    `<section class="chart-section history-retention"><h3 aria-level="2">${escapeHtml(__('page.stats.retention'))}</h3>` +
    `<p class="history-note">${escapeHtml(__('page.stats.retention_desc'))} ` +
    `${escapeHtml(__format('page.stats.retention_desired', { percent: _number(desired, { style: 'percent', maximumFractionDigits: 0 }) }))}</p>` +
    '<table class="share-table"><thead><tr>' +
    `<th scope="col"><span class="visually-hidden">${escapeHtml(__('page.stats.span'))}</span></th>` +
    `<th scope="col">${escapeHtml(__('page.stats.retention_adaptive'))}</th><th scope="col">${escapeHtml(__('page.stats.retention_fixed'))}</th></tr></thead><tbody>` +
    SHARE_SPANS.map((span, i) =>
      `<tr><th scope="row">${escapeHtml(__format('page.stats.span_days', { days: _number(span) }))}</th>` +
      `<td>${escapeHtml(cell(retention[i].adaptive))}</td><td>${escapeHtml(cell(retention[i].fixed))}</td></tr>`).join('') +
    `</tbody></table><p class="history-note retention-verdict">${escapeHtml(_retentionSentence(retention, desired))}</p></section>`
  );
}

// ---- The whole ----

function _sectionsHtml(calendar, run, forecast, shares, retention, recent) {
  const h = (key) => `<h3 aria-level="2">${escapeHtml(__(key))}</h3>`;
  const shareRows = SHARE_SPANS.map((span, i) => [
    __format('page.stats.span_days', { days: _number(span) }),
    shares[i].first.total ? __format('page.stats.share_value', { share: _percent(shares[i].first.right, shares[i].first.total), right: _number(shares[i].first.right), total: _number(shares[i].first.total) }) : '–',
    shares[i].all.total ? __format('page.stats.share_value', { share: _percent(shares[i].all.right, shares[i].all.total), right: _number(shares[i].all.right), total: _number(shares[i].all.total) }) : '–',
  ]);
  return (
    '<div class="history">' +
    `<section class="chart-section history-calendar">${h('page.stats.history_activity')}${_heatmapHtml(calendar)}` +
    `<p class="history-note">${escapeHtml(__plural('page.stats.longest_run', run))}</p></section>` +
    `<section class="chart-section history-forecast">${h('page.stats.forecast')}` +
    `<p class="history-note">${escapeHtml(__plural('page.stats.forecast_new', forecast.newCards))}</p>` +
    '<div class="chart-holder" data-chart="forecast"></div>' +
    _tableHtml(__('page.stats.forecast'), [__('page.stats.day'), __('page.stats.due_reviews')],
      forecast.dates.map((d, i) => [
        // The first day's reviews include every overdue one.
        i === 0 ? __('page.stats.forecast_first') : _dayText(d, { weekday: 'short', day: 'numeric', month: 'short' }),
        _number(forecast.bars[i])])) +
    '</section>' +
    `<section class="chart-section history-shares">${h('page.stats.right_share')}` +
    '<table class="share-table"><thead><tr>' +
    `<th scope="col"><span class="visually-hidden">${escapeHtml(__('page.stats.span'))}</span></th>` +
    `<th scope="col">${escapeHtml(__('page.stats.first_answers'))}</th><th scope="col">${escapeHtml(__('page.stats.all_answers'))}</th></tr></thead><tbody>` +
    shareRows.map((row) => `<tr><th scope="row">${escapeHtml(row[0])}</th><td>${escapeHtml(row[1])}</td><td>${escapeHtml(row[2])}</td></tr>`).join('') +
    '</tbody></table></section>' +
    _retentionHtml(retention, scheduleChoice().retention) +
    `<section class="chart-section history-recent">${h('page.stats.recent')}` +
    '<div class="chart-holder" data-chart="recent"></div>' +
    _tableHtml(__('page.stats.recent'), [__('page.stats.day'), __('page.stats.answers'), __('page.stats.minutes')],
      recent.map((d) => [_dayText(d.date, { weekday: 'short', day: 'numeric', month: 'short' }), _number(d.answers), _minutes(d.ms)])) +
    '</section></div>'
  );
}

// The host sums the log while the page reads the decks and the progress, so the statistics pages ask
// for the figures first and hand the answer to drawHistory. A read that fails is reported where the
// figures are drawn, not as soon as it fails.
function readHistoryFigures(words, mode) {
  const today = new Date();
  const from = new Date(today.getFullYear(), today.getMonth(), today.getDate() - HEATMAP_DAYS).getTime();
  const figures = readDayFigures({ mode: mode, from: from, words: words });
  figures.catch(() => {});
  return figures;
}

// Draws the figures over time of `words` (null: every word in the log) in `mode` into `container`,
// with the forecast over `forecastWords` and their progress `entries`; `figures` is what
// readHistoryFigures gave for them. `isCurrent` says whether the page still wants them when the log
// has been read.
async function drawHistory(container, { words, forecastWords, entries, mode, isCurrent = () => true, figures: asked = readHistoryFigures(words, mode) }) {
  const now = Date.now();
  const figures = await asked;
  if (!isCurrent() || !container.isConnected) return;
  const calendar = calendarDays(figures.days, now, HEATMAP_DAYS);
  const forecast = dueForecast(entries, forecastWords, now, FORECAST_DAYS);
  // The learner's days start at 04:00: before then, today is still yesterday's date.
  const firstDay = learnerDayNumber(now);
  forecast.dates = forecast.bars.map((_, i) => new Date(learnerDayStartMs(firstDay + i)));
  const shares = SHARE_SPANS.map((span) => ({ first: rightShare(figures.days, now, span, true), all: rightShare(figures.days, now, span, false) }));
  const retention = SHARE_SPANS.map((span) => ({ adaptive: retentionShare(figures.days, now, span, 'adaptive'), fixed: retentionShare(figures.days, now, span, 'fixed') }));
  const recent = calendar.slice(-RECENT_DAYS);
  const holder = document.createElement('div');
  holder.innerHTML = _sectionsHtml(calendar, longestRunOfDays(figures.utcDays), forecast, shares, retention, recent);
  const section = holder.firstElementChild;
  container.insertBefore(section, container.querySelector(':scope > .train-link'));
  _bindHeatmap(section.querySelector('.history-calendar'), calendar);
  _drawChart(section.querySelector('[data-chart="forecast"]'), forecast.dates,
    { label: __('page.stats.due_reviews'), values: forecast.bars, first: __('page.stats.forecast_first') });
  _drawChart(section.querySelector('[data-chart="recent"]'), recent.map((d) => d.date),
    { label: __('page.stats.answers'), values: recent.map((d) => d.answers) },
    { label: __('page.stats.minutes'), values: recent.map((d) => Math.round(d.ms / 6000) / 10) });
}

// ---- The overall page ----

// The decks are read side by side; the words keep the order of the decks that hold them.
async function _allDeckWords() {
  const [catalogue, ownIds] = await Promise.all([
    fetch(DECK_CATALOGUE_URL).then((res) => res.json()),
    loadOwnDeckIds().catch(() => []),
  ]);
  const deckIds = _deckCatalogueEntries(catalogue).map((entry) => deckIdFromFile(entry.file)).concat(ownIds)
    .filter((deckId) => deckId !== PERSONAL_DECK_ID);
  // A deck that cannot be read has no words to count.
  const wordsByDeck = await Promise.all(deckIds.map((deckId) => loadDeck(deckId).then((deck) => Object.keys(deck.items)).catch(() => [])));
  return [...new Set(wordsByDeck.flat())];
}

async function showOverallStats(container, mode, isCurrent) {
  const tab = (tabMode, key) =>
    `<button class="stats-mode-tab${mode === tabMode ? ' active' : ''}" data-mode="${tabMode}"` +
    ` onclick="navigate('stats?all=1&amp;mode=' + this.dataset.mode)">${escapeHtml(__(key))}</button>`;
  const figures = readHistoryFigures(null, mode);
  const [words, entries] = await Promise.all([_allDeckWords(), loadAllWordProgress(mode)]);
  if (!isCurrent()) return;
  container.innerHTML =
    '<div class="stats-container">' +
    '<div class="stats-header">' +
    `<button class="back-btn" style="position:static; transform:none; flex-shrink:0;" aria-label="${escapeAttr(__('common.back'))}"` +
    ` onclick="navigate('')">\u2039</button>` +
    `<h1>${escapeHtml(__('page.stats.overall'))}</h1></div>` +
    `<div class="stats-mode-tabs">${tab('flash', 'page.trainer.mode_flash')}${tab('write', 'page.trainer.mode_write')}</div>` +
    '</div>';
  await drawHistory(container.querySelector('.stats-container'), { words: null, forecastWords: words, entries: entries, mode: mode, isCurrent: isCurrent, figures: figures });
}
