// What a wrong typed verb form was, when it was a form at all: another person or tense of the same
// verb in its table, or the Brazilian form of a European one. The tables carry no such distinction,
// so the Brazilian forms are a rule of our own: the first-conjugation preterite "nós" written without
// its accent (falamos for falámos), which in Brazil is both present and preterite.
// Provides: VERB_DRILL_TENSES, VERB_DRILL_PERSONS, diagnoseVerbForm. Uses: rules/writing.js (normalizeWritingAnswer).

// In the order a diagnosis looks for the form, and the keys of the tables (the shipped verb file's).
const VERB_DRILL_TENSES = ['present', 'preterito', 'imperfeito', 'futuro', 'condicional', 'conjuntivo_presente'];
const VERB_DRILL_PERSONS = ['eu', 'tu', 'ele_ela_voce', 'nos', 'voces_eles_elas'];

// The Brazilian spelling of a European form, or null where the two are written alike.
function _brazilianForm(tense, person, form) {
  if (tense === 'preterito' && person === 'nos' && /ámos$/.test(form)) return form.replace(/ámos$/, 'amos');
  return null;
}

// `table`: { <tense>: { <person>: form } }; `asked`: { tense, person }. Resolves null for a right
// answer or one that is no form of this verb; { brazilian: true } for the Brazilian form of the one
// asked; otherwise { tense, person } of the form typed (the asked person's other tenses first).
function diagnoseVerbForm(typed, table, asked) {
  const answer = normalizeWritingAnswer(typed);
  const formOf = (tense, person) => {
    const forms = table && typeof table[tense] === 'object' && table[tense] ? table[tense] : {};
    return typeof forms[person] === 'string' && forms[person] !== '' ? normalizeWritingAnswer(forms[person]) : null;
  };
  const expected = formOf(asked.tense, asked.person);
  if (answer === '' || expected === null || answer === expected) return null;
  if (_brazilianForm(asked.tense, asked.person, expected) === answer) return { brazilian: true };
  const places = [];
  for (const tense of VERB_DRILL_TENSES) places.push([tense, asked.person]);
  for (const tense of VERB_DRILL_TENSES) {
    for (const person of VERB_DRILL_PERSONS) if (person !== asked.person) places.push([tense, person]);
  }
  for (const [tense, person] of places) {
    if (formOf(tense, person) === answer) return { tense, person };
  }
  return null;
}
