// Deck content and the deck overview. The first half reads decks the same way for every page (the
// overview, the trainer and the statistics page); the second half draws the overview's rows.
//
// Shared deck reading, for all pages:
//   deckIdFromFile(file)         catalogue `file` → deck id ('' when `file` is not a usable name)
//   deckFileUrl(deckId)          the deck file's URL relative to the page
//   fetchDeckFile(deckId)        → the parsed deck object; rejects on a failed fetch, a non-success
//                                  status, or a body that is not a JSON object
//   readDeck(deckId, data, lang) → { items, meta, title, sort, info } from a fetched deck object;
//                                  lang defaults to getLang(); meta is {} without `_metadata`; the
//                                  personal deck is not special here. Its single steps are
//                                  deckItemsOf(data), deckTitleOf(id, meta, lang), deckSortOf(meta)
//                                  and deckInfoOf(meta, lang)
//   loadDeck(deckId)             → readDeck of the fetched file, and for the personal deck its items
//                                  built from the word list; rejects like fetchDeckFile
//   applyProgress(items, map)    copies `lvl` and `next` of each progress entry into its card item
//   buildCustomItems(keys)       → the personal deck's items map (never rejects)
//   PERSONAL_DECK_ID             'user_custom', the personal deck's reserved id

const PERSONAL_DECK_ID = 'user_custom';
const DECK_FOLDER = 'data/flashcards/';
const DECK_CATALOGUE_URL = DECK_FOLDER + 'index.json';
const DEFAULT_DECK_SORT = 999;
const DECK_MASTERED_LEVEL = 5;
const DECK_RING_RADIUS = 15.5;
const DECK_RING_CIRCUMFERENCE = 2 * Math.PI * DECK_RING_RADIUS;

function _deckIsObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function _deckHasOwn(obj, key) {
  return Object.prototype.hasOwnProperty.call(obj, key);
}

function _deckText(value) {
  return typeof value === 'string' && value !== '' ? value : null;
}

function deckIdFromFile(file) {
  return typeof file === 'string' ? file.replace(/\.json$/, '') : '';
}

function deckFileUrl(deckId) {
  return DECK_FOLDER + encodeURIComponent(deckId) + '.json';
}

function _deckObjectOf(data, deckId) {
  if (!_deckIsObject(data)) throw new Error(`deck ${deckId}: not a JSON object`);
  return data;
}

async function fetchDeckFile(deckId) {
  if (isOwnDeckId(deckId)) return _deckObjectOf(await readOwnDeckFile(deckId), deckId);
  const res = await fetch(deckFileUrl(deckId));
  if (!res.ok) throw new Error(`deck ${deckId}: HTTP ${res.status}`);
  return _deckObjectOf(await res.json(), deckId);
}

// A file with an `items` member (even an empty one) keeps its cards there; any other file is a
// bare map of cards.
function deckItemsOf(data) {
  return _deckIsObject(data.items) ? data.items : data;
}

function deckTitleOf(deckId, meta, lang) {
  const titles = _deckIsObject(meta.titles) ? meta.titles : {};
  return _deckText(titles[lang]) || _deckText(titles.de) || deckId;
}

function deckSortOf(meta) {
  return typeof meta.sort === 'number' && Number.isFinite(meta.sort) ? meta.sort : DEFAULT_DECK_SORT;
}

// No fall-back to another language: a deck without a text in this language shows no info button.
function deckInfoOf(meta, lang) {
  if (typeof meta.info === 'string') return meta.info;
  if (_deckIsObject(meta.info)) return typeof meta.info[lang] === 'string' ? meta.info[lang] : '';
  return '';
}

function readDeck(deckId, data, lang) {
  const uiLang = lang || getLang();
  const meta = _deckIsObject(data._metadata) ? data._metadata : {};
  return {
    items: deckItemsOf(data),
    meta: meta,
    title: deckTitleOf(deckId, meta, uiLang),
    sort: deckSortOf(meta),
    info: deckInfoOf(meta, uiLang),
  };
}

