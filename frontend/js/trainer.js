// The trainer: the review ladder, training sessions (choose, build or resume, score, finish, abort),
// the flashcard and writing views, the personal word list's save and remove actions, irregular-verb
// marks with their conjugation pop-up, and the recordings and sound effects. The sections below, in
// order:
//   Sessions          INTERVALS, trainerState, showTrainer … submitAnswer, quitSession
//   Session views     what both training views share: view tokens, header, label, finishing step
//   Flashcard view    renderTrainerView, flipCard (the keys live in index.html's inline script)
//   Writing view      renderWritingView, checkWritingAnswer, normalizeWritingAnswer, the countdown
//   Personal list     addToCustomList, removeFromCustomList
//   Irregular verbs   loadVerbs, highlightVerbs, showVerbPopup, closeVerbPopup
//   Audio             audioFileExists, the player block, toggleAudio(Slow), playSound
//   Recording names   generateCleanFileName, md5
// Top-level code only defines: tools/make-recordings and the content tests run this file in a bare
// script context for its name rule.

// ---------------------------------------------------------------------------------------------------
// Sessions

// Seconds until a card is due again, by its new level; every level above 5 waits the last interval.
const INTERVALS = [0, 60, 600, 86400, 345600, 1209600];
const IGNORE_QUEUE_SIZE = 3;
const ANSWER_GAP_MS = 500;
const SESSION_COUNTS = [10, 20, 30];

// The running session, null when none runs: { deckId, limit, mode, items, sessionCards, history,
// ignore, isFlipped, currentWord }.
let trainerState = null;
// One answer in flight at a time, and at least ANSWER_GAP_MS between the starts of accepted answers.
let _submitting = false;
let _lastSubmit = 0;

