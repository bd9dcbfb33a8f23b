// The page shell: routing by the URL fragment, the start-up sequence, the header's language and
// account menus, and the confirmation dialog that is built per question. Loaded last, so every
// other script's functions exist by the time anything here runs.

let _routing = false;
let _confirmResolve = null;
let _confirmOverlay = null; // the overlay of the open per-question dialog, never the static one
let _confirmReturnFocus = null; // where the keyboard was when that question opened

// Containers in the order in which a re-render looks for the visible one, with their show functions.
// The show functions are looked up at call time: each page's script may replace its own.
const PAGE_CONTAINERS = [
  { id: 'page-decks', show: () => showDecks() },
  // The trainer's page also holds the Verbs drill, which has a route of its own.
  { id: 'page-trainer', show: () => (isVerbDrillRoute() ? showVerbDrill() : showTrainer()) },
  { id: 'page-stats', show: () => showStats() },
  { id: 'page-settings', show: () => showSettings() },
  { id: 'page-deck-edit', show: () => showDeckEditor() },
];

function escapeHtml(str) {
  const div = document.createElement('div');
  div.textContent = str;
  return div.innerHTML;
}

// escapeHtml leaves quotes alone, which is fine for text but not inside an attribute value.
function escapeAttr(value) {
  return escapeHtml(String(value)).replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

// Shows one page container and hides the others. Leaving the trainer silences its recording, which
// would otherwise play on in the hidden page.
function showPage(pageId) {
  for (const page of PAGE_CONTAINERS) {
    const el = document.getElementById(page.id);
    if (el) el.classList.toggle('hidden', page.id !== pageId);
  }
  if (pageId !== 'page-trainer' && typeof stopRecordings === 'function') stopRecordings();
}

// A short line that a change could not be stored (or what was found at start), for a few seconds, over
// whatever page is up. It blocks nothing; the element is a status region, so screen readers read it.
const NOTICE_MS = 6000;
let _noticeTimer = null;

// `action` ({ label, run }) adds a button; such a notice stays long enough to be reached. A notice
// that comes while another is shown joins it as a line of its own, so neither goes unread. A notice
// of something done (`success`) looks like it, with a tick, and not like a problem. `after` (an
// element) places the notice in the page right after it, beside the controls it is about, instead of
// floating over the foot of the window, where it would cover whatever controls are there.
function showNotice(text, action, { success = false, after = null } = {}) {
  let notice = document.getElementById('notice');
  if (!notice) {
    notice = document.createElement('div');
    notice.id = 'notice';
    notice.className = 'notice hidden';
    notice.setAttribute('role', 'status');
    document.body.appendChild(notice);
  }
  if (notice.classList.contains('hidden')) {
    notice.textContent = '';
    const inPage = Boolean(after && after.isConnected);
    if (inPage) after.after(notice);
    else if (notice.parentNode !== document.body) document.body.appendChild(notice);
    notice.classList.toggle('notice-in-page', inPage);
  }
  const lines = [...notice.querySelectorAll('.notice-line')];
  if (!lines.some((line) => line.textContent === text)) {
    const line = document.createElement('div');
    line.className = success ? 'notice-line notice-success' : 'notice-line';
    line.textContent = text;
    const button = notice.querySelector('.notice-action');
    notice.insertBefore(line, button);
  }
  if (action && !notice.querySelector('.notice-action')) {
    const button = document.createElement('button');
    button.className = 'notice-action';
    button.textContent = action.label;
    button.addEventListener('click', () => {
      notice.classList.add('hidden');
      action.run();
    });
    notice.appendChild(button);
  }
  notice.classList.toggle('success', !notice.querySelector('.notice-line:not(.notice-success)'));
  notice.classList.remove('hidden');
  clearTimeout(_noticeTimer);
  const lasting = notice.querySelector('.notice-action') ? NOTICE_MS * 3 : NOTICE_MS;
  _noticeTimer = setTimeout(() => notice.classList.add('hidden'), lasting);
}

// A data file could not be read at start or before a change; its bytes were kept as `name`.
function reportKeptFile(name) {
  console.warn(`a data file could not be read; what it held was kept as ${name}`);
  showNotice(__format('notice.kept', { name: name }), openDataFolderAction());
}

// Setting the fragment the page already has fires no hashchange, so nothing is re-rendered.
function navigate(path) {
  window.location.hash = '#' + path;
}

function handleRoute() {
  if (_routing) return;
  _routing = true;
  try {
    const route = window.location.hash.replace(/^#/, '') || 'decks';
    showHeaderIcons();
    updateAccountMenu();
    updateLangMenu();
    if (route === 'decks') {
      showDecks();
      return;
    }
    const name = route.split('?')[0];
    if (name === 'trainer') showTrainer();
    else if (name === 'verbs') showVerbDrill();
    else if (name === 'stats') showStats();
    else if (name === 'settings') showSettings();
    else if (name === 'deck-edit') showDeckEditor();
    else showDecks();
  } finally {
    _routing = false;
  }
}

// The badge and the account menu stay hidden until the first route; after that the style sheet decides.
function showHeaderIcons() {
  const badge = document.getElementById('streak-badge');
  if (badge) badge.style.display = '';
  const account = document.querySelector('.account-dropdown');
  if (account) account.style.display = '';
}

function updateAccountMenu() {
  const items = document.querySelectorAll('#account-menu .dropdown-item');
  if (items.length < 2) return;
  const labels = [__('account.help'), __('account.settings')];
  labels.forEach((label, i) => {
    const span = items[i].querySelector('span');
    if (span) span.textContent = label;
  });
}

// Runs on every route and re-render; assigning `onclick` (rather than adding listeners) keeps one handler per entry.
function updateLangMenu() {
  const current = getLang();
  document.querySelectorAll('#lang-menu .dropdown-item').forEach((item) => {
    item.classList.toggle('active', item.dataset.lang === current);
    item.onclick = onLangItemClick;
  });
}

function onLangItemClick(event) {
  event.stopPropagation();
  const lang = event.currentTarget.dataset.lang;
  if (lang === getLang()) return;
  setLang(lang);
  closeLangMenu();
  reRenderCurrentPage();
}

function closeLangMenu() {
  const trigger = document.getElementById('lang-trigger');
  if (trigger && trigger.parentElement) trigger.parentElement.classList.remove('active');
}

// Rebuilds only the visible page; each show function reads its parameters from the fragment.
function reRenderCurrentPage() {
  updateAccountMenu();
  updateLangMenu();
  for (const page of PAGE_CONTAINERS) {
    const el = document.getElementById(page.id);
    if (el && !el.classList.contains('hidden')) {
      page.show();
      return;
    }
  }
}

// Confirm/cancel question in a dialog made for the occasion; the document-wide click handler answers it.
// `actionKey` names the confirming button by what it does ("Reset", "Delete"); without it the button
// reads the generic "Confirm". With `field` ({ value, maxLength }) the question asks for a line of
// text, offered filled in: it resolves with what is in the field, or null when cancelled.
function showConfirm(message, actionKey = 'common.confirm', field = null) {
  // One question at a time: an unanswered earlier one counts as cancelled.
  if (_confirmResolve) _answerConfirm(false);
  return new Promise((resolve) => {
    _confirmResolve = field ? (answer) => resolve(answer ? _confirmFieldValue : null) : resolve;
    const overlay = document.createElement('div');
    overlay.id = 'confirm-overlay';
    overlay.className = 'confirm-overlay';
    overlay.innerHTML =
      `<div class="confirm-popup" role="dialog" aria-modal="true" aria-label="${escapeAttr(message)}">` +
      (field
        ? `<label class="confirm-message" for="confirm-field">${escapeHtml(message)}</label>` +
          `<input type="text" id="confirm-field" class="confirm-field" maxlength="${Number(field.maxLength) || 200}"` +
          ` value="${escapeAttr(field.value || '')}" onkeydown="confirmFieldKey(event)">`
        : `<div class="confirm-message">${escapeHtml(message)}</div>`) +
      '<div class="confirm-buttons">' +
      `<button id="confirm-cancel" class="confirm-btn confirm-no">${escapeHtml(__('common.cancel'))}</button>` +
      `<button id="confirm-ok" class="confirm-btn confirm-yes">${escapeHtml(__(actionKey))}</button>` +
      '</div></div>';
    _confirmReturnFocus = document.activeElement;
    document.body.appendChild(overlay);
    _confirmOverlay = overlay;
    // Cancel first: the question guards a step that cannot be undone. A field is ready to type over.
    const input = overlay.querySelector('#confirm-field');
    if (input) {
      input.focus();
      input.select();
    } else {
      overlay.querySelector('#confirm-cancel').focus();
    }
  });
}

let _confirmFieldValue = null;

// Enter in the question's field answers it as its confirming button would.
function confirmFieldKey(event) {
  if (event.key !== 'Enter' || event.isComposing) return;
  event.preventDefault();
  _answerConfirm(true);
}

function _answerConfirm(answer) {
  const resolve = _confirmResolve;
  const field = _confirmOverlay && _confirmOverlay.querySelector('#confirm-field');
  _confirmFieldValue = field ? field.value : null;
  if (_confirmOverlay) {
    _confirmOverlay.remove();
    restoreFocus(_confirmReturnFocus);
  }
  _confirmReturnFocus = null;
  _confirmOverlay = null;
  _confirmResolve = null;
  if (resolve) resolve(answer);
}

// Only the per-question overlay and its two buttons answer; the static dialog, which shares the
// overlay's id, is never touched here.
function onConfirmClick(event) {
  const overlay = _confirmOverlay;
  if (!_confirmResolve || !overlay) return;
  const target = event.target;
  if (!(target instanceof Element) || !overlay.contains(target)) return;
  if (target.closest('#confirm-ok')) _answerConfirm(true);
  else if (target.closest('#confirm-cancel') || target === overlay) _answerConfirm(false);
}

// ---- Keyboard focus in dialogs and pop-ups ----
//
// A dialog or pop-up takes the focus when it opens and gives it back when it closes; while it is open,
// Tab cycles through its own controls only, since everything behind it is out of reach for the pointer too.

const FOCUSABLE = 'button, a[href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

// The open layer that holds the keyboard: a confirmation (drawn above everything) before a pop-up.
function openModalLayer() {
  const confirms = [...document.querySelectorAll('.confirm-overlay')].filter((el) => !el.classList.contains('hidden'));
  if (confirms.length) return confirms[confirms.length - 1];
  return document.querySelector('.verb-popup-overlay, .deck-info-overlay');
}

function focusableIn(layer) {
  return [...layer.querySelectorAll(FOCUSABLE)].filter((el) => !el.disabled && el.getClientRects().length > 0);
}

// Back to where the learner was, if that control is still on the page; a redrawn view has its own.
function restoreFocus(element) {
  if (element instanceof HTMLElement && element.isConnected && element !== document.body) element.focus();
}

function keepFocusInLayer(event) {
  if (event.key !== 'Tab') return;
  const layer = openModalLayer();
  if (!layer) return;
  const controls = focusableIn(layer);
  const first = controls[0];
  const last = controls[controls.length - 1];
  const current = document.activeElement;
  if (!first) {
    event.preventDefault();
  } else if (!layer.contains(current) || (event.shiftKey ? current === first : current === last)) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  }
}

// Escape answers the open question with no (the per-question dialog's cancel, the static dialog's
// "Nein"), as it closes the pop-ups. Caught first, so no view behind the dialog sees the key.
function answerConfirmWithEscape(event) {
  if (event.key !== 'Escape') return;
  const layer = openModalLayer();
  if (!layer || !layer.classList.contains('confirm-overlay')) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  if (layer === _confirmOverlay) {
    _answerConfirm(false);
    return;
  }
  const no = layer.querySelector('#confirm-no');
  if (no) no.click();
}

document.addEventListener('keydown', answerConfirmWithEscape, true);

window.addEventListener('hashchange', handleRoute);

// Any click outside the language button closes the language menu; its entries stop their clicks first.
document.addEventListener('click', (event) => {
  const trigger = document.getElementById('lang-trigger');
  if (trigger && event.target instanceof Node && trigger.contains(event.target)) return;
  const wrapper = document.querySelector('.lang-dropdown');
  if (wrapper) wrapper.classList.remove('active');
});

document.addEventListener('click', onConfirmClick);

(function bindLangTrigger() {
  const trigger = document.getElementById('lang-trigger');
  if (!trigger) return;
  trigger.addEventListener('click', (event) => {
    event.stopPropagation();
    trigger.parentElement.classList.toggle('active');
  });
  // For the keyboard: Escape closes the open list and goes back to its button; tabbing away closes it.
  const wrapper = trigger.parentElement;
  wrapper.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || !wrapper.classList.contains('active')) return;
    closeLangMenu();
    trigger.focus();
  });
  wrapper.addEventListener('focusout', (event) => {
    if (event.relatedTarget instanceof Node && !wrapper.contains(event.relatedTarget)) closeLangMenu();
  });
})();

bindHeaderMenus();

document.addEventListener('keydown', keepFocusInLayer);

window.addEventListener('load', () => {
  initTheme();
  initLang();
  if (typeof initStreak === 'function') initStreak();
  handleRoute();
  startDataSafety();
  if (typeof startSync === 'function') startSync();
  // In the background: the first page never waits for the update check.
  if (typeof checkForUpdate === 'function') checkForUpdate();
});
