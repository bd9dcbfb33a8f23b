// Importing a spreadsheet (CSV, TSV) into an own deck, in the deck editor: the file chosen through
// the desktop's dialog (a file input in a plain browser), then a preview where the learner checks the
// separator, whether the first row is a header, and which column is the Portuguese and which are the
// prompts; the rows that cannot be used are listed with their reasons; nothing is written before
// "Import". A shared flashcard package (own-decks/package-import-view.js) comes through the same preview, a
// note type at a time, each note a row under its field names.
// Provides: chooseTableFile, importTableText, applyTableChoice, confirmTableImport, cancelTableImport,
//   _tableImport, _drawTablePreview, _tableMessage.
// Uses: fs.js (chooseTextFile), own-decks/package-import-view.js (closePackageImport), rules/table-import.js, own-decks/own-decks.js (addOwnCards, readOwnDeckFile), own-decks/deck-editor.js
// (_editorDeckId, _drawEditor), i18n.js, router.js.

const TABLE_PREVIEW_ROWS = 5;
// A table wider than this shows (and offers) its first columns only: 20,000 columns made every redraw
// of the preview take many seconds. The same holds for a package's fields.
const TABLE_PREVIEW_COLUMNS = 50;
const TABLE_PROBLEMS_SHOWN = 50;
const TABLE_SEPARATOR_KEYS = { ',': 'import.table.comma', ';': 'import.table.semicolon', '\t': 'import.table.tab' };

// { deckId, text, encoding, separator, header, columns, table, existing } while a preview is up; a package's
// state has `source: 'package'` and its own fields (own-decks/package-import-view.js) instead of text and separator.
let _tableImport = null;

function _importPanel() {
  return document.getElementById('table-import');
}

async function chooseTableFile() {
  let chosen;
  try {
    chosen = await chooseTextFile({
      kind: 'table',
      title: __('import.table.choose').replace('…', ''),
      accept: '.csv,.tsv,.txt,text/csv,text/tab-separated-values,text/plain',
      inputId: 'table-file-input',
      maxBytes: TABLE_MAX_BYTES,
    });
  } catch (e) {
    console.error('table import:', e);
    showNotice(__('notice.not_saved'));
    return;
  }
  if (chosen === null) return;
  if (chosen.tooLarge) return _tableMessage(__('import.table.problem.too_large'));
  const decoded = chosen.bytes ? decodeTableBytes(chosen.bytes) : { ok: true, text: chosen.text, encoding: 'utf-8' };
  if (!decoded.ok) return _tableMessage(__(`import.table.problem.${decoded.problem}`));
  await importTableText(decoded.text, decoded.encoding);
}

function _tableMessage(text) {
  const panel = _importPanel();
  if (panel) panel.innerHTML = `<p class="editor-status" role="status">${escapeHtml(text)}</p>`;
}

// Reads `text` (decoded from `encoding`) and shows the preview with the guesses.
async function importTableText(text, encoding = 'utf-8') {
  const deckId = _editorDeckId;
  const read = readTable(text);
  if (!read.ok) return _tableMessage(__(`import.table.problem.${read.problem}`));
  const header = guessHeader(read.rows);
  const existing = Object.keys(deckItemsOf(await readOwnDeckFile(deckId)));
  _tableImport = { deckId, text, encoding, separator: read.separator, header, table: read, existing, problem: null, columns: guessColumns(read.rows, header, getLang()) };
  _drawTablePreview();
  // The preview is below the card form: the keyboard (and the view) go to its first control.
  const first = document.getElementById('table-separator');
  if (first) first.focus();
}

// A change of separator reads the text again (the guesses with it); the other choices only redraw.
function applyTableChoice() {
  const state = _tableImport;
  if (!state) return;
  if (state.source === 'package' && choosePackageNoteType(state)) return _drawTablePreview();
  const separator = state.source === 'package' ? state.separator : document.getElementById('table-separator').value;
  if (separator !== state.separator) {
    const read = readTable(state.text, separator);
    state.separator = separator;
    // The separator stays on offer, so a wrong choice can be taken back.
    state.problem = read.ok ? null : read.problem;
    if (!read.ok) return _drawTablePreview();
    state.table = read;
    state.header = guessHeader(read.rows);
    state.columns = guessColumns(read.rows, state.header, getLang());
  } else if (!state.problem) {
    const headerBox = document.getElementById('table-header');
    if (headerBox) state.header = headerBox.checked;
    const word = Number(document.getElementById('table-column-word').value);
    const prompts = {};
    for (const lang of OWN_PROMPT_LANGS) {
      const value = document.getElementById(`table-column-${lang}`).value;
      if (value !== '') prompts[lang] = Number(value);
    }
    state.columns = { word: word, prompts: prompts };
  }
  _drawTablePreview();
}