async function loadDeck(deckId) {
  const deck = readDeck(deckId, await fetchDeckFile(deckId));
  if (deckId === PERSONAL_DECK_ID) deck.items = await buildCustomItems(await loadCustomList());
  return deck;
}

function applyProgress(items, progress) {
  for (const word of Object.keys(items)) {
    const entry = _deckHasOwn(progress, word) ? progress[word] : null;
    if (!_deckIsObject(entry) || !_deckIsObject(items[word])) continue;
    items[word].lvl = entry.lvl;
    items[word].next = entry.next;
    // The adaptive schedule's memory of the card travels with it.
    for (const field of MEMORY_FIELDS) {
      if (_deckHasOwn(entry, field)) items[word][field] = entry[field];
    }
  }
  return items;
}

// Each listed word takes the card of the first catalogue deck that holds it; words no deck holds
// are left out. A missing deck is skipped, but an unreadable catalogue or a deck that is not JSON
// gives no cards at all rather than a partial deck.
async function buildCustomItems(customKeys) {
  const words = Array.isArray(customKeys) ? customKeys.filter((w) => typeof w === 'string') : [];
  if (words.length === 0) return {};
  // By word, as a Map: a word such as "__proto__" is a card like any other.
  const result = new Map();
  try {
    const catalogue = await (await fetch(DECK_CATALOGUE_URL)).json();
    for (const entry of _deckCatalogueEntries(catalogue)) {
      const deckId = deckIdFromFile(entry.file);
      if (deckId === PERSONAL_DECK_ID) continue;
      const res = await fetch(deckFileUrl(deckId));
      if (!res.ok) continue;
      const items = deckItemsOf(_deckObjectOf(await res.json(), deckId));
      for (const word of words) {
        if (_deckHasOwn(items, word) && !result.has(word)) result.set(word, { ...items[word] });
      }
    }
    // Then the learner's own decks, in the order they were made.
    for (const deckId of await loadOwnDeckIds()) {
      const items = deckItemsOf(await readOwnDeckFile(deckId));
      for (const word of words) {
        if (_deckHasOwn(items, word) && !result.has(word)) result.set(word, { ...items[word] });
      }
    }
  } catch (e) {
    return {};
  }
  return Object.fromEntries(result);
}

// The learner's own decks have ids of their own: a catalogue entry that would take one is left out.
function _deckCatalogueEntries(catalogue) {
  if (!_deckIsObject(catalogue) || !Array.isArray(catalogue.decks)) throw new Error('catalogue without decks');
  return catalogue.decks.filter((entry) => _deckIsObject(entry) && deckIdFromFile(entry.file) !== '' &&
    !deckIdFromFile(entry.file).startsWith(OWN_DECK_PREFIX));
}

// ---- Deck overview ----

// Each showing takes a number; only the newest one may write into the list, so a quick language
// switch never leaves two sets of rows.
let _deckListRun = 0;
// Info texts of the rows on the page, by deck id, for the rows' info buttons.
let _deckInfoTexts = new Map();
// Numbers the due lines, so each title can name its own.
let _deckDueLines = 0;
// Counts the learner's moves. A redraw that read the stored order before a move (made on the rows
// still on screen while it waited) reads it again, so it never paints the order from before the move.
let _deckMoves = 0;

// The stored order as of the last move: read again for as long as moves keep coming in while it is read.
async function _deckOrderAfterMoves() {
  for (;;) {
    const moves = _deckMoves;
    const order = await loadDeckOrder();
    if (moves === _deckMoves) return order;
  }
}

function showDecks() {
  showPage('page-decks');
  const title = document.getElementById('decks-title');
  if (title) title.textContent = __('page.decks.title');
  const overall = document.getElementById('overall-stats');
  if (overall) overall.textContent = __('page.decks.overall_stats');
  const newDeck = document.getElementById('new-deck');
  if (newDeck) newDeck.textContent = __('page.decks.new_deck');
  loadDeckList().catch((e) => console.error('loadDeckList failed:', e));
}

