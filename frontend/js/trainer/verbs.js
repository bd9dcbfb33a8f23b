// Irregular verbs on the turned flashcard: the look-up of their forms, the marks in a card's text, and
// the conjugation pop-up. Own cards are also marked where the host's analyser found a verb
// (conjugation/own-verbs.js); a verb the shipped file has keeps its shipped table.
// Provides: loadVerbs, highlightVerbs, showVerbPopup, showVerbTable, closeVerbPopup, verbData, verbLookup,
//   verbPieces, verbKey. Uses: i18n.js, router.js (escapeHtml, escapeAttr, restoreFocus),
//   conjugation/own-verbs.js (ownVerbInfinitive).

// Fixed labels and captions: Portuguese in every UI language.
const VERB_PERSONS = [
  ['eu', 'eu'],
  ['tu', 'tu'],
  ['ele_ela_voce', 'ele/ela/você'],
  ['nos', 'nós'],
  ['voces_eles_elas', 'vocês/eles/elas'],
];
const VERB_TENSES = [
  ['present', 'Presente'],
  ['preterito', 'Pretérito Perfeito'],
];
// Marks are cut before these; they are not part of a form.
const VERB_PUNCTUATION = '.,!?;:';

// verbData: the verbs in file order; verbLookup: Map of lower-cased NFC form → verb indices, ascending.
// Built once per page; a failed load leaves both empty for the rest of the run.
let verbData = null;
let verbLookup = null;
let _verbsLoading = null;

function verbKey(text) {
  return text.toLowerCase().normalize('NFC');
}

function loadVerbs() {
  if (verbLookup) return Promise.resolve();
  if (!_verbsLoading) {
    _verbsLoading = _readVerbs()
      .then(({ verbs, lookup }) => {
        verbData = verbs;
        verbLookup = lookup;
      })
      .catch(() => {
        verbData = [];
        verbLookup = new Map();
      });
  }
  return _verbsLoading;
}

async function _readVerbs() {
  const verbs = (await (await fetch('data/verbs.json')).json()).irregular_verbs;
  if (!Array.isArray(verbs)) throw new Error('verbs.json: no irregular_verbs');
  const lookup = new Map();
  verbs.forEach((verb, index) => {
    if (!verb || typeof verb.infinitiv !== 'string' || verb.infinitiv === '') throw new Error(`verb ${index}: no infinitive`);
    const forms = [verb.infinitiv];
    for (const [tense] of VERB_TENSES) {
      if (verb[tense] && typeof verb[tense] === 'object') forms.push(...Object.values(verb[tense]));
    }
    for (const form of forms) {
      if (typeof form !== 'string') continue;
      const key = verbKey(form);
      if (!lookup.has(key)) lookup.set(key, []);
      lookup.get(key).push(index);
    }
  });
  return { verbs, lookup };
}

// White-space runs are pieces of their own, and each of the six punctuation marks starts a new piece;
// hyphens, quotes and brackets stay inside, so "amo-te" or "(sou)" is never marked.
function verbPieces(text) {
  const pieces = [];
  let piece = '';
  let pieceIsSpace = false;
  for (const ch of text) {
    const isSpace = /\s/.test(ch);
    if (piece !== '' && (isSpace !== pieceIsSpace || VERB_PUNCTUATION.includes(ch))) {
      pieces.push(piece);
      piece = '';
    }
    piece += ch;
    pieceIsSpace = isSpace;
  }
  if (piece !== '') pieces.push(piece);
  return pieces;
}

