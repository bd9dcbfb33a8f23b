// The deck editor (route deck-edit?deck=<own deck id>): the deck's name, a form for a new card or the
// card being edited (the Portuguese side and a prompt per language), the list of cards with edit and
// delete, and deleting the deck after a question, each deletion with Undo (a card's over the list,
// the deck's in a notice).
// Provides: showDeckEditor, createDeckAndEdit, keepTypedDeckName, undoOwnCardRemoval. Uses: own-decks/own-decks.js,
// own-decks/package-import-view.js (closePackageImport), storage.js, i18n.js (LANG_NAMES,
// __format), router.js (showPage, navigate, escapeHtml, escapeAttr, showConfirm, showNotice).

let _editorDeckId = null;
let _editorEditing = null; // the word of the card in the form, null for a new card
let _editorRun = 0;
// The list shows this many cards at first, and more on request: a deck of 10,000 imported cards
// would otherwise take seconds to lay out.
const EDITOR_CARDS_SHOWN = 100;
let _editorShown = EDITOR_CARDS_SHOWN;
let _editorRemoved = null; // the card deleted last, for the Undo shown over the list

function _editorRouteDeck() {
  const hash = window.location.hash;
  const query = hash.includes('?') ? hash.slice(hash.indexOf('?') + 1) : '';
  return new URLSearchParams(query).get('deck') || '';
}

// The name comes first, offered as the usual default; an empty answer takes the default too.
async function createDeckAndEdit() {
  const untitled = __('page.editor.untitled');
  const name = await showConfirm(__('page.editor.new_deck_name'), 'page.editor.create', { value: untitled, maxLength: OWN_TITLE_MAX });
  if (name === null) return;
  try {
    const deckId = await createOwnDeck(name.trim() || untitled);
    navigate('deck-edit?deck=' + encodeURIComponent(deckId));
  } catch (e) {
    console.error('new deck:', e);
    showNotice(__('notice.not_saved'));
  }
}

function showDeckEditor() {
  showPage('page-deck-edit');
  _editorDeckId = _editorRouteDeck();
  _editorEditing = null;
  _editorShown = EDITOR_CARDS_SHOWN;
  if (typeof _tableImport !== 'undefined') {
    // A package's preview left open is given up.
    if (_tableImport && _tableImport.source === 'package') closePackageImport();
    _tableImport = null;
  }
  _drawEditor({ focus: 'name' });
}

function _editorContent() {
  return document.getElementById('deck-edit-content');
}

function _promptFieldsHtml(item) {
  return OWN_PROMPT_LANGS.map((lang) => {
    const label = __format('page.editor.prompt', { lang: LANG_NAMES[lang] || lang });
    return `<label class="editor-field"><span>${escapeHtml(label)}</span>` +
      `<input type="text" id="card-prompt-${lang}" class="settings-select" lang="${lang}" maxlength="${OWN_TEXT_MAX}"` +
      ` value="${escapeAttr((item && item[lang]) || '')}"></label>`;
  }).join('');
}

function _cardListHtml(items) {
  const all = Object.keys(items);
  if (all.length === 0) return `<p class="editor-empty">${escapeHtml(__('page.editor.no_cards'))}</p>`;
  const words = all.slice(0, _editorShown);
  const more = all.length > words.length
    ? `<button type="button" class="editor-btn" id="editor-more" onclick="showMoreOwnCards()">` +
      `${escapeHtml(__format('page.editor.show_more', { shown: words.length, count: all.length }))}</button>`
    : '';
  const rows = words.map((word) => {
    const w = escapeAttr(word);
    return '<li class="editor-card">' +
      `<span class="editor-card-word" lang="pt-PT">${escapeHtml(word)}</span>` +
      `<span class="editor-card-prompt">${escapeHtml(cardFrontText(items[word], true))}</span>` +
      '<span class="editor-card-actions">' +
      `<button class="editor-btn" data-word="${w}" onclick="editOwnCard(this.dataset.word)">${escapeHtml(__('page.editor.edit'))}</button>` +
      `<button class="editor-btn" data-word="${w}" onclick="removeOwnCard(this.dataset.word)">${escapeHtml(__('page.editor.delete'))}</button>` +
      '</span></li>';
  });
  return `<ul class="editor-cards">${rows.join('')}</ul>${more}`;
}

function showMoreOwnCards() {
  _editorShown += EDITOR_CARDS_SHOWN * 10;
  _drawEditor({ focus: 'editor-more' });
}