// The rows drawn last stay up while the list is read again, marked busy, so the page does not flash
// and assistive technology (and a test) can tell the old rows from the new.
async function loadDeckList() {
  const run = ++_deckListRun;
  const list = document.getElementById('deck-list');
  if (list) list.setAttribute('aria-busy', 'true');
  try {
    let res = null;
    try {
      res = await fetch(DECK_CATALOGUE_URL);
    } catch (e) {
      res = null;
    }
    if (res && res.ok) await renderDecksFromIndex(res, run);
    else await renderDecksFromGlob(run);
  } finally {
    if (list && run === _deckListRun) list.removeAttribute('aria-busy');
  }
}

function _deckListIfCurrent(run) {
  return run === _deckListRun ? document.getElementById('deck-list') : null;
}

// `markup` is escaped text, or the shipped markup of page.decks.empty_hint (i18n.js): the second
// place where markup not made here is allowed.
function _deckListLine(list, markup) {
  list.innerHTML = `<div class="no-decks">${markup}</div>`;
}

// `catalogueResponse` is the already fetched catalogue, when the caller has one.
async function renderDecksFromIndex(catalogueResponse, run = ++_deckListRun) {
  let entries;
  try {
    const res = catalogueResponse || (await fetch(DECK_CATALOGUE_URL));
    entries = _deckCatalogueEntries(await res.json());
  } catch (e) {
    const list = _deckListIfCurrent(run);
    if (list) _deckListLine(list, __('page.decks.empty_hint'));
    return;
  }
  // The progress is read once for all rows: rings and due counts alike.
  const [customList, progress, ownIds] = await Promise.all([loadCustomList(), loadAllWordProgress(), loadOwnDeckIds().catch(() => [])]);
  const words = Array.isArray(customList) ? customList : [];
  const nowMs = Date.now();
  const decks = await Promise.all([
    ...entries.map((entry, pos) => {
      const deckId = deckIdFromFile(entry.file);
      return _deckEntry(deckId, pos, { customWords: words, progress, nowMs, fallbackTitle: _deckText(entry.title) });
    }),
    // The learner's own decks follow the catalogue's where no stored order places them.
    ...ownIds.map((deckId, i) => _deckEntry(deckId, entries.length + i, { customWords: words, progress, nowMs, fallbackTitle: null })),
  ]);
  const storedOrder = await _deckOrderAfterMoves();
  const list = _deckListIfCurrent(run);
  if (!list) return;
  _deckDrawRows(list, _deckOrderEntries(decks, storedOrder, true), true, nowMs);
}

async function renderDecksFromGlob(run = ++_deckListRun) {
  let list = _deckListIfCurrent(run);
  if (list) _deckListLine(list, escapeHtml(__('page.decks.loading')));
  try {
    const res = await fetch(DECK_FOLDER);
    if (!res.ok) throw new Error(`deck folder: HTTP ${res.status}`);
    const deckIds = _deckIdsFromListing(await res.text());
    if (deckIds.length === 0) {
      list = _deckListIfCurrent(run);
      if (list) _deckListLine(list, escapeHtml(__('page.decks.empty')));
      return;
    }
    const progress = await loadAllWordProgress();
    const nowMs = Date.now();
    const decks = await Promise.all(deckIds.map((deckId, pos) =>
      _deckEntry(deckId, pos, { customWords: null, progress, nowMs, fallbackTitle: null })));
    const storedOrder = await _deckOrderAfterMoves();
    list = _deckListIfCurrent(run);
    if (list) _deckDrawRows(list, _deckOrderEntries(decks, storedOrder, false), false, nowMs);
  } catch (e) {
    list = _deckListIfCurrent(run);
    if (list) _deckListLine(list, __('page.decks.empty_hint'));
  }
}

// Deck files linked from a server's folder listing, in document order.
function _deckIdsFromListing(html) {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const ids = [];
  for (const link of doc.querySelectorAll('a[href]')) {
    const href = link.getAttribute('href');
    if (!href.endsWith('.json') || href.includes('index.json')) continue;
    let id = href.replace('./', '').replace('.json', '');
    id = id.slice(id.lastIndexOf('/') + 1);
    try {
      id = decodeURIComponent(id);
    } catch (e) {
      // Not percent-encoded after all: keep it as written.
    }
    if (id && !ids.includes(id)) ids.push(id);
  }
  return ids;
}

