// Training sessions on the page: the trainer route, loading a deck with its progress, starting,
// building or resuming a session, scoring an answer (both modes), aborting; and what the views share:
// the view and card tokens, the session header, the card's label and prompt, where the focus goes.
// Provides: trainerState, cardOnScreen, trainerRouteParams, showTrainer, showTrainerRoute, loadDeckData, startSession, startTraining,
//   saveSessionState, answerNotStored, reportAnswerFailure, storeAnswer, submitAnswer, quitSession,
//   renderSessionView, claimTrainerView, isTrainerViewCurrent, isCardOnScreen, focusCardOnScreen,
//   focusIfLost, sessionHeaderHtml, refreshSessionHeader, cardLabelText, cardPrompt, cardFrontText, isOwnSessionCard,
//   trainerContainer, nextCardWord, cardProgressFields.
// Uses: rules/schedule.js, rules/session.js, rules/due-day.js, rules/adaptive.js, adaptive/schedule-choice.js,
//   storage.js, decks.js, own-decks/own-decks.js (OWN_PROMPT_LANGS), i18n.js, router.js (showPage, navigate, escapeHtml, escapeAttr,
//   showConfirmDialog, openModalLayer, showNotice), trainer/audio.js, speech/own-cards.js (noteOwnCards),
//   conjugation/own-verbs.js (analyseOwnCardWords),
//   trainer/setup-view.js, trainer/flashcard-view.js, trainer/writing-view.js, history/undo.js,
//   history/review-log.js, streak.js, sync/sync-store.js (syncSoon).

const ANSWER_GAP_MS = 500;

// The running session, null when none runs: { deckId, limit, mode, items, sessionCards, history,
// ignore, isFlipped, currentWord, customList }. customList is the personal list, read once when the
// session starts and kept current by the session's own saves and removals.
let trainerState = null;
// One answer in flight at a time, and at least ANSWER_GAP_MS between the starts of accepted answers.
let _submitting = false;
let _lastSubmit = 0;

function trainerContainer() {
  return document.getElementById('trainer-content');
}

// A count that is not a positive whole number means "no count chosen yet".
function trainerRouteParams() {
  const hash = window.location.hash;
  const query = hash.includes('?') ? hash.slice(hash.indexOf('?') + 1) : '';
  const params = new URLSearchParams(query);
  const limit = parseInt(params.get('limit'), 10);
  return {
    deckId: params.get('deck') || '',
    limit: Number.isFinite(limit) && limit > 0 ? limit : 0,
    mode: params.get('mode') || 'flash',
    ahead: params.get('ahead') === '1',
  };
}

function showTrainer() {
  showTrainerRoute('showTrainer', async (container, view, { deckId, limit, mode, ahead }) => {
    const deckData = await loadDeckData(deckId, mode);
    if (!isTrainerViewCurrent(view)) return;
    if (limit === 0) showSetupScreen(container, deckId, deckData);
    else await startTraining(container, deckId, deckData, limit, mode, { ahead: ahead });
  });
}

// A route on the trainer's page (the trainer's, the Verbs drill's): the loading line, then
// `draw(container, view, params)`. A failure is logged under `name` and, as long as this route is the
// trainer's latest and its page is up, the learner gets the error and a way back (drawing the first
// card claims views of its own, so the route decides).
function showTrainerRoute(name, draw) {
  showPage('page-trainer');
  const params = trainerRouteParams();
  if (!params.deckId) {
    navigate('');
    return;
  }
  const container = trainerContainer();
  const route = ++_trainerRoute;
  const view = claimTrainerView();
  container.innerHTML = `<div class="no-decks">${escapeHtml(__('page.trainer.loading'))}</div>`;
  draw(container, view, params).catch((e) => {
    console.error(`${name} failed:`, e);
    if (!isTrainerRouteCurrent(route)) return;
    container.innerHTML =
      `<div class="no-decks">${escapeHtml(__('page.trainer.error'))} ` +
      `<button class="session-btn" onclick="navigate('')">${escapeHtml(__('common.back'))}</button></div>`;
  });
}