function _columnName(state, index) {
  const base = __format(state.source === 'package' ? 'import.package.field' : 'import.table.column', { n: index + 1 });
  const sample = state.table.rows[0][index];
  return sample ? `${base}: ${sample.length > 24 ? sample.slice(0, 23) + '…' : sample}` : base;
}

function _tableWidth(state) {
  return state.table.rows.reduce((width, row) => Math.max(width, row.length), 0);
}

// Choices that fall beyond the columns on offer (a header naming column 60) are dropped.
function _offeredColumns(columns) {
  const offered = (column) => column < TABLE_PREVIEW_COLUMNS;
  return {
    word: offered(columns.word) ? columns.word : 0,
    prompts: Object.fromEntries(Object.entries(columns.prompts).filter(([, column]) => offered(column))),
  };
}

function _columnSelect(state, id, label, selected, allowNone) {
  const width = Math.min(_tableWidth(state), TABLE_PREVIEW_COLUMNS);
  let options = allowNone ? `<option value=""${selected === undefined ? ' selected' : ''}>${escapeHtml(__('import.table.none'))}</option>` : '';
  for (let i = 0; i < width; i++) {
    options += `<option value="${i}"${selected === i ? ' selected' : ''}>${escapeHtml(_columnName(state, i))}</option>`;
  }
  return `<label class="editor-field"><span>${escapeHtml(label)}</span>` +
    `<select id="${id}" class="settings-select" onchange="applyTableChoice()">${options}</select></label>`;
}

function _problemText(state, problem) {
  // A package's row 1 holds the field names: its notes count from the row after.
  if (state.source === 'package') {
    const reason = problem.reason === 'duplicate' ? 'import.package.duplicate' : `import.table.reason.${problem.reason}`;
    return __format('import.package.note', { row: problem.row - 1 }) + ' ' +
      __format(reason, { of: problem.of - 1, word: problem.word || '' });
  }
  return __format('import.table.row', { row: problem.row }) + ' ' +
    __format(`import.table.reason.${problem.reason}`, { of: problem.of, word: problem.word || '' });
}

// Drawn anew on every choice; the control that had the keyboard gets it back.
function _drawTablePreview() {
  const state = _tableImport;
  const panel = _importPanel();
  if (!state || !panel) return;
  const focused = document.activeElement && panel.contains(document.activeElement) ? document.activeElement.id : null;
  _fillTablePreview(state, panel);
  const again = focused && document.getElementById(focused);
  if (again) again.focus();
}

// Said before anything else: a file read in a guessed encoding may show wrong accents.
function _encodingLine(state) {
  return state.encoding === 'windows-1252'
    ? `<p class="editor-status table-encoding" role="note">${escapeHtml(__('import.table.encoding_1252'))}</p>`
    : '';
}

