'use strict';
// Reading a spreadsheet's CSV or TSV into cards: properties over generated tables (any separator,
// quoting, line ends, a byte-order mark, odd spaces around fields), and the cases spreadsheets are
// known to get wrong, each named.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fc = require('fast-check');
const { loadRules } = require('./load.js');

const { get } = loadRules('vendor/papaparse/papaparse.min.js', 'table-import');
const { readTable, guessHeader, guessColumns, cardsFromTable, trimField, TABLE_SEPARATORS } =
  get('({ readTable, guessHeader, guessColumns, cardsFromTable, trimField, TABLE_SEPARATORS })');
const Papa = get('Papa');
const plain = (value) => JSON.parse(JSON.stringify(value));

// Fields as spreadsheets hold them: words with accents, inner spaces, quotes, separators, line breaks.
const CHARS = ['a', 'ç', 'ã', 'é', 'Z', '1', ' ', ',', ';', '\t', '"', '\n', "'", '\u00a0', '–'];
const field = fc.array(fc.constantFrom(...CHARS), { minLength: 1, maxLength: 8 }).map((cs) => cs.join(''))
  .map(trimField).filter((f) => f !== '');
const table = fc.integer({ min: 2, max: 4 }).chain((width) =>
  fc.array(fc.array(field, { minLength: width, maxLength: width }), { minLength: 1, maxLength: 25 }));
const ODD = ['\u00a0', ' ', '\u2009', '\u202f', '\u3000', '\u200b'];

test('any table written with any separator, quoting and line end reads back field for field', () => {
  fc.assert(fc.property(table, fc.constantFrom(...TABLE_SEPARATORS), fc.constantFrom('\n', '\r\n'), fc.boolean(), (rows, separator, newline, bom) => {
    const text = (bom ? '\ufeff' : '') + Papa.unparse(rows, { delimiter: separator, newline: newline });
    const read = plain(readTable(text, separator));
    // Each row starts on the line after the previous row's last one, its fields' own breaks counted.
    const lines = [];
    rows.reduce((line, row) => lines.push(line) && line + 1 + (row.join('').match(/\n/g) || []).length, 1);
    assert.deepEqual(read, { ok: true, rows: rows, lines: lines, separator: separator });
  }), { numRuns: 300 });
});

test('the separator is guessed right when the fields do not hold one', () => {
  const clean = table.filter((rows) => rows.every((row) => row.every((f) => !/[,;\t]/.test(f))));
  fc.assert(fc.property(clean, fc.constantFrom(...TABLE_SEPARATORS), (rows, separator) => {
    const read = plain(readTable(Papa.unparse(rows, { delimiter: separator }), ''));
    assert.equal(read.separator, separator);
    assert.deepEqual(read.rows, rows);
  }), { numRuns: 300 });
});

test('odd spaces around a field go, those inside stay', () => {
  const pad = fc.array(fc.constantFrom(...ODD), { maxLength: 3 }).map((s) => s.join(''));
  fc.assert(fc.property(table, fc.array(fc.tuple(pad, pad), { minLength: 100, maxLength: 100 }), (rows, pads) => {
    let k = 0;
    const padded = rows.map((row) => row.map((f) => pads[k % 100][0] + f + pads[k++ % 100][1]));
    assert.deepEqual(plain(readTable(Papa.unparse(padded, { delimiter: ';', quotes: true }), ';').rows), rows);
  }), { numRuns: 200 });
});

test('every row gives a card or a reason, once; no two cards share a word, none is in the deck', () => {
  const words = fc.constantFrom('olá', 'sim', 'não', '', 'bom dia');
  const row = fc.array(fc.oneof(words, fc.constant(''), fc.constant('Hallo')), { minLength: 0, maxLength: 4 });
  fc.assert(fc.property(fc.array(row, { minLength: 1, maxLength: 30 }), fc.boolean(), fc.subarray(['olá', 'sim']), (rows, header, existing) => {
    const columns = { word: 0, prompts: { de: 1, en: 2 } };
    const { cards, problems } = plain(cardsFromTable(rows, { header, columns, existing }));
    const accounted = [...cards.map((c) => c.row), ...problems.map((p) => p.row)].sort((a, b) => a - b);
    const expected = rows.map((_, i) => i + 1).filter((n) => !(header && n === 1));
    assert.deepEqual(accounted, expected);
    const cardWords = cards.map((c) => c.word);
    assert.equal(new Set(cardWords).size, cardWords.length);
    assert.ok(cardWords.every((w) => !existing.includes(w) && w !== ''));
  }), { numRuns: 300 });
});