// The deck's cards with the stored progress of `mode` laid over the deck file's own lvl/next.
async function loadDeckData(deckId, mode) {
  const deck = await loadDeck(deckId);
  noteCardRecordings(deck.items);
  // The own cards' words go to the verb analyser now; the first card waits for its answer.
  analyseOwnCardWords(await noteOwnCards(deckId, deck.items));
  applyProgress(deck.items, await loadAllWordProgress(mode));
  return {
    items: deck.items,
    metadata: Object.assign({ titles: {} }, deck.meta),
    title: deck.title,
  };
}

// The changing `t` makes every start a new location, so the route runs even when deck, count and
// mode repeat (after the finished screen's "again"). `ahead`: the adaptive schedule's practice of
// cards not yet due, which it otherwise leaves out.
function startSession(deckId, limit, mode, ahead = false) {
  // The Verbs drill has a route of its own.
  const where = mode === 'verbs' ? `verbs?deck=${encodeURIComponent(deckId)}&limit=${limit}`
    : `trainer?deck=${encodeURIComponent(deckId)}&limit=${limit}&mode=${encodeURIComponent(mode || 'flash')}`;
  navigate(`${where}${ahead ? '&ahead=1' : ''}&t=${Date.now()}`);
}

// The schedule is the one chosen when the session starts; a change applies from the next session.
// A new adaptive session holds the cards due now and then new ones; with none of them, the learner
// is told so and may practise ahead (the ladder's choice: the earliest cards, due or not).
async function startTraining(container, deckId, deckData, limit, mode, { ahead = false } = {}) {
  const view = _trainerView;
  const [record, customList] = await Promise.all([loadSession(deckId, limit, mode), loadCustomList()]);
  if (!isTrainerViewCurrent(view)) return;
  const schedule = scheduleChoice();
  const fresh = schedule.adaptive && !ahead ? buildAdaptiveSession(deckData.items, limit, secondsOf(Date.now())) : null;
  const session = buildSession(deckData.items, limit, record, newSessionId(), fresh);
  const resumed = Boolean(record && Array.isArray(record.cardIds));
  if (fresh && !resumed && session.sessionCards.length === 0 && Object.keys(deckData.items).length > 0) {
    showNothingDueScreen(container, deckId, deckData, limit, mode);
    return;
  }
  trainerState = Object.assign(
    { deckId: deckId, limit: limit, mode: mode, items: deckData.items, isFlipped: false, currentWord: null, schedule: schedule },
    session,
    { customList: Array.isArray(customList) ? customList : [] });
  await saveSessionState();
  if (!isTrainerViewCurrent(view)) return;
  await renderSessionView(container);
}

async function saveSessionState() {
  const state = trainerState;
  if (!state) return;
  await saveSession(state.deckId, state.limit, sessionRecord(state), state.mode);
}

// A store write that failed under an answer, told apart from every other failure: only that one is
// "not saved" to the learner.
function answerNotStored(cause) {
  return Object.assign(new Error('the answer could not be stored'), { cause: cause, notStored: true });
}

// A failed answer, as its view reports it (`prefix` names the view's function): a store write that
// failed says "not saved" and leaves the card where it is; any other failure (scoring, drawing: never
// the disk) is logged with its cause and, while the trainer is up, it shows a plain error with the
// way back to the overview. The stored session holds every answer that was stored, so starting the deck again goes
// on from there. Answers whether it was the store.
function reportAnswerFailure(prefix, e) {
  if (e && e.notStored) {
    console.error(prefix, e.cause);
    showNotice(__('notice.not_saved'));
    return true;
  }
  console.error(prefix, e);
  const page = document.getElementById('page-trainer');
  if (!page || page.classList.contains('hidden')) return false;
  claimTrainerView();
  stopRecordings();
  const container = trainerContainer();
  container.innerHTML =
    `<div class="no-decks" role="alert">${escapeHtml(__('page.trainer.answer_failed'))} ` +
    `<button class="session-btn" onclick="navigate('')">${escapeHtml(__('page.trainer.back_to_overview'))}</button></div>`;
  focusIfLost(container.querySelector('button'));
  return false;
}