function _trainerAttr(value) {
  return escapeHtml(String(value)).replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

function _trainerHasOwn(obj, key) {
  return Object.prototype.hasOwnProperty.call(obj, key);
}

function trainerContainer() {
  return document.getElementById('trainer-content');
}

// A count that is not a positive whole number means "no count chosen yet".
function _trainerRouteParams() {
  const hash = window.location.hash;
  const query = hash.includes('?') ? hash.slice(hash.indexOf('?') + 1) : '';
  const params = new URLSearchParams(query);
  const limit = parseInt(params.get('limit'), 10);
  return {
    deckId: params.get('deck') || '',
    limit: Number.isFinite(limit) && limit > 0 ? limit : 0,
    mode: params.get('mode') || 'flash',
  };
}

function showTrainer() {
  showPage('page-trainer');
  const { deckId, limit, mode } = _trainerRouteParams();
  if (!deckId) {
    navigate('');
    return;
  }
  const container = trainerContainer();
  const route = ++_trainerRoute;
  const view = claimTrainerView();
  container.innerHTML = `<div class="no-decks">${escapeHtml(__('page.trainer.loading'))}</div>`;
  (async () => {
    const deckData = await loadDeckData(deckId, mode);
    if (!isTrainerViewCurrent(view)) return;
    if (limit === 0) showSetupScreen(container, deckId, deckData);
    else await startTraining(container, deckId, deckData, limit, mode);
  })().catch((e) => {
    console.error('showTrainer failed:', e);
    // Drawing the first card claims views of its own, so the route decides: as long as this route is
    // the trainer's latest and its page is up, the learner gets the error and a way back.
    if (!isTrainerRouteCurrent(route)) return;
    container.innerHTML =
      `<div class="no-decks">${escapeHtml(__('page.trainer.error'))} ` +
      `<button class="session-btn" onclick="navigate('')">${escapeHtml(__('common.back'))}</button></div>`;
  });
}

// The deck's cards with the stored progress of `mode` laid over the deck file's own lvl/next.
async function loadDeckData(deckId, mode) {
  const deck = await loadDeck(deckId);
  applyProgress(deck.items, await loadAllWordProgress(mode));
  return {
    items: deck.items,
    metadata: Object.assign({ titles: {} }, deck.meta),
    title: deck.title,
  };
}

function showSetupScreen(container, deckId, deckData) {
  const count = Object.keys(deckData.items).length;
  const button = (mode, label) =>
    `<button class="session-btn" data-deck="${_trainerAttr(deckId)}" data-mode="${mode}"` +
    ` data-title="${_trainerAttr(deckData.title)}" data-count="${count}"` +
    ' onclick="showCardCountScreen(this.dataset.deck, this.dataset.mode, this.dataset.title, Number(this.dataset.count))">' +
    `${escapeHtml(__(label))}</button>`;
  container.innerHTML =
    '<div class="setup-box">' +
    `<h2 tabindex="-1" aria-level="1">${escapeHtml(deckData.title)}</h2>` +
    `<p>${escapeHtml(__('page.trainer.choose_mode'))}</p>` +
    button('flash', 'page.trainer.mode_flash') +
    button('write', 'page.trainer.mode_write') +
    '</div>';
  focusIfLost(container.querySelector('h2'));
}

function showCardCountScreen(deckId, mode, title, totalCards) {
  const modeLabel = mode === 'write' ? 'page.trainer.mode_write' : 'page.trainer.mode_flash';
  const button = (count, label) =>
    `<button class="session-btn" data-deck="${_trainerAttr(deckId)}" data-mode="${_trainerAttr(mode)}" data-count="${count}"` +
    ` onclick="startSession(this.dataset.deck, Number(this.dataset.count), this.dataset.mode)">${escapeHtml(label)}</button>`;
  const container = trainerContainer();
  container.innerHTML =
    '<div class="setup-box">' +
    `<h2 tabindex="-1" aria-level="1">${escapeHtml(title)}</h2>` +
    `<p>${escapeHtml(__(modeLabel))}</p>` +
    `<p>${totalCards} ${escapeHtml(__('page.trainer.cards_available'))}</p>` +
    SESSION_COUNTS.map((count) => button(count, String(count))).join('') +
    button(totalCards, `${__('page.trainer.all')} (${totalCards})`) +
    '</div>';
  focusIfLost(container.querySelector('h2'));
}

// The changing `t` makes every start a new location, so the route runs even when deck, count and
// mode repeat (after the finished screen's "again").
function startSession(deckId, limit, mode) {
  navigate(`trainer?deck=${encodeURIComponent(deckId)}&limit=${limit}&mode=${encodeURIComponent(mode || 'flash')}` +
    `&t=${Date.now()}`);
}

function _dueOf(item) {
  return (item && Number(item.next)) || 0;
}

async function startTraining(container, deckId, deckData, limit, mode) {
  const view = _trainerView;
  const items = deckData.items;
  // Array sort is stable: cards with equal due times keep the deck's order.
  const sorted = Object.keys(items).sort((a, b) => _dueOf(items[a]) - _dueOf(items[b]));
  const record = await loadSession(deckId, limit, mode);
  if (!isTrainerViewCurrent(view)) return;

  let sessionCards;
  let history = [];
  let ignore = [];
  if (record && Array.isArray(record.cardIds)) {
    sessionCards = record.cardIds.filter((word) => _trainerHasOwn(items, word));
    // Entries for cards that left the deck are dropped too, so done never exceeds total.
    const inSession = (word) => sessionCards.includes(word);
    history = _trainerUnique(Array.isArray(record.history) ? record.history.filter(inSession) : []);
    ignore = _trainerUnique(Array.isArray(record.ignore) ? record.ignore.filter(inSession) : []).slice(-IGNORE_QUEUE_SIZE);
  } else {
    sessionCards = sorted.slice(0, limit);
  }

  trainerState = {
    deckId: deckId,
    limit: limit,
    mode: mode,
    items: items,
    sessionCards: sessionCards,
    history: history,
    ignore: ignore,
    isFlipped: false,
    currentWord: null,
  };
  await saveSessionState();
  if (!isTrainerViewCurrent(view)) return;
  await renderSessionView(container);
}

function _trainerUnique(list) {
  return list.filter((word, i) => list.indexOf(word) === i);
}

function _sessionRecord(state) {
  return { cardIds: state.sessionCards.slice(), history: state.history.slice(), ignore: state.ignore.slice() };
}

async function saveSessionState() {
  const state = trainerState;
  if (!state) return;
  await saveSession(state.deckId, state.limit, _sessionRecord(state), state.mode);
}

// Whole seconds: the store and the deck files keep due times as Unix seconds.
function nextDueTime(level) {
  return Math.floor(Date.now() / 1000) + INTERVALS[Math.min(level, INTERVALS.length - 1)];
}

async function submitAnswer(correct) {
  const now = Date.now();
  if (_submitting || now - _lastSubmit < ANSWER_GAP_MS) return;
  _submitting = true;
  _lastSubmit = now;
  try {
    const state = trainerState;
    const card = cardOnScreen;
    if (!state || !card || card.mode !== 'flash' || !state.isFlipped || !isCardOnScreen(card)) return;
    const word = card.word;
    const item = state.items[word];
    const level = correct ? (Math.floor(Number(item && item.lvl)) || 0) + 1 : 0;
    if (correct) {
      if (!state.history.includes(word)) state.history.push(word);
      state.ignore = state.ignore.filter((w) => w !== word);
    } else {
      state.history = state.history.filter((w) => w !== word);
      state.ignore = state.ignore.filter((w) => w !== word);
      state.ignore.push(word);
      if (state.ignore.length > IGNORE_QUEUE_SIZE) state.ignore.shift();
    }
    playSound(correct ? 'correct' : 'wrong');
    const next = nextDueTime(level);
    if (item && typeof item === 'object') {
      item.lvl = level;
      item.next = next;
    }
    await saveWordProgress(word, level, next, state.mode);
    // An abort while the progress was being stored has deleted the record; do not bring it back.
    if (trainerState === state) await saveSessionState();
    if (typeof updateStreak === 'function') updateStreak();
    // Drawn while the guard is still held, so a key pressed meanwhile cannot answer the next card.
    if (trainerState === state && isCardOnScreen(card)) await renderSessionView(trainerContainer());
  } catch (e) {
    console.error('submitAnswer failed:', e);
  } finally {
    _submitting = false;
  }
}

async function quitSession() {
  if (!(await showConfirmDialog(__('page.trainer.abort_confirm')))) {
    // A card drawn behind the question (the countdown went on) has waited, inert; now it is the learner's.
    focusCardOnScreen();
    return;
  }
  const state = trainerState;
  trainerState = null;
  claimTrainerView();
  stopRecordings();
  if (state) clearSession(state.deckId, state.limit, state.mode).catch(() => {});
  navigate('');
}

// ---------------------------------------------------------------------------------------------------
// Session views
//
// Every drawing of the trainer (a route, a card, the finished screen, an abort) takes a new view token.
// Work that waits (file reads, the recording probe, a countdown) checks its token before it touches the
// page, so a view that was replaced or left meanwhile is never drawn over or advanced.

let _trainerView = 0;
// Each showing of the trainer route takes a number too: a failure while it draws its first card is
// shown only if no later route has taken over.
let _trainerRoute = 0;

// The card on screen: { view, mode, word, checked } from the moment a card's view is drawn until the
// next drawing starts; null in between. Every action aimed at a card (flip, answer, ⭐, 🗑, check,
// next word, countdown) takes its word from here and, after every wait, checks that the same card is
// still on screen, so nothing meant for one card ever lands on the next.
let cardOnScreen = null;

function claimTrainerView() {
  cardOnScreen = null;
  return ++_trainerView;
}

function isCardOnScreen(card) {
  return card !== null && card === cardOnScreen && isTrainerViewCurrent(card.view);
}

function isTrainerRouteCurrent(route) {
  const page = document.getElementById('page-trainer');
  return route === _trainerRoute && Boolean(page) && !page.classList.contains('hidden');
}

// Where the keyboard goes on a card: the writing field while it takes input, else the card itself.
// Only when nothing else holds the focus, and never while a question or pop-up is open.
function focusCardOnScreen() {
  if (!cardOnScreen || !isTrainerViewCurrent(cardOnScreen.view)) return;
  const input = document.getElementById('write-input');
  focusIfLost(input && !input.disabled ? input : document.getElementById('flashcard') || document.querySelector('.write-next'));
}

function isTrainerViewCurrent(view) {
  const page = document.getElementById('page-trainer');
  return view === _trainerView && Boolean(page) && !page.classList.contains('hidden');
}

// The view of the session's training mode.
function renderSessionView(container) {
  return trainerState && trainerState.mode === 'write' ? renderWritingView(container) : renderTrainerView(container);
}

// remaining: session cards not yet answered right, in session order.
function sessionFigures(state) {
  const remaining = state.sessionCards.filter((word) => !state.history.includes(word));
  const done = state.history.length;
  const total = state.sessionCards.length;
  return { remaining, done, total, progress: total === 0 ? 0 : (done / total) * 100 };
}

function sessionHeaderHtml(figures) {
  const text = `${figures.done} / ${figures.total} ${__('page.trainer.done')}`;
  return (
    `<div class="progress-bar" role="progressbar" aria-valuemin="0" aria-valuemax="${figures.total}"` +
    ` aria-valuenow="${figures.done}" aria-label="${_trainerAttr(text)}">` +
    `<div class="progress-fill" style="width: ${figures.progress}%"></div></div>` +
    `<div class="progress-text" aria-live="polite">${escapeHtml(text)}</div>` +
    '<div class="trainer-header">' +
    `<button class="abort-btn" onclick="quitSession()">${escapeHtml(__('page.trainer.abort'))}</button>` +
    '</div>'
  );
}

// The progress bar and text of the view on screen, for the session as it is now.
function refreshSessionHeader() {
  const container = trainerContainer();
  const header = container && container.querySelector('.progress-bar');
  if (!header || !trainerState) return;
  const template = document.createElement('div');
  template.innerHTML = sessionHeaderHtml(sessionFigures(trainerState));
  header.replaceWith(template.querySelector('.progress-bar'));
  container.querySelector('.progress-text').replaceWith(template.querySelector('.progress-text'));
}

function cardLabelText() {
  const lang = getLang();
  return __('card.label.' + lang) || lang.toUpperCase();
}

function cardFrontText(item) {
  if (!item || typeof item !== 'object') return '';
  const text = item[getLang()];
  if (typeof text === 'string' && text !== '') return text;
  return typeof item.de === 'string' ? item.de : '';
}

// A view drawn in place of the one that held the keyboard takes it, so Tab goes on from here and a
// screen reader reads the new content; a learner who is elsewhere (a field, a pop-up) keeps their place.
// A field disabled by the check, or a control on a page that was hidden, counts as lost: some engines
// leave the focus in them.
function focusIfLost(element) {
  const current = document.activeElement;
  const kept = current && current !== document.body && !current.disabled && current.getClientRects().length > 0;
  if (!element || kept || openModalLayer()) return;
  element.focus({ preventScroll: true });
}

// The finishing step of both views: effect, record deleted, finished screen.
async function finishSession(container, view = claimTrainerView()) {
  const state = trainerState;
  if (!state) return;
  state.currentWord = null;
  state.isFlipped = false;
  playSound('finish');
  await clearSession(state.deckId, state.limit, state.mode);
  if (!isTrainerViewCurrent(view)) return;
  container.innerHTML =
    '<div class="finished-box">' +
    `<h2 tabindex="-1" aria-level="1">${escapeHtml(__('page.trainer.session_finished'))}</h2>` +
    `<p>${escapeHtml(__('page.trainer.session_done_msg'))}</p>` +
    `<button class="session-btn" onclick="navigate('')">${escapeHtml(__('page.trainer.back_to_overview'))}</button>` +
    `<button class="session-btn" style="margin-top: 8px" data-deck="${_trainerAttr(state.deckId)}"` +
    ` data-count="${state.limit}" data-mode="${_trainerAttr(state.mode)}"` +
    ' onclick="startSession(this.dataset.deck, Number(this.dataset.count), this.dataset.mode)">' +
    `${escapeHtml(__('page.trainer.again'))}</button>` +
    '</div>';
  focusIfLost(container.querySelector('h2'));
}

// ---------------------------------------------------------------------------------------------------
// Flashcard view

// The (up to three) most recently missed cards wait while any other card remains.
function _pickFlashcard(state, remaining) {
  const available = remaining.filter((word) => !state.ignore.includes(word));
  if (available.length === 0) return remaining[0];
  return available[Math.floor(Math.random() * available.length)];
}

function _bookmarkHtml(state, word, customList) {
  const listed = Array.isArray(customList) && customList.includes(word);
  if (listed && state.deckId === PERSONAL_DECK_ID) {
    return `<button class="bookmark-btn remove-btn" title="${_trainerAttr(__('page.trainer.remove_from_list'))}"` +
      ' onclick="removeFromCustomList(event)">\u{1F5D1}</button>';
  }
  if (listed) return '';
  return `<button class="bookmark-btn" title="${_trainerAttr(__('page.trainer.save_to_list'))}"` +
    ' onclick="addToCustomList(event)">\u2B50</button>';
}

async function renderTrainerView(container) {
  const view = claimTrainerView();
  const state = trainerState;
  if (!state) return;
  const figures = sessionFigures(state);
  if (figures.remaining.length === 0) {
    await finishSession(container, view);
    return;
  }
  const word = _pickFlashcard(state, figures.remaining);
  state.currentWord = null;
  state.isFlipped = false;
  const front = cardFrontText(state.items[word]);
  await loadVerbs();
  const back = highlightVerbs(word);
  const recording = recordingPath(word);
  const hasRecording = await audioFileExists(recording);
  const customList = await loadCustomList();
  if (!isTrainerViewCurrent(view) || trainerState !== state) return;
  // The session may have changed while this card was prepared (a word taken off the list): the
  // figures are those of now, and a card that left the session is not shown.
  const now = sessionFigures(state);
  if (!now.remaining.includes(word)) {
    await renderTrainerView(container);
    return;
  }

  state.isFlipped = false;
  container.innerHTML =
    sessionHeaderHtml(now) +
    '<div class="card-container">' +
    '<div id="flashcard" class="flashcard" tabindex="-1" onclick="flipCard(event)">' +
    _bookmarkHtml(state, word, customList) +
    `<div class="card-label">${escapeHtml(cardLabelText())}</div>` +
    `<div class="card-front" role="heading" aria-level="1">${escapeHtml(front)}</div>` +
    '<div class="card-back hidden" translate="no" lang="pt">' +
    (hasRecording ? audioPlayerHtml(recording, 'back') : '') +
    `<div class="card-back-text">${back}</div>` +
    '</div>' +
    '</div>' +
    '</div>' +
    '<div id="controls" class="controls hidden">' +
    `<button class="control-btn wrong" onclick="submitAnswer(false)">${escapeHtml(__('page.trainer.wrong_btn'))}</button>` +
    `<button class="control-btn right" onclick="submitAnswer(true)">${escapeHtml(__('page.trainer.right_btn'))}</button>` +
    '</div>';
  state.currentWord = word;
  cardOnScreen = { view: view, mode: 'flash', word: word, checked: false };
  resetPlayGlyphOnEnd(document.getElementById('tts-player'));
  focusIfLost(document.getElementById('flashcard'));
}

// `event` is a click, or from the key handler just { target: card }.
function flipCard(event) {
  const target = event && event.target;
  if (target instanceof Element && target.closest('.audio-container-back, .play-btn, .verb-highlight, .bookmark-btn')) return;
  const state = trainerState;
  const shown = cardOnScreen;
  if (!state || state.isFlipped || !shown || shown.mode !== 'flash' || !isCardOnScreen(shown)) return;
  const card = document.getElementById('flashcard');
  if (!card) return;
  state.isFlipped = true;
  const back = card.querySelector('.card-back');
  if (back) back.classList.remove('hidden');
  const controls = document.getElementById('controls');
  if (controls) controls.classList.remove('hidden');
  // The automatic start leaves the play glyph alone: the button then pauses what is playing.
  const player = document.getElementById('tts-player');
  if (player) _startPlayer(player, 1);
}

// ---------------------------------------------------------------------------------------------------
// Writing view
//
// The card shows the prompt in the UI language and the learner types the Portuguese word key. A right
// answer moves on by itself once the recording has played (or after a short countdown without one); a
// wrong one shows the word key and waits for the next-word button or Enter. Every delayed step checks
// the view token of the card it belongs to.

// Punctuation that never decides an answer; a removed hyphen joins the words beside it.
const WRITE_IGNORED_CHARS = /[.,!?;:()[\]{}"'\u00AB\u00BB\-_]/g;
const WRITE_FOCUS_DELAY_MS = 50;
const WRITE_TICK_MS = 100;
const WRITE_TICKS = 5;
const WRITE_REFUSED_ADVANCE_MS = 500;
const GLYPH_HOURGLASS = '\u23F3';

// Composition, case, the ignored marks and the outer blanks; inner blanks must match exactly.
function normalizeWritingAnswer(text) {
  return String(text).normalize('NFC').toLowerCase().replace(WRITE_IGNORED_CHARS, '').trim();
}

async function renderWritingView(container) {
  const view = claimTrainerView();
  const state = trainerState;
  if (!state) return;
  const figures = sessionFigures(state);
  if (figures.remaining.length === 0) {
    await finishSession(container, view);
    return;
  }
  // The ignore queue is for flashcards only: a missed word may come up again at once.
  const word = figures.remaining[Math.floor(Math.random() * figures.remaining.length)];
  state.currentWord = word;
  state.isFlipped = false;
  // `checked` lets each card be scored once.
  cardOnScreen = { view: view, mode: 'write', word: word, checked: false };
  container.innerHTML =
    sessionHeaderHtml(figures) +
    '<div class="card-container">' +
    '<div class="flashcard writing-card" onclick="focusWritingInput()">' +
    `<div class="card-label">${escapeHtml(cardLabelText())} \u2192 PT</div>` +
    `<div class="card-front" role="heading" aria-level="1">${escapeHtml(cardFrontText(state.items[word]))}</div>` +
    '<div class="write-area">' +
    '<input id="write-input" class="write-input" type="text" autocomplete="off" autocorrect="off"' +
    ` autocapitalize="off" spellcheck="false" placeholder="${_trainerAttr(__('page.trainer.write_placeholder'))}"` +
    ' onkeydown="onWritingInputKey(event)">' +
    `<button class="session-btn write-submit" onclick="checkWritingAnswer(event)">${escapeHtml(__('page.trainer.check_btn'))}</button>` +
    '</div>' +
    '<div id="write-result" class="write-result" aria-live="polite"></div>' +
    '</div>' +
    '</div>';
  setTimeout(focusWritingInput, WRITE_FOCUS_DELAY_MS);
}

// Never out of an open question or pop-up: a card drawn behind one waits until it closes.
function focusWritingInput() {
  const input = document.getElementById('write-input');
  if (input && !openModalLayer()) input.focus();
}

// Some engines keep the focus in the input after it is disabled: an Enter there after the check must
// go on to the page, where it presses the next-word button.
function onWritingInputKey(event) {
  if (event.key !== 'Enter' || event.isComposing || event.target.disabled || openModalLayer()) return;
  event.preventDefault();
  checkWritingAnswer(event);
}

async function checkWritingAnswer(event) {
  if (event && typeof event.stopPropagation === 'function') event.stopPropagation();
  const state = trainerState;
  if (!state || openModalLayer()) return;
  const input = document.getElementById('write-input');
  const result = document.getElementById('write-result');
  if (!input || !result) return;
  const card = cardOnScreen;
  if (!card || card.mode !== 'write' || card.checked || !isCardOnScreen(card)) return;
  card.checked = true;
  const right = normalizeWritingAnswer(input.value) === normalizeWritingAnswer(card.word);
  if (right) await _writingRight(state, card, input, result, event);
  else await _writingWrong(state, card, input, result, event);
}

// Level, due time and both records of one checked answer. Resolves false when a store write failed:
// the answer then stays on screen with a line saying so, and the next-word button lets the learner on.
async function _storeWritingAnswer(state, card, level, submitEvent) {
  const item = state.items[card.word];
  const next = nextDueTime(level);
  if (item && typeof item === 'object') {
    item.lvl = level;
    item.next = next;
  }
  try {
    await saveWordProgress(card.word, level, next, 'write');
    // An abort while the progress was being stored has deleted the record; do not bring it back.
    if (trainerState === state) await saveSessionState();
  } catch (e) {
    console.error('checkWritingAnswer failed:', e);
    if (isTrainerViewCurrent(card.view)) _offerNextWord(card, submitEvent, true);
    return false;
  }
  if (typeof updateStreak === 'function') updateStreak();
  return true;
}

async function _writingRight(state, card, input, result, submitEvent) {
  const word = card.word;
  result.innerHTML = `<span class="write-correct">${escapeHtml(__('page.trainer.write_correct'))}</span>`;
  playSound('correct');
  input.disabled = true;
  input.classList.add('write-input-disabled', 'write-input-correct');
  // Drawn dimmed from now on, and it does nothing more for this card.
  const submit = document.querySelector('.write-submit');
  if (submit) submit.setAttribute('aria-disabled', 'true');
  if (!state.history.includes(word)) state.history.push(word);
  state.ignore = state.ignore.filter((w) => w !== word);
  const item = state.items[word];
  const level = (Math.floor(Number(item && item.lvl)) || 0) + 1;
  if (!(await _storeWritingAnswer(state, card, level, submitEvent))) return;
  if (!isTrainerViewCurrent(card.view)) return;
  result.insertAdjacentHTML('afterend', '<div class="write-countdown"></div>');
  const countdown = result.nextElementSibling;
  const recording = recordingPath(word);
  const hasRecording = await audioFileExists(recording);
  if (!isTrainerViewCurrent(card.view)) return;
  if (hasRecording) _countDownRecording(card.view, recording, result, countdown);
  else _countDownTicks(card.view, countdown);
}

function _countdownText(seconds) {
  return `${GLYPH_HOURGLASS} ${seconds.toFixed(1)}s`;
}

function _advanceWriting(view) {
  if (!isTrainerViewCurrent(view)) return;
  renderWritingView(trainerContainer()).catch((e) => console.error('renderWritingView failed:', e));
}

// The recording's remaining time, frame by frame while it plays; its end moves on. A pause holds the
// view and the text; playing again resumes both.
function _countDownRecording(view, recording, result, countdown) {
  result.insertAdjacentHTML('beforebegin', audioPlayerHtml(recording, 'write'));
  const player = document.getElementById('tts-player');
  player.onended = () => {
    player.onended = null;
    countdown.textContent = '';
    _advanceWriting(view);
  };
  let counting = false;
  const frame = () => {
    if (!isTrainerViewCurrent(view) || player.paused || player.ended) {
      counting = false;
      return;
    }
    const left = Math.max(0, player.duration - player.currentTime);
    if (Number.isFinite(left)) countdown.textContent = _countdownText(left);
    if (left > 0) requestAnimationFrame(frame);
    else counting = false;
  };
  const count = () => {
    if (counting) return;
    counting = true;
    requestAnimationFrame(frame);
  };
  const refused = () => setTimeout(() => _advanceWriting(view), WRITE_REFUSED_ADVANCE_MS);
  player.addEventListener('playing', count);
  // A recording that cannot be loaded or decoded would never end: it moves on like a refused start.
  player.addEventListener('error', refused);
  let started;
  try {
    player.playbackRate = 1;
    started = Promise.resolve(player.play());
  } catch (e) {
    refused();
    return;
  }
  started.then(() => {
    if (isTrainerViewCurrent(view) && Number.isFinite(player.duration)) countdown.textContent = _countdownText(player.duration);
  }, (e) => {
    // A pause pressed before playback got going interrupts the start: that holds the view like any pause.
    if (!(e && e.name === 'AbortError')) refused();
  });
}

// Without a recording: 0.4, 0.3, 0.2, 0.1 s, then on.
function _countDownTicks(view, countdown) {
  let tick = 0;
  const step = () => {
    if (!isTrainerViewCurrent(view)) return;
    tick++;
    if (tick < WRITE_TICKS) {
      countdown.textContent = _countdownText(((WRITE_TICKS - tick) * WRITE_TICK_MS) / 1000);
      setTimeout(step, WRITE_TICK_MS);
    } else {
      countdown.textContent = '';
      _advanceWriting(view);
    }
  };
  setTimeout(step, WRITE_TICK_MS);
}

async function _writingWrong(state, card, input, result, submitEvent) {
  const word = card.word;
  result.innerHTML =
    `<span class="write-wrong">${escapeHtml(__('page.trainer.write_wrong'))} <strong>${escapeHtml(word)}</strong></span>`;
  playSound('wrong');
  _playWrongRecording(card.view, word, result).catch(() => {});
  input.disabled = true;
  input.classList.add('write-input-disabled');
  const submit = document.querySelector('.write-submit');
  if (submit) submit.remove();
  // Sent to the back of the session order; the draw stays random over all remaining cards.
  state.sessionCards = state.sessionCards.filter((w) => w !== word).concat(word);
  if (!(await _storeWritingAnswer(state, card, 0, submitEvent))) return;
  if (isTrainerViewCurrent(card.view)) _offerNextWord(card, submitEvent, false);
}

// Probed and started beside the store writes; the learner hears the right answer at once.
async function _playWrongRecording(view, word, result) {
  const recording = recordingPath(word);
  if (!(await audioFileExists(recording)) || !isTrainerViewCurrent(view)) return;
  result.insertAdjacentHTML('beforebegin', audioPlayerHtml(recording, 'write'));
  const player = document.getElementById('tts-player');
  resetPlayGlyphOnEnd(player);
  _startPlayer(player, 1);
}

// The next-word button directly under the result (after the failure line when a write failed), and
// Enter anywhere on the page as its shortcut while this card's view is on screen.
function _offerNextWord(card, submitEvent, failed) {
  const result = document.getElementById('write-result');
  if (!result || document.querySelector('.write-next')) return;
  const view = card.view;
  const submit = document.querySelector('.write-submit');
  if (submit) submit.remove();
  result.insertAdjacentHTML('afterend',
    (failed ? `<div class="write-save-failed">${escapeHtml(__('page.trainer.write_save_failed'))}</div>` : '') +
    `<button class="session-btn write-next">${escapeHtml(__('page.trainer.write_next'))}</button>`);
  const button = document.querySelector('.write-next');
  focusIfLost(button);
  const press = () => {
    window.removeEventListener('keydown', onKey);
    _advanceWriting(view);
  };
  const onKey = (event) => {
    if (!isTrainerViewCurrent(view) || !button.isConnected) {
      window.removeEventListener('keydown', onKey);
      return;
    }
    // The Enter that checked the answer, a held-down Enter and an open question do not count.
    if (event.key !== 'Enter' || event === submitEvent || event.repeat || event.isComposing || openModalLayer()) return;
    event.preventDefault();
    press();
  };
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    press();
  });
  window.addEventListener('keydown', onKey);
}

