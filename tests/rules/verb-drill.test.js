'use strict';
// The Verbs drill's items: which verb forms a deck's verbs give for the chosen tenses, their keys,
// and the shipped table beside the generated one.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadRules } = require('./load.js');

const { get } = loadRules('writing', 'verb-diagnosis', 'verb-drill');
const { chosenVerbTenses, verbDrillItems, mergeVerbTables, verbDrillItemKey } =
  get('({ chosenVerbTenses, verbDrillItems, mergeVerbTables, verbDrillItemKey })');
const plain = (value) => JSON.parse(JSON.stringify(value));

const SHIPPED_SER = {
  infinitiv: 'ser',
  present: { eu: 'sou', tu: 'és', ele_ela_voce: 'é', nos: 'somos', voces_eles_elas: 'são' },
  preterito: { eu: 'fui', tu: 'foste', ele_ela_voce: 'foi', nos: 'fomos', voces_eles_elas: 'foram' },
};
const GENERATED_SER = {
  infinitiv: 'ser',
  present: { eu: 'GERADO' },
  imperfeito: { eu: 'era', nos: 'éramos' },
  futuro: { eu: 'serei' },
};

test('the drilled tenses: those a setting names, in the drill\'s order; never none', () => {
  const cases = [
    [undefined, ['present', 'preterito']],
    [[], ['present', 'preterito']],
    ['present', ['present', 'preterito']],
    [['futuro', 'present'], ['present', 'futuro']],
    [['mais-que-perfeito', 'condicional', 'condicional'], ['condicional']],
    [['nothing known'], ['present', 'preterito']],
  ];
  for (const [stored, tenses] of cases) assert.deepEqual(plain(chosenVerbTenses(stored)), tenses, JSON.stringify(stored));
});

test('a shipped verb keeps its own tenses; the generator gives only the ones it lacks', () => {
  assert.deepEqual(plain(mergeVerbTables(SHIPPED_SER, GENERATED_SER)), {
    present: SHIPPED_SER.present, preterito: SHIPPED_SER.preterito, imperfeito: GENERATED_SER.imperfeito, futuro: GENERATED_SER.futuro,
  });
  assert.deepEqual(plain(mergeVerbTables(null, GENERATED_SER)), { present: { eu: 'GERADO' }, imperfeito: GENERATED_SER.imperfeito, futuro: GENERATED_SER.futuro });
  assert.deepEqual(plain(mergeVerbTables(SHIPPED_SER, null)), { present: SHIPPED_SER.present, preterito: SHIPPED_SER.preterito });
});

test('the items: one per verb, chosen tense and person with a form, keyed infinitive|person|tense', () => {
  const ser = mergeVerbTables(SHIPPED_SER, GENERATED_SER);
  const falar = { present: { eu: 'falo', nos: 'falamos', tu: '  ' }, preterito: { nos: 'falámos' }, imperfeito: 'not a table' };
  const verbs = [{ infinitive: 'falar', table: falar }, { infinitive: 'ser', table: ser }, { infinitive: 'falar', table: falar },
    { infinitive: '', table: falar }, { infinitive: 'ter', table: null }];
  const keys = (tenses) => Object.keys(verbDrillItems(verbs, tenses));
  assert.deepEqual(keys(['preterito', 'imperfeito']),
    ['falar|nos|preterito', 'ser|eu|preterito', 'ser|tu|preterito', 'ser|ele_ela_voce|preterito', 'ser|nos|preterito',
      'ser|voces_eles_elas|preterito', 'ser|eu|imperfeito', 'ser|nos|imperfeito']);
  assert.deepEqual(keys(['present']).slice(0, 3), ['falar|eu|present', 'falar|nos|present', 'ser|eu|present']);
  assert.deepEqual(keys(['condicional']), []);
  assert.deepEqual(plain(verbDrillItems(verbs, ['preterito'])['falar|nos|preterito']),
    { infinitive: 'falar', person: 'nos', tense: 'preterito', form: 'falámos' });
  assert.equal(verbDrillItemKey('pôr', 'eu', 'futuro'), 'pôr|eu|futuro');
});
