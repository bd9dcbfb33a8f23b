// Undo within a session: the answers given (and words taken off "My Words" with 🗑), last first, each
// put back as it was: the card's progress entry, the session record, the review log (the review is
// marked undone) and the streak; then that card is shown again. Ctrl+Z, or the "Undo" button that
// shows for a few seconds after each step and on the finished screen.
// Provides: UNDO_OFFER_MS, rememberUndoStep, canUndo, offerUndo, undoButtonHtml, undoLastStep.
// Uses: trainer/session.js, storage.js (restoreAnswer, changeCustomList, saveSession), history/review-log.js
// (markReviewUndone, readReviews), streak.js, i18n.js, router.js (escapeHtml, openModalLayer), sync/sync-store.js (syncSoon).

const UNDO_OFFER_MS = 6000;
let _undoOfferedUntil = 0;
let _undoOfferTimer = null;
let _undoing = false;

// A step is { kind: 'answer', word, mode, at, item: cardProgressFields as the card held them, entry (the
// stored progress entry before: null for none, undefined when unknown), session: { sessionCards,
// history, ignore } before, reviewId, streak: { before, after } } or { kind: 'list', word, index,
// session } for a word taken off the personal list.
function rememberUndoStep(state, step) {
  if (!state.undo) state.undo = [];
  state.undo.push(step);
}

function canUndo() {
  return Boolean(trainerState && trainerState.undo && trainerState.undo.length > 0) && !_undoing;
}

function undoButtonHtml() {
  if (!canUndo() || Date.now() >= _undoOfferedUntil) return '';
  return `<button class="undo-btn" onclick="undoLastStep()" aria-keyshortcuts="Control+Z">${escapeHtml(__('page.trainer.undo'))}</button>`;
}

// Shows the button in the view's header for a while (the finished screen keeps its own).
function offerUndo() {
  _undoOfferedUntil = Date.now() + UNDO_OFFER_MS;
  const header = document.querySelector('#trainer-content .trainer-header');
  if (header && !header.querySelector('.undo-btn')) header.insertAdjacentHTML('afterbegin', undoButtonHtml());
  clearTimeout(_undoOfferTimer);
  _undoOfferTimer = setTimeout(() => {
    const button = document.querySelector('#trainer-content .trainer-header .undo-btn');
    // A button with the focus stays: taking it away would drop the keyboard user somewhere else.
    if (button && document.activeElement !== button) button.remove();
  }, UNDO_OFFER_MS);
}

function _sessionLists(state) {
  return { sessionCards: state.sessionCards.slice(), history: state.history.slice(), ignore: state.ignore.slice() };
}

async function undoLastStep() {
  const state = trainerState;
  if (!canUndo() || _submitting || openModalLayer()) return;
  _undoing = true;
  const step = state.undo.pop();
  const listsNow = _sessionLists(state);
  try {
    if (step.kind === 'list') await _undoListRemoval(state, step);
    else await _undoAnswer(state, step);
  } catch (e) {
    // Nothing was put back: the step stays for another try.
    console.error('undo failed:', e);
    Object.assign(state, listsNow);
    state.undo.push(step);
    _undoing = false;
    showNotice(__('notice.not_saved'));
    return;
  }
  _undoing = false;
  if (trainerState !== state) return;
  state.showNext = step.word;
  claimTrainerView();
  await renderSessionView(trainerContainer());
  if (canUndo()) offerUndo();
}

async function _undoAnswer(state, step) {
  Object.assign(state, step.session);
  const item = state.items[step.word];
  const entry = step.entry !== undefined ? step.entry : { lvl: storedLevel(step.item), next: dueOf(step.item) };
  await restoreAnswer({
    word: step.word,
    entry: entry,
    mode: step.mode,
    session: { deckId: state.deckId, limit: state.limit, record: sessionRecord(state) },
  });
  if (item && typeof item === 'object') {
    for (const [field, value] of Object.entries(step.item)) {
      if (value === undefined) delete item[field];
      else item[field] = value;
    }
  }
  if (step.reviewId !== null && step.reviewId !== undefined) {
    await markReviewUndone(step.reviewId).catch((e) => console.error('review log:', e));
    if (typeof syncSoon === 'function') syncSoon();
  }
  await _undoStreak(step);
}

// The streak goes back only when this answer was the one that counted the day and no other answer of
// that day (in any session or window) is left in the log; a day is never counted twice either, since
// the answer given again after the undo finds the day counted or not, as it was.
async function _undoStreak(step) {
  const { before, after } = step.streak || {};
  if (!before || !after || before.lastDate === after.lastDate) return;
  const now = loadStreak();
  if (now.lastDate !== after.lastDate || now.count !== after.count) return;
  const dayStart = Date.parse(after.lastDate + 'T00:00:00Z');
  let others = [];
  try {
    others = await readReviews({ from: dayStart, to: dayStart + 86400000 });
  } catch (e) {
    return; // Without the log the day stays counted: never remove a day others may have earned.
  }
  if (others.length > 0) return;
  saveStreak(before);
  renderStreak(before);
}

async function _undoListRemoval(state, step) {
  let stored = null;
  await changeCustomList((list) => {
    if (list.includes(step.word)) return null;
    const next = list.slice();
    next.splice(Math.min(step.index, next.length), 0, step.word);
    stored = next;
    return next;
  });
  if (stored) state.customList = stored.slice();
  else if (!state.customList.includes(step.word)) state.customList = state.customList.concat(step.word);
  Object.assign(state, step.session);
  await saveSession(state.deckId, state.limit, sessionRecord(state), state.mode);
}