// ---------------------------------------------------------------------------------------------------
// Personal word list
//
// The list lives only in its file and is read again for every use. A change reads the whole list and
// writes it back; each change waits for the one before it, so two quick ones never start from the
// same old list.

let _customListQueue = Promise.resolve();

// `change(list)` returns the new list, or null to leave the file as it is. Resolves whether it wrote.
function _changeCustomList(change) {
  const result = _customListQueue.then(async () => {
    const stored = await loadCustomList();
    const next = change(Array.isArray(stored) ? stored.slice() : []);
    if (next === null) return false;
    await saveCustomList(next);
    return true;
  });
  _customListQueue = result.catch(() => {});
  return result;
}

async function addToCustomList(event) {
  if (event && typeof event.stopPropagation === 'function') event.stopPropagation();
  const card = cardOnScreen;
  if (!trainerState || !card || !isCardOnScreen(card)) return;
  const word = card.word;
  try {
    const added = await _changeCustomList((list) => (list.includes(word) ? null : list.concat(word)));
    // Only from the card it was pressed on: a card drawn meanwhile keeps its own button.
    if (added && isCardOnScreen(card)) {
      const button = document.querySelector('.bookmark-btn');
      if (button) button.remove();
    }
  } catch (e) {
    console.error('addToCustomList failed:', e);
  }
}