// `customWords` is the personal word list in a catalogue rendering, null when the personal deck is
// an ordinary file (the listing fall-back). A deck that cannot be read still gets a row.
async function _deckEntry(deckId, pos, { customWords, progress, nowMs, fallbackTitle }) {
  try {
    const deck = readDeck(deckId, await fetchDeckFile(deckId));
    const isCustom = customWords !== null && deckId === PERSONAL_DECK_ID;
    const words = isCustom ? customWords : Object.keys(deck.items);
    const items = isCustom ? {} : deck.items;
    return {
      deckId: deckId,
      title: deck.title,
      sort: deck.sort,
      pct: deckMasteryPercent(words, items, progress),
      due: deckDueFigures(_deckCardsWithProgress(words, items, progress), nowMs),
      isCustom: isCustom,
      // Only a shipped deck's file may bring an info text: an own deck's came from outside.
      info: customWords === null || isOwnDeckId(deckId) ? '' : deck.info,
      pos: pos,
    };
  } catch (e) {
    return { deckId: deckId, title: fallbackTitle || deckId, sort: DEFAULT_DECK_SORT, pct: 0, due: null, isCustom: false, info: '', pos: pos };
  }
}

// Each word's flashcard progress entry where it has one, else its card item (or nothing: a listed
// word no deck holds); as mastery counts them.
function _deckCardsWithProgress(words, items, progress) {
  const cards = {};
  for (const word of words) {
    const entry = _deckHasOwn(progress, word) ? progress[word] : null;
    const item = _deckHasOwn(items, word) ? items[word] : null;
    // Defined, not assigned: a word such as "__proto__" is a card like any other.
    Object.defineProperty(cards, word, { value: _deckIsObject(entry) ? entry : _deckIsObject(item) ? item : {}, enumerable: true });
  }
  return cards;
}

// Share of words at the mastered level, by flashcard progress where there is any, else by the
// deck file's own level. Halves round up; integer arithmetic keeps e.g. 1 of 200 from landing
// just under one half.
function deckMasteryPercent(words, items, progress) {
  if (words.length === 0) return 0;
  let mastered = 0;
  for (const word of words) {
    const entry = _deckHasOwn(progress, word) ? progress[word] : null;
    const item = _deckHasOwn(items, word) ? items[word] : null;
    const source = _deckIsObject(entry) ? entry : _deckIsObject(item) ? item : {};
    if ((Number(source.lvl) || 0) >= DECK_MASTERED_LEVEL) mastered++;
  }
  return Math.floor((mastered * 200 + words.length) / (2 * words.length));
}

// With a stored order, a deck's stored position competes with the sort values of decks that have
// none (decks added later); the catalogue position breaks ties.
function _deckOrderEntries(decks, storedOrder, pinPersonal) {
  const stored = _deckIsObject(storedOrder) ? storedOrder : {};
  const hasStored = Object.keys(stored).length > 0;
  const key = (d) => {
    if (!hasStored) return d.sort;
    if (pinPersonal && d.deckId === PERSONAL_DECK_ID) return -Infinity;
    const pos = stored[d.deckId];
    return typeof pos === 'number' && Number.isFinite(pos) ? pos : d.sort;
  };
  return decks.slice().sort((a, b) => key(a) - key(b) || a.pos - b.pos);
}

function _deckDrawRows(list, decks, pinPersonal, nowMs) {
  list.innerHTML = '';
  _deckInfoTexts = new Map();
  decks.forEach((d, i) => {
    const row = appendDeckCard(list, d.deckId, d.title, d.pct, d.isCustom, d.info, d.due, nowMs);
    // The catalogue rendering always draws the personal deck first, so nothing may pass it: a
    // stored order with another deck on top would be redrawn differently next time.
    if (pinPersonal && i === 0 && d.deckId === PERSONAL_DECK_ID) row.dataset.pinned = 'true';
  });
  updateArrowStates();
  // The start-up benchmark measures up to this moment: the list holds all its rows.
  performance.mark('decks-drawn');
}

