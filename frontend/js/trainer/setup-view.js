// The set-up screens of the trainer: the choice of training mode, then of the card count; and, with
// the adaptive schedule, the screen for a deck with nothing due. Each has a back control one level up
// (the count screen's goes to the mode choice, the others' to the overview), which is also the one
// that Escape and Alt+Left press.
// Provides: SESSION_COUNTS, showSetupScreen, showCardCountScreen, showNothingDueScreen, backToModeScreen. Uses:
// trainer/session.js (trainerContainer, startSession, focusIfLost), adaptive/schedule-choice.js,
// verbs-drill/verb-drill-view.js (offerVerbDrillLink, isVerbDrillRoute),
// rules/due-day.js (nextDueMs), i18n.js, router.js (escapeHtml, escapeAttr).

const SESSION_COUNTS = [10, 20, 30];

// The screen's title with its back control: to the mode choice, or else to the overview.
function _setupHeaderHtml(title, toModes) {
  const label = escapeAttr(__(toModes ? 'page.trainer.back_to_modes' : 'page.trainer.back_to_overview'));
  const back = toModes
    ? `<button class="back-btn" aria-label="${label}" title="${label}" onclick="backToModeScreen()">\u2039</button>`
    : `<button class="back-btn" aria-label="${label}" title="${label}" onclick="navigate('')">\u2039</button>`;
  return `<div class="setup-header">${back}<h2 tabindex="-1" aria-level="1">${escapeHtml(title)}</h2></div>`;
}

function showSetupScreen(container, deckId, deckData) {
  const count = Object.keys(deckData.items).length;
  const button = (mode, label) =>
    `<button class="session-btn" data-deck="${escapeAttr(deckId)}" data-mode="${mode}"` +
    ` data-title="${escapeAttr(deckData.title)}" data-count="${count}"` +
    ' onclick="showCardCountScreen(this.dataset.deck, this.dataset.mode, this.dataset.title, Number(this.dataset.count))">' +
    `${escapeHtml(__(label))}</button>`;
  container.innerHTML =
    `<div class="setup-box" data-setup="mode" data-deck="${escapeAttr(deckId)}">` +
    _setupHeaderHtml(deckData.title, false) +
    `<p>${escapeHtml(__('page.trainer.choose_mode'))}</p>` +
    button('flash', 'page.trainer.mode_flash') +
    button('write', 'page.trainer.mode_write') +
    '</div>';
  focusIfLost(container.querySelector('h2'));
  offerVerbDrillLink(container, deckId).catch((e) => console.error('verbs link:', e));
}

function showCardCountScreen(deckId, mode, title, totalCards) {
  const modeLabel = { write: 'page.trainer.mode_write', verbs: 'page.verbs.title' }[mode] || 'page.trainer.mode_flash';
  const button = (count, label) =>
    `<button class="session-btn" data-deck="${escapeAttr(deckId)}" data-mode="${escapeAttr(mode)}" data-count="${count}"` +
    ` onclick="startSession(this.dataset.deck, Number(this.dataset.count), this.dataset.mode)">${escapeHtml(label)}</button>`;
  const container = trainerContainer();
  container.innerHTML =
    '<div class="setup-box" data-setup="count">' +
    _setupHeaderHtml(title, true) +
    `<p>${escapeHtml(__(modeLabel))}</p>` +
    (mode === 'verbs'
      ? `<p>${escapeHtml(__plural('page.verbs.forms_available', totalCards))}</p>`
      : `<p>${totalCards} ${escapeHtml(__('page.trainer.cards_available'))}</p>`) +
    (scheduleChoice().adaptive ? `<p>${escapeHtml(__('page.trainer.adaptive_note'))}</p>` : '') +
    SESSION_COUNTS.map((count) => button(count, String(count))).join('') +
    button(totalCards, `${__('page.trainer.all')} (${totalCards})`) +
    '</div>';
  focusIfLost(container.querySelector('h2'));
}

// The count screen is no route of its own: the route it was reached from (the deck, no count) draws
// the mode choice again; from the Verbs drill's route, the deck's mode choice is the trainer's.
function backToModeScreen() {
  const { deckId } = trainerRouteParams();
  if (isVerbDrillRoute()) navigate(`trainer?deck=${encodeURIComponent(deckId)}`);
  else showTrainer();
}

// Every card has been answered and none is due: when the next one is (by the one due rule: a card on
// a day's interval from 04:00 of its day), and the choice to practise ahead (a session of the
// earliest cards, as the fixed steps build it) or to go back.
function showNothingDueScreen(container, deckId, deckData, limit, mode) {
  const next = nextDueMs(deckData.items);
  const when = next === null ? '' : new Intl.DateTimeFormat(formatLocale(), { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(next));
  container.innerHTML =
    '<div class="setup-box" data-setup="nothing-due">' +
    _setupHeaderHtml(deckData.title, false) +
    `<p>${escapeHtml(__('page.trainer.nothing_due'))}</p>` +
    (when ? `<p>${escapeHtml(__format('page.trainer.next_due', { when: when }))}</p>` : '') +
    `<button class="session-btn" data-deck="${escapeAttr(deckId)}" data-mode="${escapeAttr(mode)}" data-count="${limit}"` +
    ` onclick="startSession(this.dataset.deck, Number(this.dataset.count), this.dataset.mode, true)">` +
    `${escapeHtml(__('page.trainer.practise_ahead'))}</button>` +
    `<button class="session-btn" onclick="navigate('')">${escapeHtml(__('page.trainer.back_to_overview'))}</button>` +
    '</div>';
  focusIfLost(container.querySelector('h2'));
}