// The removed word leaves the session altogether: out of the card list, the history and the ignore
// queue, so it counts neither as done nor in the total and done can never exceed total.
async function removeFromCustomList(event) {
  if (event && typeof event.stopPropagation === 'function') event.stopPropagation();
  const state = trainerState;
  const card = cardOnScreen;
  if (!state || !card || !isCardOnScreen(card)) return;
  const word = card.word;
  try {
    const removed = await _changeCustomList((list) => (list.includes(word) ? list.filter((w) => w !== word) : null));
    if (!removed || trainerState !== state) return;
    state.sessionCards = state.sessionCards.filter((w) => w !== word);
    state.history = state.history.filter((w) => w !== word);
    state.ignore = state.ignore.filter((w) => w !== word);
    await saveSessionState();
    if (trainerState !== state) return;
    if (isCardOnScreen(card)) await renderSessionView(trainerContainer());
    // Another card came up meanwhile (the removed one was answered in the same moment): it stays,
    // and only the figures above it change.
    else if (cardOnScreen) refreshSessionHeader();
  } catch (e) {
    console.error('removeFromCustomList failed:', e);
  }
}

// ---------------------------------------------------------------------------------------------------
// Irregular verbs

// Fixed labels and captions: Portuguese in every UI language.
const VERB_PERSONS = [
  ['eu', 'eu'],
  ['tu', 'tu'],
  ['ele_ela_voce', 'ele/ela/você'],
  ['nos', 'nós'],
  ['voces_eles_elas', 'vocês/eles/elas'],
];
const VERB_TENSES = [
  ['present', 'Presente'],
  ['preterito', 'Pretérito Perfeito'],
];
// Marks are cut before these; they are not part of a form.
const VERB_PUNCTUATION = '.,!?;:';

