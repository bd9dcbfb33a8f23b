// Importing a shared flashcard package (.apkg, .colpkg) into an own deck, on the desktop: the host
// reads and checks the whole package (package_open) and hands over its note types with their notes as
// plain text; the learner picks a note type and, in the spreadsheet import's preview, which field is
// the Portuguese and which are the prompts. "Import" keeps the chosen notes' recordings in the data
// folder (package_media_keep) and then adds the cards, each with its recording. Once the import is
// done or given up, the host lets the package go (package_close): it frees the recordings it held and
// removes those it kept that no deck names.
// Provides: choosePackageFile, showPackage, choosePackageNoteType, packageNoteTypeField,
//   packageCardsWithRecording, keepPackageRecordings, closePackageImport. Uses: own-decks/table-import-view.js (_tableImport,
//   _drawTablePreview, _tableMessage), rules/table-import.js, own-decks/own-decks.js, own-decks/deck-editor.js (_editorDeckId),
//   i18n.js, router.js.

const PACKAGE_PROBLEMS = ['not_a_package', 'encrypted', 'unsafe', 'too_large', 'version', 'not_a_collection', 'damaged', 'busy'];

async function choosePackageFile() {
  let answer;
  // Said while the dialog is up too: a large package takes the host a few seconds to read and check.
  _tableImport = null;
  _tableMessage(__('import.package.reading'));
  try {
    answer = await __HOST_BRIDGE__.invoke('package_open', { title: __('import.package.choose').replace('…', '') });
  } catch (e) {
    console.error('package import:', e);
    _tableMessage('');
    showNotice(__('notice.not_saved'));
    return;
  }
  if (!answer || answer.cancelled) return _tableMessage('');
  await showPackage(answer);
}

// `answer` as package_open gives it.
async function showPackage(answer) {
  if (answer.problem) {
    const problem = PACKAGE_PROBLEMS.includes(answer.problem) ? answer.problem : 'not_a_package';
    return _tableMessage(__format(`import.package.problem.${problem}`, { version: String(answer.detail || '') }));
  }
  const types = (answer.noteTypes || []).filter((type) => type.notes.length > 0);
  if (types.length === 0) return _tableMessage(__('import.package.problem.empty'));
  const deckId = _editorDeckId;
  const existing = Object.keys(deckItemsOf(await readOwnDeckFile(deckId)));
  // The first note type that can give cards is shown first.
  const usable = types.findIndex((type) => !type.cloze);
  _tableImport = { source: 'package', deckId, types, typeIndex: -1, columnsByType: {}, existing, header: true, problem: null };
  _selectNoteType(_tableImport, usable === -1 ? 0 : usable);
  _drawTablePreview();
  const first = document.getElementById('package-note-type');
  if (first) first.focus();
}

// A field's text as a card holds it: the non-breaking spaces that HTML editors put between words are
// spaces (a learner types a plain one), and odd spaces around the text go.
function _packageText(text) {
  return trimField(String(text).replace(/[\u00a0\u202f]/g, ' ').replace(/ {2,}/g, ' '));
}

function _selectNoteType(state, index) {
  if (state.typeIndex >= 0 && state.columns) state.columnsByType[state.typeIndex] = state.columns;
  const type = state.types[index];
  state.typeIndex = index;
  state.table = { rows: [type.fields.map(_packageText)].concat(type.notes.map((note) => note.fields.map(_packageText))) };
  state.problem = type.cloze ? 'only_cloze' : null;
  state.columns = state.columnsByType[index] || guessColumns(state.table.rows, true, getLang());
}

// Resolves true when the note type changed (and the preview must be drawn for it).
function choosePackageNoteType(state) {
  const select = document.getElementById('package-note-type');
  const index = select ? Number(select.value) : state.typeIndex;
  if (index === state.typeIndex || !state.types[index]) return false;
  _selectNoteType(state, index);
  return true;
}

function packageNoteTypeField(state) {
  const options = state.types.map((type, i) => {
    const name = type.cloze ? __format('import.package.cloze', { name: type.name }) : type.name;
    return `<option value="${i}"${i === state.typeIndex ? ' selected' : ''}>${escapeHtml(`${name} (${type.notes.length})`)}</option>`;
  }).join('');
  return `<label class="editor-field"><span>${escapeHtml(__('import.package.note_type'))}</span>` +
    `<select id="package-note-type" class="settings-select" onchange="applyTableChoice()">${options}</select></label>`;
}

// The note behind a card: its row 1 holds the field names.
function _noteOfCard(state, card) {
  return state.types[state.typeIndex].notes[card.row - 2];
}

function packageCardsWithRecording(state, cards) {
  return cards.filter((card) => _noteOfCard(state, card).sound).length;
}

// The chosen cards, each with the name its recording is kept under in the data folder (none where
// the package's recording is of a kind the page cannot play).
async function keepPackageRecordings(state) {
  const sounds = [...new Set(state.cards.map((card) => _noteOfCard(state, card).sound).filter(Boolean))];
  const kept = sounds.length ? (await __HOST_BRIDGE__.invoke('package_media_keep', { sounds: sounds })).kept : {};
  return state.cards.map((card) => {
    const sound = _noteOfCard(state, card).sound;
    return Object.assign({}, card, sound && kept[sound] ? { audio: kept[sound] } : {});
  });
}

// After the cards are written or when the preview is given up; nothing waits for the answer.
function closePackageImport() {
  __HOST_BRIDGE__.invoke('package_close', {}).catch((e) => console.error('package import:', e));
}
