'use strict';
// The writing check: composition, case, the 18 ignored marks and the outer blanks do not count;
// accents and inner blanks do.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadRules } = require('./load.js');

const { get } = loadRules('writing');
const isRightWriting = get('isRightWriting');

test('what of a typed answer counts', () => {
  const cases = [
    // [typed, word key, right]
    ['OLÁ', 'Olá', true],
    ['Ola', 'Olá', false],
    ['Ola\u0301', 'Olá', true], // a separate combining accent composes
    ['de onde és', 'De onde és?', true],
    ['De onde és ?', 'De onde és?', true],
    ['vou pedir o pequenoalmoço no quarto', 'Vou pedir o pequeno-almoço no quarto.', true],
    ['vou pedir o pequeno almoço no quarto', 'Vou pedir o pequeno-almoço no quarto.', false],
    ['vou  pedir o pequeno-almoço no quarto', 'Vou pedir o pequeno-almoço no quarto.', false],
    ['  «tudo bem»!?  ', 'Tudo bem?', true],
    ['(a)[b]{c}"d\'e;f:g,h_i', 'abcdefghi', true],
    ['', 'Olá', false],
    ['', '?!', true], // a key of marks only matches an empty answer
  ];
  for (const [typed, word, right] of cases) assert.equal(isRightWriting(typed, word), right, `${typed} for ${word}`);
});