// verbData: the verbs in file order; verbLookup: Map of lower-cased NFC form → verb indices, ascending.
// Built once per page; a failed load leaves both empty for the rest of the run.
let verbData = null;
let verbLookup = null;
let _verbsLoading = null;

function _verbKey(text) {
  return text.toLowerCase().normalize('NFC');
}

function loadVerbs() {
  if (verbLookup) return Promise.resolve();
  if (!_verbsLoading) {
    _verbsLoading = _readVerbs()
      .then(({ verbs, lookup }) => {
        verbData = verbs;
        verbLookup = lookup;
      })
      .catch(() => {
        verbData = [];
        verbLookup = new Map();
      });
  }
  return _verbsLoading;
}

async function _readVerbs() {
  const verbs = (await (await fetch('data/verbs.json')).json()).irregular_verbs;
  if (!Array.isArray(verbs)) throw new Error('verbs.json: no irregular_verbs');
  const lookup = new Map();
  verbs.forEach((verb, index) => {
    if (!verb || typeof verb.infinitiv !== 'string' || verb.infinitiv === '') throw new Error(`verb ${index}: no infinitive`);
    const forms = [verb.infinitiv];
    for (const [tense] of VERB_TENSES) {
      if (verb[tense] && typeof verb[tense] === 'object') forms.push(...Object.values(verb[tense]));
    }
    for (const form of forms) {
      if (typeof form !== 'string') continue;
      const key = _verbKey(form);
      if (!lookup.has(key)) lookup.set(key, []);
      lookup.get(key).push(index);
    }
  });
  return { verbs, lookup };
}