function _deckProgressRing(pct) {
  const arc = (pct / 100) * DECK_RING_CIRCUMFERENCE;
  const dash = `${arc.toFixed(1)} ${DECK_RING_CIRCUMFERENCE.toFixed(1)}`;
  return (
    '<svg class="progress-ring" viewBox="0 0 36 36" width="36" height="36">' +
    '<circle class="progress-bg" cx="18" cy="18" r="15.5" fill="none" stroke="var(--color-bar-bg)" stroke-width="3"></circle>' +
    '<circle class="progress-fg" cx="18" cy="18" r="15.5" fill="none" stroke="var(--color-correct)" stroke-width="3"' +
    ` stroke-linecap="round" transform="rotate(-90 18 18)" stroke-dasharray="${dash}"></circle>` +
    '</svg>'
  );
}

// `due` (deckDueFigures, optional) gives the line under the title, as of `nowMs`.
function appendDeckCard(list, deckId, title, pct, isCustom, info, due = null, nowMs = Date.now()) {
  const percent = Number.isFinite(pct) ? pct : 0;
  const id = escapeAttr(deckId);
  const infoText = typeof info === 'string' ? info : '';
  if (infoText.trim() !== '') _deckInfoTexts.set(deckId, infoText);
  const sortButtons = isCustom
    ? ''
    : '<div class="deck-sort-btns">' +
      `<button class="sort-btn sort-up" title="Nach oben" data-deck="${id}" onclick="event.stopPropagation(); moveDeck(this.dataset.deck, -1)">\u25B2</button>` +
      `<button class="sort-btn sort-down" title="Nach unten" data-deck="${id}" onclick="event.stopPropagation(); moveDeck(this.dataset.deck, 1)">\u25BC</button>` +
      '</div>';
  const editButton = isOwnDeckId(deckId)
    ? `<button class="icon-btn edit-btn" title="${escapeAttr(__('page.decks.edit_btn'))}" aria-label="${escapeAttr(__('page.decks.edit_btn'))}"` +
      ` data-deck="${id}" onclick="event.stopPropagation(); navigate('deck-edit?deck=' + encodeURIComponent(this.dataset.deck))">\u270F\uFE0F</button>`
    : '';
  const infoButton = infoText.trim() === ''
    ? ''
    : `<button class="icon-btn info-btn" title="${escapeAttr(__('page.decks.info_btn'))}" data-deck="${id}"` +
      ' onclick="event.stopPropagation(); showDeckInfoPopup(_deckInfoTexts.get(this.dataset.deck) || \'\')">\u2139\uFE0F</button>';
  const dueLine = deckDueLineHtml(due, nowMs);
  // The title says it to a screen reader too, as the learner's way into the deck.
  const dueId = `deck-due-${++_deckDueLines}`;
  const row = document.createElement('div');
  row.className = isCustom ? 'deck-card deck-card-custom' : 'deck-card';
  row.dataset.deckId = deckId;
  row.innerHTML =
    '<div class="deck-card-inner">' +
    sortButtons +
    `<div class="deck-progress">${_deckProgressRing(percent)}<span class="progress-label">${percent}%</span></div>` +
    '<div class="deck-main">' +
    `<div class="deck-title" role="button" tabindex="0" data-deck="${id}"${dueLine ? ` aria-describedby="${dueId}"` : ''}` +
    ` onclick="navigate('trainer?deck=' + this.dataset.deck)">${escapeHtml(title)}</div>` +
    (dueLine ? `<div class="deck-due" id="${dueId}">${dueLine}</div>` : '') +
    '</div>' +
    infoButton +
    editButton +
    `<button class="icon-btn stats-btn" title="${escapeAttr(__('page.decks.stats_btn'))}" data-deck="${id}"` +
    ' onclick="event.stopPropagation(); navigate(\'stats?deck=\' + this.dataset.deck)">\u{1F4CA}</button>' +
    '</div>';
  list.appendChild(row);
  return row;
}

