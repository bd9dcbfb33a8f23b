// Cards from a spreadsheet's CSV or TSV text: the table read with Papa Parse (vendor/papaparse), its
// separator guessed among comma, semicolon and tab unless the learner names one, whether its first
// row is a header, and which rows become cards under the learner's choice of columns, with every
// row that cannot be used named with its reason.
// And the way back: a deck's cards as CSV text that this reading takes in again row for row.
// Provides: TABLE_SEPARATORS, TABLE_MAX_ROWS, TABLE_MAX_BYTES, decodeTableBytes, readTable, trimField,
//   guessHeader, guessColumns, cardsFromTable, tableTextOfDeck. Uses: Papa (vendor/papaparse). Pure: no page;
//   runs under Node.

const TABLE_SEPARATORS = [',', ';', '\t'];
const TABLE_MAX_ROWS = 20000;
const TABLE_MAX_BYTES = 8 * 1024 * 1024;
const TABLE_MAX_FIELD = 500;
const TABLE_LANGS = ['de', 'en', 'fr', 'it'];
// This program's own export: its header, and the cell starts that a spreadsheet would take for a
// formula (and the guard's own quote), which export guards with a leading ' and import takes back.
const TABLE_EXPORT_HEADER = ['pt', ...TABLE_LANGS];
const _GUARDED_START = /^[=+\-@\t\r']/;

// Spaces a spreadsheet leaves around a field: ordinary ones, no-break, the typographic widths,
// zero-width ones and a stray byte-order mark. Inside a field they stay.
const _ODD_SPACES = '\\s\\u00a0\\u1680\\u2000-\\u200b\\u202f\\u205f\\u3000\\ufeff';
const _AROUND = new RegExp(`^[${_ODD_SPACES}]+|[${_ODD_SPACES}]+$`, 'g');

function trimField(value) {
  return typeof value === 'string' ? value.replace(_AROUND, '').normalize('NFC') : '';
}

// A spreadsheet file's bytes as text: UTF-16 where a byte-order mark says so, else UTF-8 where the bytes
// are valid UTF-8, else Windows-1252 (what spreadsheets of Western Europe save as "CSV"), which gives a
// character for every byte: no file reads as nothing and no card gets a replacement character.
// { ok: true, text, encoding: 'utf-8' | 'utf-16le' | 'utf-16be' | 'windows-1252' }, or { ok: false,
// problem: 'not_text' } for UTF-16 that is not well-formed.
function decodeTableBytes(bytes) {
  const decode = (encoding) => new TextDecoder(encoding, { fatal: true }).decode(bytes);
  const utf16 = bytes[0] === 0xff && bytes[1] === 0xfe ? 'utf-16le' : bytes[0] === 0xfe && bytes[1] === 0xff ? 'utf-16be' : null;
  for (const encoding of utf16 ? [utf16] : ['utf-8', 'windows-1252']) {
    try {
      return { ok: true, text: decode(encoding), encoding: encoding };
    } catch (e) {
      // Not this encoding: the next one, if any.
    }
  }
  return { ok: false, problem: 'not_text' };
}

// { ok: true, rows (arrays of trimmed fields, blank rows left out), lines, separator } or { ok: false,
// problem: 'empty' | 'too_large' | 'too_many_rows' | 'unreadable' }. `lines[i]` is the line of the text
// on which row i starts: a quoted field may hold line breaks, so a row can span several lines, and a
// learner looking for a named row in an editor counts lines, blank ones included. `separator`: one of
// TABLE_SEPARATORS, or '' to guess.
function readTable(text, separator = '') {
  if (typeof text !== 'string' || text.replace(_AROUND, '') === '') return { ok: false, problem: 'empty' };
  if (text.length > TABLE_MAX_BYTES) return { ok: false, problem: 'too_large' };
  const chosen = TABLE_SEPARATORS.includes(separator) ? separator : _guessSeparator(text);
  if (chosen === null) return { ok: false, problem: 'unreadable' };
  const raw = [];
  const lines = [];
  let line = 1;
  let broken = false;
  Papa.parse(text, {
    delimiter: chosen,
    step: (result, parser) => {
      // A quote never closed swallows the rest of the file: that is a broken file, not one long field.
      if (result.errors.some((e) => e.type === 'Quotes')) {
        broken = true;
        parser.abort();
        return;
      }
      const row = result.data;
      if (row.some((field) => trimField(field) !== '')) {
        raw.push(row);
        lines.push(line);
        // One row over the limit is enough to say so; the rest need not be read.
        if (raw.length > TABLE_MAX_ROWS) parser.abort();
      }
      line += 1 + row.reduce((breaks, field) => breaks + _lineBreaks(field), 0);
    },
  });
  if (broken) return { ok: false, problem: 'unreadable' };
  if (raw.length === 0) return { ok: false, problem: 'empty' };
  if (raw.length > TABLE_MAX_ROWS) return { ok: false, problem: 'too_many_rows' };
  const unguard = _isOwnExport(raw) ? _unguardCell : (field) => field;
  const rows = raw.map((row, i) => row.map((field) => trimField(i === 0 ? field : unguard(field))));
  return { ok: true, rows: rows, lines: lines, separator: chosen };
}

// The line breaks inside a field (a quoted one's, or a lone LF in a file of CR LF lines): CR LF, LF
// or CR each end one line of the text.
function _lineBreaks(field) {
  const found = typeof field === 'string' ? field.match(/\r\n|\r|\n/g) : null;
  return found ? found.length : 0;
}

// A file whose first row is exactly this program's export header was written by tableTextOfDeck.
function _isOwnExport(rows) {
  const first = rows[0];
  return Array.isArray(first) && first.length === TABLE_EXPORT_HEADER.length && first.every((cell, i) => cell === TABLE_EXPORT_HEADER[i]);
}

// One leading ' that guards what follows it, taken off.
function _unguardCell(field) {
  return field.startsWith("'") && _GUARDED_START.test(field.slice(1)) ? field.slice(1) : field;
}

// The separator that gives the most rows of one width above 1, quotes intact, in the first rows. A
// parser's own guess wants nearly every row as wide as the others, and one short row (a field left
// out) is enough to make it give up. Null when quotes break under every separator that splits rows.
function _guessSeparator(text) {
  let best = { separator: ',', rows: 0 };
  let broken = false;
  for (const separator of TABLE_SEPARATORS) {
    const parsed = Papa.parse(text, { delimiter: separator, skipEmptyLines: 'greedy', preview: 50 });
    if (parsed.errors.some((e) => e.type === 'Quotes')) {
      broken = true;
      continue;
    }
    const widths = new Map();
    for (const row of parsed.data) widths.set(row.length, (widths.get(row.length) || 0) + 1);
    for (const [width, count] of widths) {
      if (width > 1 && count > best.rows) best = { separator: separator, rows: count };
    }
  }
  return best.rows === 0 && broken ? null : best.separator;
}

// Names a header may give a column, by what the column holds.
const _COLUMN_NAMES = {
  word: ['pt', 'pt-pt', 'portuguese', 'português', 'portugues', 'portugiesisch', 'portugais', 'portoghese', 'word', 'wort', 'front'],
  de: ['de', 'german', 'deutsch', 'allemand', 'tedesco'],
  en: ['en', 'english', 'englisch', 'anglais', 'inglese'],
  fr: ['fr', 'french', 'französisch', 'français', 'francais', 'francese'],
  it: ['it', 'italian', 'italienisch', 'italien', 'italiano'],
};

function _columnKind(name) {
  const key = name.toLowerCase();
  return Object.keys(_COLUMN_NAMES).find((kind) => _COLUMN_NAMES[kind].includes(key)) || null;
}

// A first row counts as a header when a cell of it names a column kind.
function guessHeader(rows) {
  return rows.length > 0 && rows[0].some((cell) => _columnKind(cell) !== null);
}

// { word: column, prompts: { lang: column } }: from the header's names where it has them; else the
// first column is the Portuguese and the second the prompt in `lang`.
function guessColumns(rows, header, lang) {
  const columns = { word: 0, prompts: {} };
  if (header) {
    let named = false;
    rows[0].forEach((cell, index) => {
      const kind = _columnKind(cell);
      if (kind === 'word') columns.word = index;
      else if (kind && columns.prompts[kind] === undefined) columns.prompts[kind] = index;
      named = named || kind !== null;
    });
    if (named && Object.keys(columns.prompts).length > 0) return columns;
    columns.prompts = {};
  }
  const width = Math.max(...rows.map((row) => row.length));
  if (width > 1) columns.prompts[TABLE_LANGS.includes(lang) ? lang : 'de'] = columns.word === 0 ? 1 : 0;
  return columns;
}

// The cards of the table under `columns`, and the rows that give none, each with the line of the file
// on which it starts (`lines` from readTable; without them the 1-based row number) and a reason: 'no_word', 'no_prompt', 'too_long', 'missing_fields',
// 'duplicate' (of the row at `of`) or 'in_deck' (the deck has a card for the word already).
// Nothing is merged: of a word that comes twice only the first row gives a card.
function cardsFromTable(rows, { header, columns, existing = [], lines = null }) {
  const cards = [];
  const problems = [];
  const seen = new Map();
  const inDeck = new Set(existing);
  rows.forEach((row, index) => {
    if (header && index === 0) return;
    const line = lines ? lines[index] : index + 1;
    // A row too short for the chosen columns (a separator missing, a line broken in two).
    const absent = (column) => column >= row.length;
    if (absent(columns.word) || Object.values(columns.prompts).every(absent)) {
      problems.push({ row: line, reason: 'missing_fields' });
      return;
    }
    const word = row[columns.word] || '';
    const prompts = {};
    for (const [lang, column] of Object.entries(columns.prompts)) {
      if (row[column]) prompts[lang] = row[column];
    }
    if (word === '') problems.push({ row: line, reason: 'no_word' });
    else if (Object.keys(prompts).length === 0) problems.push({ row: line, reason: 'no_prompt' });
    else if ([word, ...Object.values(prompts)].some((text) => text.length > TABLE_MAX_FIELD)) problems.push({ row: line, reason: 'too_long' });
    else if (seen.has(word)) problems.push({ row: line, reason: 'duplicate', of: seen.get(word), word: word });
    else if (inDeck.has(word)) problems.push({ row: line, reason: 'in_deck', word: word });
    else {
      seen.set(word, line);
      cards.push({ word: word, prompts: prompts, row: line });
    }
  });
  return { cards: cards, problems: problems };
}

// A deck's cards as CSV (UTF-8, comma, CRLF, quoted where a field needs it) under a header that
// guessHeader and guessColumns read back: pt, de, en, fr, it; one row per card in the deck's order.
// A cell that a spreadsheet would run as a formula (=, +, -, @, tab, carriage return at its start)
// goes out behind a ', and so does one that starts with ' itself; readTable takes it off again.
function tableTextOfDeck(items) {
  const rows = [TABLE_EXPORT_HEADER.slice()];
  for (const [word, item] of Object.entries(items || {})) {
    const card = item && typeof item === 'object' ? item : {};
    rows.push([word, ...TABLE_LANGS.map((lang) => (typeof card[lang] === 'string' ? card[lang] : ''))]);
  }
  return Papa.unparse(rows, { delimiter: ',', newline: '\r\n', escapeFormulae: _GUARDED_START });
}
