// The Verbs drill as plain data: which tenses are drilled, the drill's items for a deck's verbs (one
// per verb, tense and person that has a form), and their keys in the progress document.
// Provides: VERB_DRILL_DEFAULT_TENSES, VERB_TENSE_NAMES_PT, chosenVerbTenses, verbDrillItemKey,
//   mergeVerbTables, verbDrillItems. Uses: verb-diagnosis.js (VERB_DRILL_TENSES, VERB_DRILL_PERSONS).
// Pure rules: no page; runs under Node.

const VERB_DRILL_DEFAULT_TENSES = ['present', 'preterito'];

// The prompt names each tense in Portuguese, whatever the interface language.
const VERB_TENSE_NAMES_PT = {
  present: 'presente',
  preterito: 'pretérito perfeito',
  imperfeito: 'pretérito imperfeito',
  futuro: 'futuro',
  condicional: 'condicional',
  conjuntivo_presente: 'presente do conjuntivo',
};

// The tenses a stored setting names, in the drill's order; a setting that names none of them (or is
// no list at all) gives the default, so the drill never has nothing to ask.
function chosenVerbTenses(stored) {
  const named = Array.isArray(stored) ? VERB_DRILL_TENSES.filter((tense) => stored.includes(tense)) : [];
  return named.length ? named : VERB_DRILL_DEFAULT_TENSES.slice();
}

// `<infinitive>|<person>|<tense>`: neither a person nor a tense key holds the bar, and an infinitive
// is letters and hyphens.
function verbDrillItemKey(infinitive, person, tense) {
  return `${infinitive}|${person}|${tense}`;
}

function _isTable(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// A shipped verb's own tenses, and the generator's for the tenses the shipped table lacks.
function mergeVerbTables(shipped, generated) {
  const table = {};
  for (const tense of VERB_DRILL_TENSES) {
    const source = shipped && _isTable(shipped[tense]) ? shipped : generated;
    if (source && _isTable(source[tense])) table[tense] = Object.assign({}, source[tense]);
  }
  return table;
}

// `verbs`: [{ infinitive, table }] in the deck's order; `tenses`: the drilled ones. The items by key,
// verb by verb, then tense, then person: { infinitive, person, tense, form }. A person the table has
// no form for is not asked, and a verb that comes twice is asked once.
function verbDrillItems(verbs, tenses) {
  const items = {};
  for (const { infinitive, table } of verbs) {
    if (typeof infinitive !== 'string' || infinitive === '' || !_isTable(table)) continue;
    for (const tense of VERB_DRILL_TENSES) {
      if (!tenses.includes(tense) || !_isTable(table[tense])) continue;
      for (const person of VERB_DRILL_PERSONS) {
        const form = table[tense][person];
        const key = verbDrillItemKey(infinitive, person, tense);
        if (typeof form !== 'string' || form.trim() === '' || Object.prototype.hasOwnProperty.call(items, key)) continue;
        items[key] = { infinitive: infinitive, person: person, tense: tense, form: form };
      }
    }
  }
  return items;
}