// One answer to `word` in the session's mode, `tookMs` after its card was shown. The rule scores it and
// the session changes in memory at once. Then, in this order, each durable before the next starts:
//   1. the review log gets the answer (a kill after this leaves the log one answer ahead of the
//      document: the card is shown again on resume, and its second answer is logged as well);
//   2. the document gets the progress entry and the session record as one change;
//   3. the streak (browser storage) counts the day.
// Nothing is drawn before this resolves. When the session was aborted meanwhile its record is not
// brought back. A failed document write rejects with answerNotStored (the review is marked undone);
// the changes in memory stay, and the next answer is scored from them. A log that cannot be written
// is no reason not to train.
async function storeAnswer(state, word, correct, tookMs = 0) {
  const item = state.items[word];
  const atMs = Date.now();
  const step = {
    kind: 'answer',
    word: word,
    mode: state.mode,
    at: atMs,
    item: cardProgressFields(item),
    entry: peekWordProgress(word, state.mode),
    session: { sessionCards: state.sessionCards.slice(), history: state.history.slice(), ignore: state.ignore.slice() },
    reviewId: null,
    streak: null,
  };
  // The learner's day at this answer, for the adaptive schedule's day arithmetic now and in a replay
  // on any machine later.
  const utcOffsetMin = localOffsetMin(atMs);
  const scored = scoreAnswer(state, word, item, correct, state.mode, secondsOf(atMs));
  // The adaptive schedule moves the card its own way; the session's lists move as on the ladder.
  let memory = null;
  if (state.schedule && state.schedule.adaptive) {
    // Each card mode has its fitted parameters; the Verbs drill goes with the defaults.
    const fitted = state.schedule.parameters || {};
    const parameters = state.mode === 'verbs' ? null : fitted[state.mode === 'write' ? 'write' : 'flash'] || null;
    const { lvl, next, ...fields } = answerAdaptive(item, correct, secondsOf(atMs), state.schedule.retention, utcOffsetMin, parameters);
    scored.level = lvl;
    scored.next = next;
    memory = fields;
  }
  Object.assign(state, scored.session);
  if (item && typeof item === 'object') Object.assign(item, { lvl: scored.level, next: scored.next }, memory || {});
  const session = trainerState === state ? { deckId: state.deckId, limit: state.limit, record: sessionRecord(state) } : null;
  try {
    const logged = await logReview({
      at: atMs, word: word, deck: state.deckId, mode: state.mode, session: state.sessionId || '', correct: correct,
      levelBefore: storedLevel(step.item), dueBefore: dueOf(step.item), levelAfter: scored.level, dueAfter: scored.next,
      memory: memory, tookMs: Math.min(REVIEW_TOOK_CAP_MS, Math.max(0, Math.round(tookMs))), utcOffsetMin: utcOffsetMin,
    });
    step.reviewId = logged.id;
    if (logged.kept) reportKeptFile(logged.kept);
  } catch (e) {
    console.error('review log:', e);
  }
  try {
    await recordAnswer({ word: word, level: scored.level, next: scored.next, mode: state.mode, session: session, memory: memory });
  } catch (e) {
    if (step.reviewId !== null) markReviewUndone(step.reviewId).catch(() => {});
    throw answerNotStored(e);
  }
  const streakBefore = typeof loadStreak === 'function' ? loadStreak() : null;
  if (typeof updateStreak === 'function') step.streak = { before: streakBefore, after: updateStreak() };
  if (trainerState === state) rememberUndoStep(state, step);
  // The event follows a moment later, once the next card is drawn.
  if (typeof syncSoon === 'function') syncSoon();
  return scored;
}

// What an answer changes on a card item (lvl, next and the adaptive memory), as a copy; a field the
// item lacks is undefined.
function cardProgressFields(item) {
  const fields = {};
  for (const field of ['lvl', 'next', ...MEMORY_FIELDS]) fields[field] = item ? item[field] : undefined;
  return fields;
}