function _deckRows() {
  return [...document.querySelectorAll('.deck-card')];
}

function _deckRowPinned(row) {
  return Boolean(row) && row.dataset.pinned === 'true';
}

async function moveDeck(deckId, direction) {
  const rows = _deckRows();
  const index = rows.findIndex((row) => row.dataset.deckId === deckId);
  if (index < 0) return;
  const target = index + direction;
  if (target < 0 || target >= rows.length) return;
  if (_deckRowPinned(rows[index]) || _deckRowPinned(rows[target])) return;
  if (direction < 0) rows[target].before(rows[index]);
  else rows[target].after(rows[index]);
  _deckMoves++;
  updateArrowStates();
  try {
    await persistDeckOrder();
  } catch (e) {
    // Not stored: the row goes back where the stored order has it, and the learner is told.
    console.error('moveDeck failed:', e);
    showNotice(__('notice.not_saved'));
    const moved = _deckRows().find((row) => row.dataset.deckId === deckId);
    const neighbour = moved && (direction < 0 ? moved.nextElementSibling : moved.previousElementSibling);
    if (moved && neighbour) {
      if (direction < 0) neighbour.after(moved);
      else neighbour.before(moved);
      updateArrowStates();
    }
  }
}

function persistDeckOrder() {
  const order = {};
  _deckRows().forEach((row, i) => {
    order[row.dataset.deckId] = i;
  });
  return saveDeckOrder(order);
}

// Dimmed arrows stay clickable and do nothing (moveDeck checks the same limits).
function updateArrowStates() {
  const rows = _deckRows();
  rows.forEach((row, i) => {
    const pinned = _deckRowPinned(row);
    const up = row.querySelector('.sort-up');
    const down = row.querySelector('.sort-down');
    if (up) up.style.opacity = i === 0 || pinned || _deckRowPinned(rows[i - 1]) ? '0.3' : '1';
    if (down) down.style.opacity = i === rows.length - 1 || pinned ? '0.3' : '1';
  });
}

// ---- Deck info pop-up ----

function _onDeckInfoKey(event) {
  if (event.key === 'Escape') closeDeckInfoPopup();
}

// Where the keyboard was when the pop-up opened (the row's info button).
let _deckInfoReturnFocus = null;

function closeDeckInfoPopup() {
  const open = document.querySelectorAll('.deck-info-overlay');
  open.forEach((el) => el.remove());
  document.removeEventListener('keydown', _onDeckInfoKey);
  if (open.length) restoreFocus(_deckInfoReturnFocus);
  _deckInfoReturnFocus = null;
}

// The info text is markup from a shipped deck file, compiled into the program, and goes in as it is:
// one of the two places where markup not made by the page is allowed (the other is
// page.decks.empty_hint). No row of an own deck ever opens it (_deckEntry).
function showDeckInfoPopup(html) {
  const returnTo = document.querySelector('.deck-info-overlay') ? _deckInfoReturnFocus : document.activeElement;
  closeDeckInfoPopup();
  _deckInfoReturnFocus = returnTo;
  const overlay = document.createElement('div');
  overlay.className = 'deck-info-overlay';
  overlay.innerHTML =
    '<div class="deck-info-popup" role="dialog" aria-modal="true" aria-labelledby="deck-info-content">' +
    `<button class="deck-info-close" aria-label="${escapeAttr(__('common.close'))}">\u00D7</button>` +
    '<div id="deck-info-content" class="deck-info-content"></div>' +
    '</div>';
  overlay.querySelector('.deck-info-content').innerHTML = html;
  overlay.addEventListener('click', (event) => {
    if (event.target === overlay) closeDeckInfoPopup();
  });
  const popup = overlay.querySelector('.deck-info-popup');
  popup.addEventListener('click', (event) => event.stopPropagation());
  overlay.querySelector('.deck-info-close').addEventListener('click', closeDeckInfoPopup);
  document.body.appendChild(overlay);
  document.addEventListener('keydown', _onDeckInfoKey);
  overlay.querySelector('.deck-info-close').focus();
}