// White-space runs are pieces of their own, and each of the six punctuation marks starts a new piece;
// hyphens, quotes and brackets stay inside, so "amo-te" or "(sou)" is never marked.
function _verbPieces(text) {
  const pieces = [];
  let piece = '';
  let pieceIsSpace = false;
  for (const ch of text) {
    const isSpace = /\s/.test(ch);
    if (piece !== '' && (isSpace !== pieceIsSpace || VERB_PUNCTUATION.includes(ch))) {
      pieces.push(piece);
      piece = '';
    }
    piece += ch;
    pieceIsSpace = isSpace;
  }
  if (piece !== '') pieces.push(piece);
  return pieces;
}

function highlightVerbs(text) {
  const source = String(text);
  if (!verbLookup || verbLookup.size === 0) return escapeHtml(source);
  return _verbPieces(source)
    .map((piece) => {
      const key = _verbKey(piece.replace(/[.,!?;:]/g, ''));
      const indices = key !== '' ? verbLookup.get(key) : undefined;
      if (!indices) return escapeHtml(piece);
      const vi = indices[0];
      return `<span class="verb-highlight" role="button" tabindex="0" data-verb-idx="${vi}" onclick="showVerbPopup(${vi}, event)">` +
        `${escapeHtml(piece)}</span>`;
    })
    .join('');
}

