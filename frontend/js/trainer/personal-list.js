// The personal word list from the trainer: ⭐ saves the card on screen to "My Words", 🗑 takes it off
// the list (and out of the session) while the personal deck is trained.
// Provides: addToCustomList, addMissedWordToList, removeFromCustomList. Uses: storage.js (changeCustomList),
// trainer/session.js. The session keeps the list it read when it started (trainerState.customList)
// and follows its own changes there; the file is the one the store changes, so two windows saving at
// once keep both words.

// The stored list once `change` has been made to it; the session's copy follows it.
async function _changeSessionList(state, change) {
  let stored = null;
  const wrote = await changeCustomList((list) => {
    const next = change(list);
    stored = next === null ? list : next;
    return next;
  });
  if (stored && trainerState === state) state.customList = stored.slice();
  return wrote;
}

async function addToCustomList(event) {
  if (event && typeof event.stopPropagation === 'function') event.stopPropagation();
  const state = trainerState;
  const card = cardOnScreen;
  if (!state || !card || !isCardOnScreen(card)) return;
  const word = card.word;
  try {
    const added = await _changeSessionList(state, (list) => (list.includes(word) ? null : list.concat(word)));
    // Only from the card it was pressed on: a card drawn meanwhile keeps its own button.
    if (added && isCardOnScreen(card)) {
      const button = document.querySelector('.bookmark-btn');
      if (button) button.remove();
    }
  } catch (e) {
    console.error('addToCustomList failed:', e);
    showNotice(__('notice.not_saved'));
  }
}

// ⭐ beside a missed word on the finished screen (`button.dataset.word`): saves it and goes.
async function addMissedWordToList(button) {
  const state = trainerState;
  const word = button.dataset.word;
  if (!state || !word) return;
  try {
    await _changeSessionList(state, (list) => (list.includes(word) ? null : list.concat(word)));
    // The next star takes the keyboard, so a learner saving several words goes on from here.
    const item = button.closest('li');
    const next = item && item.nextElementSibling && item.nextElementSibling.querySelector('.finished-save-btn');
    const hadFocus = document.activeElement === button;
    button.remove();
    if (hadFocus) (next || document.querySelector('.finished-box .session-btn')).focus();
  } catch (e) {
    console.error('addMissedWordToList failed:', e);
    showNotice(__('notice.not_saved'));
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
  const before = { sessionCards: state.sessionCards.slice(), history: state.history.slice(), ignore: state.ignore.slice() };
  let index = -1;
  try {
    const removed = await _changeSessionList(state, (list) => {
      index = list.indexOf(word);
      return index >= 0 ? list.filter((w) => w !== word) : null;
    });
    if (!removed || trainerState !== state) return;
    rememberUndoStep(state, { kind: 'list', word: word, index: index, session: before });
    state.sessionCards = state.sessionCards.filter((w) => w !== word);
    state.history = state.history.filter((w) => w !== word);
    state.ignore = state.ignore.filter((w) => w !== word);
    await saveSessionState();
    if (trainerState !== state) return;
    if (isCardOnScreen(card)) await renderSessionView(trainerContainer());
    // Another card came up meanwhile (the removed one was answered in the same moment): it stays,
    // and only the figures above it change.
    else if (cardOnScreen) refreshSessionHeader();
    if (trainerState === state) offerUndo();
  } catch (e) {
    console.error('removeFromCustomList failed:', e);
    showNotice(__('notice.not_saved'));
  }
}
