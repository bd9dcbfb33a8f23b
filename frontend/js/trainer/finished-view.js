// The end of a session: the finish effect, the record deleted, and the finished screen with its way
// back and its "again", and what the session did: cards answered, right at the first try, the words
// missed and when the deck's next card is due. Provides: finishSession.
// Uses: trainer/session.js, trainer/audio.js (playSound, playHeldAnswerSound), storage.js
// (clearSession), history/undo.js, history/data-safety.js (backupToday),
// history/review-log.js (readReviews, sessionStartMs),
// trainer/personal-list.js (addMissedWordToList), verbs-drill/verb-drill-view.js (verbDrillPromptText), rules/due-day.js (nextDueMs), due/due-texts.js
// (dueWhenText), decks.js (PERSONAL_DECK_ID), i18n.js, router.js (escapeHtml, escapeAttr).

async function finishSession(container, view = claimTrainerView()) {
  const state = trainerState;
  if (!state) return;
  state.currentWord = null;
  state.isFlipped = false;
  playHeldAnswerSound();
  playSound('finish');
  const [outcome] = await Promise.all([_sessionOutcome(state), clearSession(state.deckId, state.limit, state.mode)]);
  backupToday();
  if (!isTrainerViewCurrent(view)) return;
  container.innerHTML =
    '<div class="finished-box">' +
    `<h2 tabindex="-1" aria-level="1">${escapeHtml(__('page.trainer.session_finished'))}</h2>` +
    `<p>${escapeHtml(__('page.trainer.session_done_msg'))}</p>` +
    _sessionOutcomeHtml(state, outcome, Date.now()) +
    `<button class="session-btn" onclick="navigate('')">${escapeHtml(__('page.trainer.back_to_overview'))}</button>` +
    `<button class="session-btn" style="margin-top: 8px" data-deck="${escapeAttr(state.deckId)}"` +
    ` data-count="${state.limit}" data-mode="${escapeAttr(state.mode)}"` +
    ' onclick="startSession(this.dataset.deck, Number(this.dataset.count), this.dataset.mode)">' +
    `${escapeHtml(__('page.trainer.again'))}</button>` +
    // The last answer can still be taken back here: the session opens again at its card.
    (canUndo() ? `<button class="session-btn undo-btn" onclick="undoLastStep()">${escapeHtml(__('page.trainer.undo'))}</button>` : '') +
    '</div>';
  focusIfLost(container.querySelector('h2'));
}

// The session's answers as the review log keeps them (undone ones left out), counted by each card's
// first answer: { answered, rightFirst, missed (words, in the order they were missed) }. Null when the
// log cannot be read: then the screen says nothing rather than a wrong count.
async function _sessionOutcome(state) {
  try {
    const rows = await readReviews({ from: sessionStartMs(state.sessionId) });
    const firsts = rows.filter((row) => row.session === state.sessionId && row.first);
    return {
      answered: firsts.length,
      rightFirst: firsts.filter((row) => row.correct).length,
      missed: firsts.filter((row) => !row.correct).map((row) => row.word),
    };
  } catch (e) {
    console.error('session outcome:', e);
    return null;
  }
}

function _sessionOutcomeHtml(state, outcome, nowMs) {
  let html = '';
  if (outcome && outcome.answered > 0) {
    html +=
      '<ul class="finished-figures">' +
      `<li>${escapeHtml(__plural('page.trainer.finished_answered', outcome.answered))}</li>` +
      `<li>${escapeHtml(__plural('page.trainer.finished_right_first', outcome.rightFirst))}</li>` +
      '</ul>';
  }
  if (outcome && outcome.missed.length > 0) {
    // The personal list is edited from the flashcard mode only, and My Words holds its words already.
    const offerList = state.mode === 'flash' && state.deckId !== PERSONAL_DECK_ID;
    html +=
      `<h2 class="finished-missed-heading">${escapeHtml(__('page.trainer.finished_missed'))}</h2>` +
      '<ul class="finished-missed">' +
      outcome.missed.map((word) => {
        // A drilled verb form shows as the form with its prompt.
        const drilled = state.mode === 'verbs';
        const front = drilled ? verbDrillPromptText(state.items[word]) : cardFrontText(state.items[word], isOwnSessionCard(word));
        const shown = drilled && state.items[word] ? state.items[word].form : word;
        const listed = state.customList.includes(word);
        return '<li>' +
          `<span class="finished-missed-word" translate="no" lang="pt">${escapeHtml(shown)}</span>` +
          (front ? `<span class="finished-missed-front">${escapeHtml(front)}</span>` : '') +
          (offerList && !listed
            ? `<button class="icon-btn finished-save-btn" title="${escapeAttr(__('page.trainer.save_to_list'))}"` +
              ` aria-label="${escapeAttr(`${__('page.trainer.save_to_list')}: ${word}`)}" data-word="${escapeAttr(word)}"` +
              ' onclick="addMissedWordToList(this)">\u2B50</button>'
            : '') +
          '</li>';
      }).join('') +
      '</ul>';
  }
  const next = nextDueMs(state.items);
  if (next !== null) {
    html += `<p class="finished-next">${escapeHtml(__format('page.trainer.next_due', { when: dueWhenText(next, nowMs) }))}</p>`;
  }
  return html ? `<div class="finished-outcome">${html}</div>` : '';
}