// `ownCard`: the text is an own card's, whose words the host's analyser may have found verbs in.
function highlightVerbs(text, ownCard = false) {
  const source = String(text);
  const shipped = Boolean(verbLookup && verbLookup.size > 0);
  if (!shipped && !ownCard) return escapeHtml(source);
  return verbPieces(source)
    .map((piece) => {
      const key = verbKey(piece.replace(/[.,!?;:]/g, ''));
      if (key === '') return escapeHtml(piece);
      const indices = shipped ? verbLookup.get(key) : undefined;
      if (indices) return _shippedVerbMark(piece, indices[0]);
      const infinitive = ownCard ? ownVerbInfinitive(key) : null;
      if (!infinitive) return escapeHtml(piece);
      const vi = Array.isArray(verbData) ? verbData.findIndex((verb) => verb && verb.infinitiv === infinitive) : -1;
      if (vi >= 0) return _shippedVerbMark(piece, vi);
      return `<span class="verb-highlight" role="button" tabindex="0" data-infinitive="${escapeAttr(infinitive)}" onclick="showOwnVerbPopup(this.dataset.infinitive, event)">` +
        `${escapeHtml(piece)}</span>`;
    })
    .join('');
}

function _shippedVerbMark(piece, vi) {
  return `<span class="verb-highlight" role="button" tabindex="0" data-verb-idx="${vi}" onclick="showVerbPopup(Number(this.dataset.verbIdx), event)">` +
    `${escapeHtml(piece)}</span>`;
}

function _verbText(value) {
  return typeof value === 'string' && value !== '' ? value : null;
}

function showVerbPopup(vi, event) {
  if (event && typeof event.stopPropagation === 'function') event.stopPropagation();
  const verb = Array.isArray(verbData) ? verbData[vi] : null;
  if (!verb) return;
  showVerbTable(verb, document.activeElement);
}

// The pop-up of `verb` in the shipped file's shape (a table the host generated has no translations);
// `returnTo` gets the keyboard back when it closes.
function showVerbTable(verb, returnTo) {
  const translations = verb.translations && typeof verb.translations === 'object' ? verb.translations : {};
  const translation = _verbText(translations[getLang()]) || _verbText(translations.en) || '';
  const tables = VERB_TENSES.filter(([tense]) => verb[tense] && typeof verb[tense] === 'object')
    .map(([tense, caption]) => {
      const rows = VERB_PERSONS.filter(([person]) => _verbText(verb[tense][person]) !== null)
        .map(([person, label]) =>
          `<tr><td class="vp-person">${label}</td><td class="vp-form">${escapeHtml(verb[tense][person])}</td></tr>`)
        .join('');
      return `<table class="vp-table"><caption>${caption}</caption><tbody>${rows}</tbody></table>`;
    })
    .join('');
  const focusBack = document.querySelector('.verb-popup-overlay') ? _verbPopupReturnFocus : returnTo;
  closeVerbPopup();
  _verbPopupReturnFocus = focusBack;
  const overlay = document.createElement('div');
  overlay.className = 'verb-popup-overlay';
  overlay.addEventListener('click', closeVerbPopup);
  overlay.innerHTML =
    '<div class="verb-popup" role="dialog" aria-modal="true" aria-labelledby="vp-header" onclick="event.stopPropagation()">' +
    '<div id="vp-header" class="vp-header" lang="pt">' +
    `<span class="vp-infin">${escapeHtml(verb.infinitiv)}</span> <span class="vp-trans">${escapeHtml(translation)}</span>` +
    '</div>' +
    tables +
    // Last in the markup, so Tab reaches it after the tables; the style sheet puts it top right.
    `<button class="vp-close" aria-label="${escapeAttr(__('common.close'))}" onclick="closeVerbPopup(event)">\u00D7</button>` +
    '</div>';
  document.body.appendChild(overlay);
  document.addEventListener('keydown', _onVerbPopupKey);
  overlay.querySelector('.vp-close').focus();
}

// Where the keyboard was when the pop-up opened (the marked verb).
let _verbPopupReturnFocus = null;

function _onVerbPopupKey(event) {
  if (event.key === 'Escape') closeVerbPopup();
}

function closeVerbPopup(event) {
  const open = document.querySelectorAll('.verb-popup-overlay');
  open.forEach((el) => el.remove());
  document.removeEventListener('keydown', _onVerbPopupKey);
  if (open.length) restoreFocus(_verbPopupReturnFocus);
  _verbPopupReturnFocus = null;
}
