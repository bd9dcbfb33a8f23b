// The end of a session: the finish effect, the record deleted, and the finished screen with its way
// back and its "again". Provides: finishSession. Uses: trainer/session.js, trainer/audio.js
// (playSound, playHeldAnswerSound), storage.js (clearSession), history/undo.js,
// history/data-safety.js (backupToday), i18n.js,
// router.js (escapeHtml, escapeAttr).

async function finishSession(container, view = claimTrainerView()) {
  const state = trainerState;
  if (!state) return;
  state.currentWord = null;
  state.isFlipped = false;
  playHeldAnswerSound();
  playSound('finish');
  await clearSession(state.deckId, state.limit, state.mode);
  backupToday();
  if (!isTrainerViewCurrent(view)) return;
  container.innerHTML =
    '<div class="finished-box">' +
    `<h2 tabindex="-1" aria-level="1">${escapeHtml(__('page.trainer.session_finished'))}</h2>` +
    `<p>${escapeHtml(__('page.trainer.session_done_msg'))}</p>` +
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
