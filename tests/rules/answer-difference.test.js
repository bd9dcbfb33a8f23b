'use strict';
// Where a typed answer differs from the word key: the columns of the alignment, with the writing
// check's own rule of what counts, and whether accents or cedillas are all that is wrong.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadRules } = require('./load.js');

const { get } = loadRules('writing', 'answer-difference');
const answerDifference = get('answerDifference');
const columnDiffers = get('columnDiffers');

// Each column written as typed/answer with a mark for its kind: "a" same, "[a|á]" accent,
// "{x|y}" wrong, "+x" extra, "-y" missing, "~-" ignored.
function sketch(columns) {
  return columns.map(({ typed, answer, kind }) => ({
    same: typed,
    accent: `[${typed}|${answer}]`,
    wrong: `{${typed}|${answer}}`,
    extra: `+${typed}`,
    missing: `-${answer}`,
    ignored: `~${typed || answer}`,
  })[kind]).join('');
}

test('the columns of a miss, and whether accents alone are wrong', () => {
  const cases = [
    // [typed, word key, sketch, right, accents only]
    ['ola', 'Olá', 'ol[a|á]', false, true],
    ['OLÁ', 'Olá', 'OLÁ', true, false],
    ['almoco', 'almoço', 'almo[c|ç]o', false, true],
    ['pão', 'pao', 'p[ã|a]o', false, true], // an accent too many is an accent difference as well
    ['obrigad', 'obrigado', 'obrigad-o', false, false],
    ['obrigadoo', 'obrigado', 'obrigado+o', false, false],
    ['gato', 'pato', '{g|p}ato', false, false],
    ['bom dia', 'Bom dia!', 'bom dia~!', true, false],
    ['pequenoalmoço', 'pequeno-almoço', 'pequeno~-almoço', true, false],
    ['pequeno almoço', 'pequeno-almoço', 'pequeno{ |-}almoço', false, false],
    ['  ola  ', 'olá', 'ol[a|á]', false, true], // outer blanks are no column
    ['ola\u0301', 'olá', 'olá', true, false], // a separate combining accent is composed first
    ['voce esta', 'você está', 'voc[e|ê] est[a|á]', false, true],
    ['', 'sim', '-s-i-m', false, false],
    ['nao sei', 'não, sei', 'n[a|ã]o~, sei', false, true],
  ];
  for (const [typed, word, expected, right, accentsOnly] of cases) {
    const result = answerDifference(typed, word);
    assert.equal(sketch(result.columns), expected, `${typed} for ${word}`);
    assert.equal(result.right, right, `right: ${typed} for ${word}`);
    assert.equal(result.accentsOnly, accentsOnly, `accents only: ${typed} for ${word}`);
  }
});

test('every character of both texts is in a column, in order, also for texts too long to align', () => {
  const long = 'palavra '.repeat(80);
  for (const [typed, word] of [['a casa é bonita', 'A casa é bonita.'], ['xyz', 'abcdef'], [long + 'x', long.trim()]]) {
    const { columns } = answerDifference(typed, word);
    assert.equal(columns.map((c) => c.typed).join(''), typed.trim());
    assert.equal(columns.map((c) => c.answer).join(''), word.trim());
  }
});

test('the columns a learner should look at: accents, other letters, letters too many or missing; not ignored marks', () => {
  const kinds = ['same', 'accent', 'wrong', 'extra', 'missing', 'ignored'];
  assert.deepEqual(kinds.filter((kind) => columnDiffers({ kind })), ['accent', 'wrong', 'extra', 'missing']);
});
