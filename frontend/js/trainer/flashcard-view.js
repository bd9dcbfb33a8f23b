// The flashcard view: draws the next card of the session (or the finished screen) and turns it.
// Provides: renderTrainerView, flipCard (the keys live in index.html's inline script).
// Uses: rules/session.js (sessionFigures, pickFlashcard), trainer/session.js, trainer/verbs.js,
// conjugation/own-verbs.js (ownVerbsAnalysed), speech/own-cards.js (isOwnCardWord),
// trainer/audio.js, trainer/finished-view.js, trainer/personal-list.js (the bookmark's actions),
// decks.js (PERSONAL_DECK_ID), i18n.js, router.js (escapeHtml, escapeAttr).

function _bookmarkHtml(state, word) {
  const listed = state.customList.includes(word);
  if (listed && state.deckId === PERSONAL_DECK_ID) {
    return `<button class="bookmark-btn remove-btn" title="${escapeAttr(__('page.trainer.remove_from_list'))}"` +
      ' onclick="removeFromCustomList(event)">\u{1F5D1}</button>';
  }
  if (listed) return '';
  return `<button class="bookmark-btn" title="${escapeAttr(__('page.trainer.save_to_list'))}"` +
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
  const word = nextCardWord(state, figures.remaining, () => pickFlashcard(state, figures.remaining, Math.random()));
  state.currentWord = null;
  state.isFlipped = false;
  const front = cardFrontText(state.items[word], isOwnSessionCard(word));
  await loadVerbs();
  await ownVerbsAnalysed();
  const back = highlightVerbs(word, isOwnCardWord(word));
  const recorded = await hasRecording(word);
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
    _bookmarkHtml(state, word) +
    `<div class="card-label">${escapeHtml(cardLabelText(state.items[word], isOwnSessionCard(word)))}</div>` +
    `<div class="card-front" role="heading" aria-level="1">${escapeHtml(front)}</div>` +
    `<p class="card-hint">${escapeHtml(__('page.trainer.space_hint'))}</p>` +
    '<div class="card-back hidden" translate="no" lang="pt">' +
    (recorded ? audioPlayerHtml('back') : '') +
    `<div class="card-back-text">${back}</div>` +
    '</div>' +
    '</div>' +
    '</div>' +
    '<div id="controls" class="controls hidden">' +
    `<button class="control-btn wrong" onclick="submitAnswer(false)">${escapeHtml(__('page.trainer.wrong_btn'))}</button>` +
    `<button class="control-btn right" onclick="submitAnswer(true)">${escapeHtml(__('page.trainer.right_btn'))}</button>` +
    '</div>';
  state.currentWord = word;
  cardOnScreen = { view: view, mode: 'flash', word: word, checked: false, recorded: recorded, player: null, shownAt: performance.now() };
  focusIfLost(document.getElementById('flashcard'));
  // The player waits in the hidden back until the card is turned: it joins the card once the card is
  // on screen (giving an audio element its file takes a few milliseconds), or when it is turned.
  if (recorded) {
    const card = cardOnScreen;
    requestAnimationFrame(() => setTimeout(() => _cardPlayer(card), 0));
  }
}

// The player of the card on screen, placed now if it is not yet; null without a recording.
function _cardPlayer(card) {
  if (!card.recorded || !isCardOnScreen(card)) return null;
  if (!card.player) {
    card.player = placeRecording(trainerContainer(), card.word, 'back');
    resetPlayGlyphOnEnd(card.player);
  }
  return card.player;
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
  const hint = card.querySelector('.card-hint');
  if (hint) hint.classList.add('hidden');
  const controls = document.getElementById('controls');
  if (controls) controls.classList.remove('hidden');
  // The automatic start leaves the play glyph alone: the button then pauses what is playing.
  const player = _cardPlayer(shown);
  if (player) startPlayer(player, 1);
}
