// Verbs in the learner's own cards, found and conjugated by the desktop host's morphology tools: the
// words of own cards are analysed when their deck loads (kept by word for the page's life), and a
// marked verb's table is generated when its pop-up opens. The Verbs drill asks the same of any deck's
// words, shipped ones too (only own cards are ever marked). The plain browser, or a host without the
// tools, marks nothing here.
// Provides: analyseOwnCardWords, ownVerbsAnalysed, ownVerbInfinitive, generatedVerbTable, showOwnVerbPopup.
// Uses: fs.js (getRuntime), trainer/verbs.js (loadVerbs, verbPieces, verbKey, verbLookup, showVerbTable).

// The analyser's verdict by word (lower case, NFC): the infinitive it is taken for, or null.
const _ownVerbInfinitives = new Map();
// Tables by infinitive: a promise of the table, or of null for none.
const _ownVerbTables = new Map();
let _ownVerbAnalysis = Promise.resolve();
// The host takes only words of letters and single hyphens; anything else is no verb and never sent.
const OWN_VERB_WORD = /^\p{L}+(-\p{L}+)*$/u;
const OWN_VERB_BATCH = 200;

// The words of `texts` worth asking about: not yet known and not a shipped verb form.
function _ownWordsToAnalyse(texts) {
  const words = new Set();
  for (const text of texts) {
    for (const piece of verbPieces(String(text))) {
      const key = verbKey(piece.replace(/[.,!?;:]/g, ''));
      if (!OWN_VERB_WORD.test(key) || key.length > 64 || _ownVerbInfinitives.has(key)) continue;
      if (verbLookup && verbLookup.has(key)) continue;
      words.add(key);
    }
  }
  return [...words];
}

// Starts the analysis of the cards' texts; ownVerbsAnalysed resolves when it (and any started
// before) is done. A refusal (no tools) leaves the words unmarked.
function analyseOwnCardWords(texts) {
  if (getRuntime() !== 'desktop' || texts.length === 0) return _ownVerbAnalysis;
  // After the shipped forms are known (they are never asked about) and after any analysis before.
  _ownVerbAnalysis = _ownVerbAnalysis.then(loadVerbs).then(async () => {
    const words = _ownWordsToAnalyse(texts);
    for (let i = 0; i < words.length; i += OWN_VERB_BATCH) {
      const batch = words.slice(i, i + OWN_VERB_BATCH);
      let answer = null;
      try {
        answer = await __HOST_BRIDGE__.invoke('morphology_analyse', { words: batch });
      } catch (e) {
        return;
      }
      const found = answer && answer.words && typeof answer.words === 'object' ? answer.words : {};
      for (const word of batch) {
        const entry = Object.prototype.hasOwnProperty.call(found, word) ? found[word] : null;
        const infinitive = entry && typeof entry.infinitive === 'string' && entry.infinitive !== '' ? entry.infinitive : null;
        _ownVerbInfinitives.set(word, infinitive);
      }
    }
  }).catch(() => {});
  return _ownVerbAnalysis;
}

function ownVerbsAnalysed() {
  return _ownVerbAnalysis;
}

// The infinitive an analysed word of an own card is taken for; null for no verb or not analysed.
function ownVerbInfinitive(key) {
  return _ownVerbInfinitives.get(key) || null;
}

// The generator's table of `infinitive` (every tense it has), asked once per page: a promise of the
// table, or of null for none.
function generatedVerbTable(infinitive) {
  if (!_ownVerbTables.has(infinitive)) {
    _ownVerbTables.set(infinitive, Promise.resolve()
      .then(() => __HOST_BRIDGE__.invoke('morphology_conjugate', { infinitive }))
      .then((table) => (table && typeof table === 'object' && typeof table.infinitiv === 'string' ? table : null))
      .catch(() => {
        // Asked again next time: the generator may have been restarting.
        _ownVerbTables.delete(infinitive);
        return null;
      }));
  }
  return _ownVerbTables.get(infinitive);
}

// The pop-up of a verb that no shipped table has; a table the host cannot give opens nothing.
async function showOwnVerbPopup(infinitive, event) {
  if (event && typeof event.stopPropagation === 'function') event.stopPropagation();
  const returnTo = document.activeElement;
  const table = await generatedVerbTable(String(infinitive));
  if (!table || (returnTo && !returnTo.isConnected)) return;
  showVerbTable(table, returnTo);
}