// Draws the editor from the file; `focus` names the control that gets the keyboard afterwards.
// `status` says a card was saved, `listStatus` that one was deleted (with its Undo).
async function _drawEditor({ focus = null, status = '', listStatus = '' } = {}) {
  const run = ++_editorRun;
  const content = _editorContent();
  const deckId = _editorDeckId;
  let deck;
  try {
    // Only the learner's own decks are edited here; a built-in deck's id finds nothing.
    deck = readDeck(deckId, await readOwnDeckFile(deckId));
  } catch (e) {
    if (run !== _editorRun) return;
    content.innerHTML = `<div class="no-decks">${escapeHtml(__('page.editor.not_found'))} ` +
      `<button class="session-btn" onclick="navigate('')">${escapeHtml(__('common.back'))}</button></div>`;
    return;
  }
  if (run !== _editorRun) return;
  const editing = _editorEditing !== null && Object.prototype.hasOwnProperty.call(deck.items, _editorEditing) ? _editorEditing : null;
  _editorEditing = editing;
  const item = editing ? deck.items[editing] : null;
  const count = Object.keys(deck.items).length;
  content.innerHTML =
    '<div class="settings-header">' +
    `<button class="back-btn" aria-label="${escapeAttr(__('common.back'))}" onclick="navigate('')">\u2039</button>` +
    `<h1>${escapeHtml(deck.title)}</h1>` +
    '</div>' +
    '<div class="settings-container editor">' +
    '<form class="settings-section editor-box editor-name" onsubmit="event.preventDefault(); saveOwnDeckName()">' +
    `<label class="editor-field"><span>${escapeHtml(__('page.editor.name'))}</span>` +
    `<input type="text" id="deck-name" class="settings-select" maxlength="${OWN_TITLE_MAX}" value="${escapeAttr(deck.title)}"` +
    ' onchange="keepTypedDeckName(this)"></label>' +
    `<button type="submit" class="editor-btn">${escapeHtml(__('page.editor.save_name'))}</button>` +
    '</form>' +
    '<form class="settings-section editor-box editor-form" onsubmit="event.preventDefault(); submitOwnCard()">' +
    `<h2>${escapeHtml(__(editing ? 'page.editor.edit_card' : 'page.editor.new_card'))}</h2>` +
    `<label class="editor-field"><span>${escapeHtml(__('page.editor.word'))}</span>` +
    `<input type="text" id="card-word" class="settings-select" lang="pt-PT" maxlength="${OWN_TEXT_MAX}" value="${escapeAttr(editing || '')}"></label>` +
    _promptFieldsHtml(item) +
    `<p class="settings-item-desc">${escapeHtml(__('page.editor.prompt_hint'))}</p>` +
    '<div class="editor-actions">' +
    `<button type="submit" class="session-btn" id="card-submit">${escapeHtml(__(editing ? 'page.editor.save_card' : 'page.editor.add_card'))}</button>` +
    (editing ? `<button type="button" class="editor-btn" onclick="cancelOwnCardEdit()">${escapeHtml(__('page.editor.cancel'))}</button>` : '') +
    '</div>' +
    `<p id="card-form-status" class="editor-status${status ? ' editor-success' : ''}" role="status">${escapeHtml(status)}</p>` +
    '</form>' +
    '<section class="settings-section editor-box">' +
    `<h2>${escapeHtml(__('import.table.title'))}</h2>` +
    '<div class="editor-actions">' +
    `<button type="button" class="editor-btn" id="table-import-btn" onclick="chooseTableFile()">${escapeHtml(__('import.table.choose'))}</button>` +
    // The host reads packages; a plain browser has none to offer.
    (getRuntime() === 'desktop'
      ? `<button type="button" class="editor-btn" id="package-import-btn" onclick="choosePackageFile()">${escapeHtml(__('import.package.choose'))}</button>`
      : '') +
    '</div>' +
    '<div id="table-import"></div>' +
    '</section>' +
    '<section class="settings-section editor-box">' +
    `<h2>${escapeHtml(__format('page.editor.cards', { count: count }))}</h2>` +
    `<p id="card-list-status" class="editor-status${listStatus ? ' editor-success' : ''}" role="status">` +
    (listStatus
      ? `${escapeHtml(listStatus)} <button type="button" class="editor-btn" id="card-undo" onclick="undoOwnCardRemoval()">${escapeHtml(__('page.trainer.undo'))}</button>`
      : '') +
    '</p>' +
    _cardListHtml(deck.items) +
    '</section>' +
    '<section class="settings-section editor-box editor-name">' +
    `<h2>${escapeHtml(__('export.title'))}</h2>` +
    '<div class="editor-actions">' +
    `<button type="button" class="editor-btn" data-deck="${escapeAttr(deckId)}" onclick="exportDeck(this.dataset.deck, 'csv')">${escapeHtml(__('export.csv'))}</button>` +
    `<button type="button" class="editor-btn" data-deck="${escapeAttr(deckId)}" onclick="exportDeck(this.dataset.deck, 'deck')">${escapeHtml(__('export.deck_file'))}</button>` +
    '</div><p id="deck-export-status" class="editor-status" role="status"></p></section>' +
    '<div class="settings-section">' +
    `<button class="reset-link" onclick="removeOwnDeck()">${escapeHtml(__('page.editor.delete_deck'))}</button>` +
    '</div></div>';
  const target = focus === 'name' ? content.querySelector('h1') : focus ? document.getElementById(focus) : null;
  if (target) {
    if (target.tagName === 'H1') target.setAttribute('tabindex', '-1');
    target.focus({ preventScroll: focus === 'name' });
  }
}

