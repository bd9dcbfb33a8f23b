// The set-up screens of the trainer: the choice of training mode, then of the card count.
// Provides: SESSION_COUNTS, showSetupScreen, showCardCountScreen. Uses: trainer/session.js
// (trainerContainer, startSession, focusIfLost), i18n.js, router.js (escapeHtml, escapeAttr).

const SESSION_COUNTS = [10, 20, 30];

function showSetupScreen(container, deckId, deckData) {
  const count = Object.keys(deckData.items).length;
  const button = (mode, label) =>
    `<button class="session-btn" data-deck="${escapeAttr(deckId)}" data-mode="${mode}"` +
    ` data-title="${escapeAttr(deckData.title)}" data-count="${count}"` +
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
    `<button class="session-btn" data-deck="${escapeAttr(deckId)}" data-mode="${escapeAttr(mode)}" data-count="${count}"` +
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