function _verbText(value) {
  return typeof value === 'string' && value !== '' ? value : null;
}

function showVerbPopup(vi, event) {
  if (event && typeof event.stopPropagation === 'function') event.stopPropagation();
  const verb = Array.isArray(verbData) ? verbData[vi] : null;
  if (!verb) return;
  const translations = verb.translations && typeof verb.translations === 'object' ? verb.translations : {};
  const translation = _verbText(translations[getLang()]) || _verbText(translations.en) || '';
  const tables = VERB_TENSES.filter(([tense]) => verb[tense] && typeof verb[tense] === 'object')
    .map(([tense, caption]) => {
      const rows = VERB_PERSONS.filter(([person]) => _verbText(verb[tense][person]) !== null)
        .map(([person, label]) =>
          `<tr><td class="vp-person">${label}</td><td class="vp-form">${escapeHtml(verb[tense][person])}</td></tr>`)
        .join('');
      return `<table class="vp-table"><caption>${caption}</caption><tbody>${rows}</tbody></table>`;
    })
    .join('');
  const returnTo = document.querySelector('.verb-popup-overlay') ? _verbPopupReturnFocus : document.activeElement;
  closeVerbPopup();
  _verbPopupReturnFocus = returnTo;
  const overlay = document.createElement('div');
  overlay.className = 'verb-popup-overlay';
  overlay.setAttribute('onclick', 'closeVerbPopup(event)');
  overlay.innerHTML =
    '<div class="verb-popup" role="dialog" aria-modal="true" aria-labelledby="vp-header" onclick="event.stopPropagation()">' +
    '<div id="vp-header" class="vp-header" lang="pt">' +
    `<span class="vp-infin">${escapeHtml(verb.infinitiv)}</span> <span class="vp-trans">${escapeHtml(translation)}</span>` +
    '</div>' +
    tables +
    // Last in the markup, so Tab reaches it after the tables; the style sheet puts it top right.
    `<button class="vp-close" aria-label="${_trainerAttr(__('common.close'))}" onclick="closeVerbPopup(event)">\u00D7</button>` +
    '</div>';
  document.body.appendChild(overlay);
  document.addEventListener('keydown', _onVerbPopupKey);
  overlay.querySelector('.vp-close').focus();
}

// Where the keyboard was when the pop-up opened (the marked verb).
let _verbPopupReturnFocus = null;

function _onVerbPopupKey(event) {
  if (event.key === 'Escape') closeVerbPopup();
}

function closeVerbPopup(event) {
  const open = document.querySelectorAll('.verb-popup-overlay');
  open.forEach((el) => el.remove());
  document.removeEventListener('keydown', _onVerbPopupKey);
  if (open.length) restoreFocus(_verbPopupReturnFocus);
  _verbPopupReturnFocus = null;
}

// ---------------------------------------------------------------------------------------------------
// Audio

const RECORDING_FOLDER = 'data/audio/';
const SOUND_FOLDER = 'sounds/';
const GLYPH_PLAY = '\u25B6';
const GLYPH_PAUSE = '\u23F8';
const GLYPH_SLOW = '\u{1F422}';
const SLOW_RATE = 0.75;

function recordingPath(word) {
  return RECORDING_FOLDER + generateCleanFileName(word) + '.mp3';
}

// A HEAD request: the page scheme answers a missing file with an error status, and a failed request
// counts as no recording too.
async function audioFileExists(path) {
  try {
    return (await fetch(path, { method: 'HEAD' })).ok;
  } catch (e) {
    return false;
  }
}

// The player block: 'back' on a turned flashcard (fetched only when played), 'write' under a checked
// answer (preloaded and already playing, hence the pause glyph).
function audioPlayerHtml(path, variant) {
  const writing = variant === 'write';
  return (
    `<div class="${writing ? 'audio-container-write' : 'audio-container-back'}">` +
    `<audio id="tts-player" src="${_trainerAttr(path)}" preload="${writing ? 'auto' : 'none'}"></audio>` +
    '<div class="audio-buttons">' +
    `<button id="play-btn" class="play-btn" aria-label="${_trainerAttr(__('page.trainer.play_audio'))}"` +
    ` onclick="toggleAudio(event)">${writing ? GLYPH_PAUSE : GLYPH_PLAY}</button>` +
    `<button id="slow-btn" class="play-btn slow-btn" aria-label="${_trainerAttr(__('page.trainer.play_slow'))}"` +
    ` onclick="toggleAudioSlow(event)">${GLYPH_SLOW}</button>` +
    '</div>' +
    '</div>'
  );
}

// Silences the card's recording: nothing plays on after an abort or once the trainer page is left.
function stopRecordings() {
  document.querySelectorAll('#trainer-content audio').forEach((player) => player.pause());
}

function setPlayGlyph(glyph) {
  const button = document.getElementById('play-btn');
  if (button) button.textContent = glyph;
}