async function _editorChange(work, after) {
  try {
    const result = await work();
    await _drawEditor(after(result));
  } catch (e) {
    console.error('deck editor:', e);
    showNotice(__('notice.not_saved'));
  }
}

// A name typed and then left (by Tab, a click elsewhere, the back control, another page) is stored
// as the save button would; only the heading changes, so nothing else moves under the learner. An
// empty name is not stored, and the field shows the stored one again.
async function keepTypedDeckName(field) {
  const deckId = _editorDeckId;
  try {
    const kept = await renameOwnDeck(deckId, field.value);
    const title = readDeck(deckId, await readOwnDeckFile(deckId)).title;
    if (deckId !== _editorDeckId || !field.isConnected) return;
    if (!kept) field.value = title;
    const heading = _editorContent().querySelector('.settings-header h1');
    if (heading) heading.textContent = title;
  } catch (e) {
    console.error('deck editor:', e);
    showNotice(__('notice.not_saved'));
  }
}

function saveOwnDeckName() {
  const name = document.getElementById('deck-name').value;
  _editorChange(() => renameOwnDeck(_editorDeckId, name), () => ({ focus: 'deck-name' }));
}

async function submitOwnCard() {
  const word = document.getElementById('card-word').value;
  const prompts = Object.fromEntries(OWN_PROMPT_LANGS.map((lang) => [lang, document.getElementById(`card-prompt-${lang}`).value]));
  let result;
  try {
    result = await saveOwnCard(_editorDeckId, { word: word, prompts: prompts, previousWord: _editorEditing });
  } catch (e) {
    console.error('deck editor:', e);
    showNotice(__('notice.not_saved'));
    return;
  }
  if (!result.ok) {
    // The form keeps what was typed: only the line below it says what is missing.
    const status = document.getElementById('card-form-status');
    if (status) {
      status.classList.remove('editor-success');
      status.textContent = __format(`page.editor.problem.${result.problem}`, { word: word.trim() });
    }
    return;
  }
  _editorEditing = null;
  await _drawEditor({ focus: 'card-word', status: __format('page.editor.saved', { word: result.word }) });
}

function editOwnCard(word) {
  _editorEditing = word;
  _drawEditor({ focus: 'card-word' });
}

function cancelOwnCardEdit() {
  _editorEditing = null;
  _drawEditor({ focus: 'card-word' });
}

async function removeOwnCard(word) {
  const deckId = _editorDeckId;
  let removed = null;
  try {
    const before = deckItemsOf(await readOwnDeckFile(deckId));
    removed = { card: before[word], index: Object.keys(before).indexOf(word) };
    await deleteOwnCard(deckId, word);
  } catch (e) {
    console.error('deck editor:', e);
    showNotice(__('notice.not_saved'));
    return;
  }
  if (_editorEditing === word) _editorEditing = null;
  _editorRemoved = { deckId: deckId, word: word, card: removed.card, index: removed.index };
  // Said over the list, with its Undo, where no floating notice lies over the next row's buttons.
  await _drawEditor({ focus: 'card-undo', listStatus: __format('page.editor.card_deleted', { word: word }) });
}

function undoOwnCardRemoval() {
  const removed = _editorRemoved;
  _editorRemoved = null;
  if (!removed || removed.deckId !== _editorDeckId) return;
  _editorChange(() => restoreOwnCard(removed.deckId, removed.word, removed.card, removed.index), () => ({ focus: 'card-word' }));
}

async function removeOwnDeck() {
  const deckId = _editorDeckId;
  const name = document.getElementById('deck-name') ? document.getElementById('deck-name').value : deckId;
  if (!(await showConfirm(__format('page.editor.delete_deck_confirm', { name: name }), 'common.delete'))) return;
  let position;
  try {
    position = await deleteOwnDeck(deckId);
  } catch (e) {
    console.error('deck editor:', e);
    showNotice(__('notice.not_saved'));
    return;
  }
  navigate('');
  // Over the deck list, where the deck was: the foot of the window holds the list's own buttons.
  showNotice(__format('page.editor.deck_deleted', { name: name }), {
    label: __('page.trainer.undo'),
    run: async () => {
      try {
        await restoreOwnDeck(deckId, position);
        if (typeof loadDeckList === 'function' && !document.getElementById('page-decks').classList.contains('hidden')) await loadDeckList();
      } catch (e) {
        showNotice(__('notice.not_saved'));
      }
    },
  }, { success: true, after: document.querySelector('#page-decks .page-header') });
}