// The card to draw next: the one an undo brought back, while it is still to do; else `pick()`'s.
function nextCardWord(state, remaining, pick) {
  const wanted = state.showNext;
  state.showNext = null;
  return wanted && remaining.includes(wanted) ? wanted : pick();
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
    await storeAnswer(state, card.word, correct, performance.now() - card.shownAt);
    holdAnswerSound(correct ? 'correct' : 'wrong');
    // Drawn while the guard is still held, so a key pressed meanwhile cannot answer the next card.
    if (trainerState === state && isCardOnScreen(card)) await renderSessionView(trainerContainer());
    if (trainerState === state) offerUndo();
  } catch (e) {
    reportAnswerFailure('submitAnswer failed:', e);
  } finally {
    _submitting = false;
    playHeldAnswerSound();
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

// ---- What the views share ----
//
// Every drawing of the trainer (a route, a card, the finished screen, an abort) takes a new view token.
// Work that waits (file reads, a countdown) checks its token before it touches the page, so a view
// that was replaced or left meanwhile is never drawn over or advanced.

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

function isTrainerViewCurrent(view) {
  const page = document.getElementById('page-trainer');
  return view === _trainerView && Boolean(page) && !page.classList.contains('hidden');
}

function isCardOnScreen(card) {
  return card !== null && card === cardOnScreen && isTrainerViewCurrent(card.view);
}

function isTrainerRouteCurrent(route) {
  const page = document.getElementById('page-trainer');
  return route === _trainerRoute && Boolean(page) && !page.classList.contains('hidden');
}

// The view of the session's training mode: the typed modes share the writing view.
function renderSessionView(container) {
  return trainerState && isTypedMode(trainerState.mode) ? renderWritingView(container) : renderTrainerView(container);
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

// Where the keyboard goes on a card: the writing field while it takes input, else the card itself.
// Only when nothing else holds the focus, and never while a question or pop-up is open.
function focusCardOnScreen() {
  if (!cardOnScreen || !isTrainerViewCurrent(cardOnScreen.view)) return;
  const input = document.getElementById('write-input');
  focusIfLost(input && !input.disabled ? input : document.getElementById('flashcard') || document.querySelector('.write-next'));
}

function sessionHeaderHtml(figures) {
  const text = `${figures.done} / ${figures.total} ${__('page.trainer.done')}`;
  return (
    `<div class="progress-bar" role="progressbar" aria-valuemin="0" aria-valuemax="${figures.total}"` +
    ` aria-valuenow="${figures.done}" aria-label="${escapeAttr(text)}">` +
    `<div class="progress-fill" style="width: ${figures.progress}%"></div></div>` +
    `<div class="progress-text" aria-live="polite">${escapeHtml(text)}</div>` +
    '<div class="trainer-header">' +
    undoButtonHtml() +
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

// The label above a card's front: the interface language's name, or the name of the language the
// front is in when the card has neither that language nor German (see cardPrompt).
function cardLabelText(item, own) {
  const lang = (item && cardPrompt(item, own).lang) || getLang();
  return __('card.label.' + lang) || lang.toUpperCase();
}

// The prompt a card shows, { text, lang }: the interface language's, else German (lang null: the
// label names the interface language for both). An own card with neither shows the first language
// it has, and lang names it for the label, so its front is never blank; shipped cards keep their
// blank front.
function cardPrompt(item, own) {
  if (!item || typeof item !== 'object') return { text: '', lang: null };
  const text = item[getLang()];
  if (typeof text === 'string' && text !== '') return { text: text, lang: null };
  if (typeof item.de === 'string' && item.de !== '') return { text: item.de, lang: null };
  if (!own) return { text: '', lang: null };
  const lang = OWN_PROMPT_LANGS.find((l) => typeof item[l] === 'string' && item[l] !== '');
  return lang ? { text: item[lang], lang: lang } : { text: '', lang: null };
}

function cardFrontText(item, own) {
  return cardPrompt(item, own).text;
}

// Whether a word of the running session is the learner's own: an own deck's, or one the personal
// list took from an own deck.
function isOwnSessionCard(word) {
  return !!trainerState && (isOwnDeckId(trainerState.deckId) || isOwnCardWord(word));
}