function resetPlayGlyphOnEnd(player) {
  if (player) player.onended = () => setPlayGlyph(GLYPH_PLAY);
}

// A refused start (no permission, an undecodable file) stays silent.
function _startPlayer(player, rate) {
  try {
    player.playbackRate = rate;
    const started = player.play();
    if (started && typeof started.catch === 'function') started.catch(() => {});
  } catch (e) {
    // nothing to tell the learner
  }
}

function toggleAudio(event) {
  if (event && typeof event.stopPropagation === 'function') event.stopPropagation();
  const player = document.getElementById('tts-player');
  if (!player) return;
  if (player.paused) {
    _startPlayer(player, 1);
    setPlayGlyph(GLYPH_PAUSE);
  } else {
    player.pause();
    setPlayGlyph(GLYPH_PLAY);
  }
}

function toggleAudioSlow(event) {
  if (event && typeof event.stopPropagation === 'function') event.stopPropagation();
  const player = document.getElementById('tts-player');
  if (!player) return;
  if (player.paused || player.ended) _startPlayer(player, SLOW_RATE);
  else player.pause();
}

// One element per effect, made once and rewound: a right answer's sound and the finish sound still
// overlap, but the page no longer builds a media pipeline per answer. WebKitGTK's GStreamer back end can
// deadlock the page when short sounds are created and torn down in quick succession.
const _effects = {};

function playSound(name) {
  try {
    if (typeof isMuted === 'function' && isMuted()) return;
    let sound = _effects[name];
    if (!sound) {
      sound = new Audio(SOUND_FOLDER + name + '.wav');
      sound.volume = 0.5;
      _effects[name] = sound;
    } else {
      sound.pause();
      sound.currentTime = 0;
    }
    const started = sound.play();
    if (started && typeof started.catch === 'function') started.catch(() => {});
  } catch (e) {
    // effects are decoration: a failure stays silent
  }
}

// ---------------------------------------------------------------------------------------------------
// Recording names
//
// A recording is found by a name computed from the word key alone, so decks need no audio entries and
// every deck holding the same word key plays the same file: data/audio/<generateCleanFileName(key)>.mp3.
// tools/make-recordings runs these very functions under Node to name the files it writes, so this is the
// only copy of the rule.
//
// The name works on UTF-16 code units on purpose: a character outside the Basic Multilingual Plane
// becomes two underscores and a separate combining accent one, and only precomposed Portuguese letters
// survive. The md5 suffix keeps keys apart that clean up to the same text; it is taken of the key
// exactly as the deck holds it (neither lower-cased nor normalised).

// Sines of 1..64 scaled to 32 bits, spelled out so that no engine's Math.sin can shift a digit.
const MD5_SINES = [
  0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
  0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
  0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
  0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
  0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
  0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
  0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
  0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
];
// Left-rotation amounts: four per round, repeated over the round's sixteen steps.
const MD5_SHIFTS = [7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21];

function generateCleanFileName(text) {
  const key = String(text);
  // No `u` flag: the class is matched per UTF-16 code unit, so each half of a surrogate pair is replaced.
  const clean = key
    .toLowerCase()
    .replace(/[^a-z0-9àáâãçéêíóôõú]/g, '_')
    .replace(/^_+|_+$/g, '')
    .slice(0, 30);
  return clean + '_' + md5(key).slice(0, 10);
}

function md5(s) {
  const text = String(s);

  // UTF-8 bytes; a surrogate pair is one four-byte character. A lone surrogate has no code point of its
  // own, so it is encoded as U+FFFD (EF BF BD), which is what the browser's text encoder makes of it too.
  const bytes = [];
  for (let i = 0; i < text.length; i++) {
    let c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdfff) {
      const low = text.charCodeAt(i + 1);
      if (c <= 0xdbff && low >= 0xdc00 && low <= 0xdfff) {
        c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
        i++;
      } else {
        c = 0xfffd;
      }
    }
    if (c < 0x80) bytes.push(c);
    else if (c < 0x800) bytes.push(0xc0 | (c >> 6), 0x80 | (c & 0x3f));
    else if (c < 0x10000) bytes.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 0x3f), 0x80 | (c & 0x3f));
    else bytes.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 0x3f), 0x80 | ((c >> 6) & 0x3f), 0x80 | (c & 0x3f));
  }

  // Padding: a one bit, zeros up to 56 bytes mod 64, then the message length in bits as 64-bit little-endian.
  const bitLength = bytes.length * 8;
  bytes.push(0x80);
  while (bytes.length % 64 !== 56) bytes.push(0);
  for (let i = 0; i < 8; i++) bytes.push(Math.floor(bitLength / 2 ** (8 * i)) & 0xff);

  // All arithmetic is kept in signed 32 bits with `| 0`; the hex output reads the words unsigned.
  const state = [0x67452301, 0xefcdab89 | 0, 0x98badcfe | 0, 0x10325476];
  const words = new Array(16);
  for (let offset = 0; offset < bytes.length; offset += 64) {
    for (let j = 0; j < 16; j++) {
      const p = offset + 4 * j;
      words[j] = bytes[p] | (bytes[p + 1] << 8) | (bytes[p + 2] << 16) | (bytes[p + 3] << 24);
    }
    let [a, b, c, d] = state;
    for (let i = 0; i < 64; i++) {
      let f;
      let g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      const shift = MD5_SHIFTS[(i >> 4) * 4 + (i & 3)];
      const sum = (a + f + MD5_SINES[i] + words[g]) | 0;
      a = d;
      d = c;
      c = b;
      b = (b + ((sum << shift) | (sum >>> (32 - shift)))) | 0;
    }
    state[0] = (state[0] + a) | 0;
    state[1] = (state[1] + b) | 0;
    state[2] = (state[2] + c) | 0;
    state[3] = (state[3] + d) | 0;
  }

  let hex = '';
  for (const word of state) {
    for (let k = 0; k < 4; k++) hex += ((word >>> (8 * k)) & 0xff).toString(16).padStart(2, '0');
  }
  return hex;
}