function _fillTablePreview(state, panel) {
  const separators = Object.entries(TABLE_SEPARATOR_KEYS).map(([value, key]) =>
    `<option value="${escapeAttr(value)}"${value === state.separator ? ' selected' : ''}>${escapeHtml(__(key))}</option>`).join('');
  const separatorField = state.source === 'package' ? packageNoteTypeField(state) :
    `<label class="editor-field"><span>${escapeHtml(__('import.table.separator'))}</span>` +
    `<select id="table-separator" class="settings-select" onchange="applyTableChoice()">${separators}</select></label>`;
  if (state.problem) {
    state.cards = [];
    const problemKey = state.source === 'package' ? `import.package.${state.problem}` : `import.table.problem.${state.problem}`;
    panel.innerHTML = `<div class="editor-form">${_encodingLine(state)}${separatorField}` +
      `<p role="status">${escapeHtml(__(problemKey))}</p></div>`;
    return;
  }
  state.columns = _offeredColumns(state.columns);
  const { cards, problems } = cardsFromTable(state.table.rows, { header: state.header, columns: state.columns, existing: state.existing, lines: state.table.lines });
  state.cards = cards;
  const previewRows = state.table.rows.slice(0, TABLE_PREVIEW_ROWS + (state.header ? 1 : 0)).map((row, i) => {
    const cell = state.header && i === 0 ? 'th' : 'td';
    return `<tr>${row.slice(0, TABLE_PREVIEW_COLUMNS).map((f) => `<${cell}>${escapeHtml(f)}</${cell}>`).join('')}</tr>`;
  }).join('');
  const leftOut = _tableWidth(state) - TABLE_PREVIEW_COLUMNS;
  const leftOutLine = leftOut > 0
    ? `<p class="editor-status">${escapeHtml(__plural('import.table.columns_left_out', leftOut, { max: TABLE_PREVIEW_COLUMNS }))}</p>`
    : '';
  const packaged = state.source === 'package';
  const previewKey = packaged ? 'import.package.preview' : 'import.table.preview';
  const summary = packaged
    ? __format('import.package.summary', {
      cards: __plural('import.table.cards_importable', cards.length),
      recordings: __plural('import.package.with_recording', packageCardsWithRecording(state, cards)),
      problems: __plural('import.package.notes_unusable', problems.length),
    })
    : __format('import.table.summary', { cards: __plural('import.table.cards_importable', cards.length), problems: __plural('import.table.rows_unusable', problems.length) });
  // Such cards show a prompt in another language in the trainer: the learner hears of it before.
  const withoutUiPrompt = cards.filter((card) => !card.prompts[getLang()]).length;
  const noPromptLine = withoutUiPrompt > 0
    ? `<p class="editor-status table-no-prompt" role="note">${escapeHtml(__plural('import.table.no_ui_prompt', withoutUiPrompt, { lang: __('card.label.' + getLang()) }))}</p>`
    : '';
  const shown = problems.slice(0, TABLE_PROBLEMS_SHOWN).map((p) => `<li>${escapeHtml(_problemText(state, p))}</li>`).join('');
  const more = problems.length > TABLE_PROBLEMS_SHOWN ? `<li>${escapeHtml(__plural('import.table.more', problems.length - TABLE_PROBLEMS_SHOWN))}</li>` : '';
  panel.innerHTML =
    '<div class="editor-form">' +
    _encodingLine(state) +
    separatorField +
    (packaged ? '' : `<label class="editor-check"><input type="checkbox" id="table-header"${state.header ? ' checked' : ''} onchange="applyTableChoice()"> ` +
    `${escapeHtml(__('import.table.header'))}</label>`) +
    _columnSelect(state, 'table-column-word', __('page.editor.word'), state.columns.word, false) +
    OWN_PROMPT_LANGS.map((lang) => _columnSelect(state, `table-column-${lang}`,
      __format('page.editor.prompt', { lang: LANG_NAMES[lang] || lang }), state.columns.prompts[lang], true)).join('') +
    `<div class="table-preview" tabindex="0" role="region" aria-label="${escapeAttr(__(previewKey))}">` +
    `<table><caption>${escapeHtml(__(previewKey))}</caption>${previewRows}</table></div>` +
    leftOutLine +
    `<p role="status">${escapeHtml(summary)}</p>` +
    noPromptLine +
    (problems.length ? `<ul class="table-problems">${shown}${more}</ul>` : '') +
    '<div class="editor-actions">' +
    `<button type="button" class="session-btn" id="table-import-go" onclick="confirmTableImport()"${cards.length ? '' : ' disabled'}>` +
    `${escapeHtml(__plural('import.table.go', cards.length))}</button>` +
    `<button type="button" class="editor-btn" onclick="cancelTableImport()">${escapeHtml(__('page.editor.cancel'))}</button>` +
    '</div></div>';
}

async function confirmTableImport() {
  const state = _tableImport;
  if (!state || !state.cards || state.cards.length === 0) return;
  let added;
  try {
    // A package's recordings are kept first: a deck never names a recording that is not there.
    const cards = state.source === 'package' ? await keepPackageRecordings(state) : state.cards;
    added = await addOwnCards(state.deckId, cards);
  } catch (e) {
    console.error('table import:', e);
    showNotice(__('notice.not_saved'));
    return;
  }
  const again = state.source === 'package' ? 'package-import-btn' : 'table-import-btn';
  if (state.source === 'package') closePackageImport();
  _tableImport = null;
  await _drawEditor({ focus: again, status: '' });
  _tableMessage(__plural('import.table.done', added));
}

function cancelTableImport() {
  if (_tableImport && _tableImport.source === 'package') closePackageImport();
  _tableImport = null;
  const panel = _importPanel();
  if (panel) panel.innerHTML = '';
  const button = document.getElementById('table-import-btn');
  if (button) button.focus();
}
