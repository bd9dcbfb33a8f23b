'use strict';
// Which form a wrong verb answer was: another tense or person of the same verb, or the Brazilian
// spelling of the European form, on a hand-made table.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadRules } = require('./load.js');

const { get } = loadRules('writing', 'verb-diagnosis');
const diagnoseVerbForm = get('diagnoseVerbForm');

const FALAR = {
  present: { eu: 'falo', tu: 'falas', ele_ela_voce: 'fala', nos: 'falamos', voces_eles_elas: 'falam' },
  preterito: { eu: 'falei', tu: 'falaste', ele_ela_voce: 'falou', nos: 'falámos', voces_eles_elas: 'falaram' },
  imperfeito: { eu: 'falava', nos: 'falávamos' },
  conjuntivo_presente: { eu: 'fale', ele_ela_voce: 'fale' },
};
const SER = {
  present: { eu: 'sou', nos: 'somos' },
  preterito: { eu: 'fui', ele_ela_voce: 'foi', nos: 'fomos' },
};

test('a wrong answer that is another form of the verb says which', () => {
  const cases = [
    // [typed, table, asked tense, asked person, diagnosis]
    ['falámos', FALAR, 'preterito', 'nos', null],
    ['Falámos!', FALAR, 'preterito', 'nos', null], // the writing check's normalisation
    ['falamos', FALAR, 'preterito', 'nos', { brazilian: true }],
    ['falámos', FALAR, 'present', 'nos', { tense: 'preterito', person: 'nos' }],
    ['falo', FALAR, 'preterito', 'eu', { tense: 'present', person: 'eu' }],
    ['falava', FALAR, 'present', 'eu', { tense: 'imperfeito', person: 'eu' }],
    ['falas', FALAR, 'present', 'eu', { tense: 'present', person: 'tu' }],
    // fale is two persons of the subjunctive: the asked person's comes first
    ['fale', FALAR, 'present', 'ele_ela_voce', { tense: 'conjuntivo_presente', person: 'ele_ela_voce' }],
    ['falavamos', FALAR, 'imperfeito', 'nos', null], // accents count: no form of the verb
    ['fomos', SER, 'present', 'nos', { tense: 'preterito', person: 'nos' }],
    ['foi', SER, 'preterito', 'eu', { tense: 'preterito', person: 'ele_ela_voce' }],
    ['comemos', FALAR, 'present', 'nos', null],
    ['', FALAR, 'present', 'nos', null],
    ['falo', FALAR, 'futuro', 'eu', null], // a form the table lacks is not asked about
  ];
  for (const [typed, table, tense, person, diagnosis] of cases) {
    // Copied into this realm: the rules' objects have the script context's prototypes.
    const found = diagnoseVerbForm(typed, table, { tense, person });
    assert.deepEqual(found && { ...found }, diagnosis, `${typed} for ${tense} ${person}`);
  }
});