test('the known faults of spreadsheet imports, each read right', () => {
  // A byte-order mark, a header in German, semicolons, a quoted field with a separator and a line break.
  // A blank line and a line of nothing but spaces and a separator between the rows.
  const text = '\ufeffPortugiesisch;Deutsch\r\n"Olá; tudo bem?\nSim";Hallo\r\n\u00a0bom dia\u00a0;\u2009guten Morgen\r\n;leer\r\nsó\r\n\r\nsim;ja\r\nsim;nochmal ja\r\n ; \r\nobrigado;danke\r\n';
  const read = plain(readTable(text));
  assert.equal(read.separator, ';');
  assert.equal(read.rows[1][0], 'Olá; tudo bem?\nSim');
  assert.deepEqual(read.rows[2], ['bom dia', 'guten Morgen']);
  assert.equal(guessHeader(read.rows), true);
  const columns = plain(guessColumns(read.rows, true, 'en'));
  assert.deepEqual(columns, { word: 0, prompts: { de: 1 } });
  // Rows are named by the line they start on: the quoted line break and the blank line count.
  const { cards, problems } = plain(cardsFromTable(read.rows, { header: true, columns, existing: ['obrigado'], lines: read.lines }));
  assert.deepEqual(cards.map((c) => [c.row, c.word, c.prompts.de]), [[2, 'Olá; tudo bem?\nSim', 'Hallo'], [4, 'bom dia', 'guten Morgen'], [8, 'sim', 'ja']]);
  assert.deepEqual(problems, [
    { row: 5, reason: 'no_word' },
    { row: 6, reason: 'missing_fields' },
    { row: 9, reason: 'duplicate', of: 8, word: 'sim' },
    { row: 11, reason: 'in_deck', word: 'obrigado' },
  ]);

  // No header: the first column is the Portuguese, the second the prompt in the learner's language.
  const bare = plain(readTable('casa\tHaus\ncão\tHund'));
  assert.equal(bare.separator, '\t');
  assert.equal(guessHeader(bare.rows), false);
  assert.deepEqual(plain(guessColumns(bare.rows, false, 'de')), { word: 0, prompts: { de: 1 } });

  // What cannot be read at all.
  assert.deepEqual(plain(readTable('')), { ok: false, problem: 'empty' });
  assert.deepEqual(plain(readTable('\ufeff \u00a0\n\n')), { ok: false, problem: 'empty' });
  assert.deepEqual(plain(readTable('a;"never closed\nb;c')), { ok: false, problem: 'unreadable' });
  assert.deepEqual(plain(readTable('x;y\n'.repeat(20001))), { ok: false, problem: 'too_many_rows' });
  // A decomposed accent becomes the one character every word key uses.
  assert.equal(plain(readTable('cac\u0327a;Jagd')).rows[0][0], 'caça');
});

test('a deck exported as CSV imports again card for card', () => {
  const text = fc.array(fc.constantFrom('a', 'ç', ' ', ',', ';', '"', '\n', 'ã', 'Z', '=', '+', '-', '@', "'", '\t'), { minLength: 1, maxLength: 10 })
    .map((cs) => trimField(cs.join(''))).filter((t) => t !== '');
  const card = fc.record({ de: text, en: fc.option(text, { nil: undefined }), it: fc.option(text, { nil: undefined }) }, { requiredKeys: ['de'] })
    .map((c) => Object.fromEntries(Object.entries(c).filter(([, v]) => v !== undefined)));
  const tableTextOfDeck = get('tableTextOfDeck');
  fc.assert(fc.property(fc.dictionary(text, card, { minKeys: 1, maxKeys: 12 }), (items) => {
    const read = plain(readTable(tableTextOfDeck(items)));
    assert.equal(read.ok, true);
    const header = guessHeader(read.rows);
    assert.equal(header, true);
    const { cards, problems } = plain(cardsFromTable(read.rows, { header, columns: plain(guessColumns(read.rows, header, 'de')) }));
    assert.deepEqual(problems, []);
    assert.deepEqual(Object.fromEntries(cards.map((c) => [c.word, c.prompts])), plain(items));
  }), { numRuns: 300 });
});

test('no exported cell starts a formula, and only this program\'s export has its guard taken off', () => {
  const tableTextOfDeck = get('tableTextOfDeck');
  const cases = [
    ['=HYPERLINK("http://x","y")', '"\'=HYPERLINK(""http://x"",""y"")"'],
    ['+1', '"\'+1"'], ['-mente', '"\'-mente"'], ['@SUM(A1)', '"\'@SUM(A1)"'],
    ["'s", '"\'\'s"'], ['a=b', 'a=b'],
  ];
  for (const [word, cell] of cases) {
    const text = tableTextOfDeck({ [word]: { de: 'x' } });
    assert.equal(text, `pt,de,en,fr,it\r\n${cell},x,,,`, word);
    assert.equal(plain(readTable(text)).rows[1][0], word, 'back as it was');
  }
  // Cells starting with a tab or a carriage return are guarded too (an own card never holds one).
  assert.equal(tableTextOfDeck({ w: { de: '\tx', en: '\rx' } }), 'pt,de,en,fr,it\r\nw,"\'\tx","\'\rx",,');
  // Under any other header a leading quote is the learner's own text.
  assert.deepEqual(plain(readTable("pt;de\n'=a;'+b")).rows, [['pt', 'de'], ["'=a", "'+b"]]);
  assert.deepEqual(plain(readTable("pt,de,en,fr,it\n'=a,'x,,,")).rows[1].slice(0, 2), ['=a', "'x"]);
});
