// The Verbs drill: the verbs of a deck's cards (the shipped verbs' tables, and for every other verb
// the host's generator), one prompt per verb, person and tense ("falar — nós — pretérito perfeito"),
// the form typed and scored like the writing mode, by the writing view itself. Its route is
// `verbs?deck=…` (with `limit` once a count is chosen); it lives only where the host conjugates, and
// its link beside the mode choice and its setting of the drilled tenses appear only there.
// Provides: verbDrillAvailable, offerVerbDrillLink, isVerbDrillRoute, openVerbDrill, showVerbDrill, loadVerbDrillDeck,
//   verbDrillPromptText, verbDrillDiagnosisHtml, verbTensesSettingHtml, fillVerbTenses, chooseVerbTense.
// Uses: fs.js (getRuntime), decks.js (loadDeck, applyProgress), storage.js (loadAllWordProgress),
//   rules/verb-drill.js, rules/verb-diagnosis.js, trainer/verbs.js (loadVerbs, verbPieces, verbKey,
//   verbData, verbLookup, VERB_PERSONS), conjugation/own-verbs.js (analyseOwnCardWords, ownVerbInfinitive,
//   generatedVerbTable), trainer/session.js, trainer/setup-view.js (showCardCountScreen),
//   settings.js (loadSettings, saveSettings, _settingsRow), i18n.js, router.js (escapeHtml, escapeAttr).

let _verbDrillAvailable = null;

// Whether this host conjugates: the desktop with the morphology packages. Asked once per page (an
// empty question is the cheapest the host answers).
function verbDrillAvailable() {
  if (getRuntime() !== 'desktop') return Promise.resolve(false);
  if (!_verbDrillAvailable) {
    _verbDrillAvailable = Promise.resolve()
      .then(() => __HOST_BRIDGE__.invoke('morphology_analyse', { words: [] }))
      .then(() => true, () => false);
  }
  return _verbDrillAvailable;
}

// The link beside the mode choice of `deckId`, added once the host has said it conjugates, if that
// mode choice is still on screen.
async function offerVerbDrillLink(container, deckId) {
  if (!(await verbDrillAvailable())) return;
  const box = container.querySelector('.setup-box[data-setup="mode"]');
  if (!box || box.dataset.deck !== deckId || box.querySelector('.verb-drill-link')) return;
  box.insertAdjacentHTML('beforeend',
    `<button class="verb-drill-link" data-deck="${escapeAttr(deckId)}" onclick="openVerbDrill(this.dataset.deck)">` +
    `${escapeHtml(__('page.trainer.verbs_link'))}</button>`);
}

function isVerbDrillRoute() {
  return /^#verbs(\?|$)/.test(window.location.hash);
}

function openVerbDrill(deckId) {
  navigate(`verbs?deck=${encodeURIComponent(deckId)}`);
}

function _chosenTenses() {
  return chosenVerbTenses(loadSettings().verbTenses);
}

// The deck's verbs in the order its cards name them, each once: a shipped verb form is its shipped
// verb, any other word the verb the host's analyser takes it for.
async function _deckVerbs(items) {
  const words = Object.keys(items);
  await loadVerbs();
  await analyseOwnCardWords(words);
  const infinitives = [];
  for (const text of words) {
    for (const piece of verbPieces(text)) {
      const key = verbKey(piece.replace(/[.,!?;:]/g, ''));
      if (key === '') continue;
      const shipped = verbLookup && verbLookup.get(key);
      const infinitive = shipped ? verbData[shipped[0]].infinitiv : ownVerbInfinitive(key);
      if (infinitive && !infinitives.includes(infinitive)) infinitives.push(infinitive);
    }
  }
  return infinitives;
}

// Every verb's whole table, by infinitive, once loaded: the shipped tenses as shipped, the others the
// generator's. Whole, so that a miss can be told as any tense, drilled or not.
const _verbDrillTables = new Map();

async function _drillTable(infinitive) {
  if (!_verbDrillTables.has(infinitive)) {
    const shipped = Array.isArray(verbData) ? verbData.find((verb) => verb && verb.infinitiv === infinitive) : null;
    const generated = await generatedVerbTable(infinitive);
    // A table the generator could not give now is asked for again next time.
    if (!generated && !shipped) return {};
    _verbDrillTables.set(infinitive, mergeVerbTables(shipped, generated));
  }
  return _verbDrillTables.get(infinitive);
}

// The drill of a deck as the trainer loads a deck: { items (the drilled forms with their progress),
// title, metadata }.
async function loadVerbDrillDeck(deckId) {
  const deck = await loadDeck(deckId);
  const tenses = _chosenTenses();
  const verbs = [];
  for (const infinitive of await _deckVerbs(deck.items)) verbs.push({ infinitive: infinitive, table: await _drillTable(infinitive) });
  const items = applyProgress(verbDrillItems(verbs, tenses), await loadAllWordProgress('verbs'));
  return { items: items, title: deck.title, metadata: Object.assign({ titles: {} }, deck.meta) };
}

// The route: the count choice, or the session of the chosen count. A host that does not conjugate
// has no drill, and the learner is taken to the deck's mode choice.
function showVerbDrill() {
  showTrainerRoute('showVerbDrill', async (container, view, { deckId, limit, ahead }) => {
    if (!(await verbDrillAvailable())) {
      if (isTrainerViewCurrent(view)) navigate(`trainer?deck=${encodeURIComponent(deckId)}`);
      return;
    }
    const drill = await loadVerbDrillDeck(deckId);
    if (!isTrainerViewCurrent(view)) return;
    const count = Object.keys(drill.items).length;
    if (count === 0) _showNoVerbs(container, deckId, drill.title);
    else if (limit === 0) showCardCountScreen(deckId, 'verbs', drill.title, count);
    else await startTraining(container, deckId, drill, limit, 'verbs', { ahead: ahead });
  });
}

function _showNoVerbs(container, deckId, title) {
  const label = escapeAttr(__('page.trainer.back_to_modes'));
  container.innerHTML =
    '<div class="setup-box" data-setup="no-verbs">' +
    `<div class="setup-header"><button class="back-btn" aria-label="${label}" title="${label}" data-deck="${escapeAttr(deckId)}"` +
    ` onclick="navigate('trainer?deck=' + encodeURIComponent(this.dataset.deck))">\u2039</button>` +
    `<h2 tabindex="-1" aria-level="1">${escapeHtml(title)}</h2></div>` +
    `<p>${escapeHtml(__('page.verbs.title'))}</p>` +
    `<p>${escapeHtml(__('page.verbs.none'))}</p>` +
    '</div>';
  focusIfLost(container.querySelector('h2'));
}

// "falar — nós — pretérito perfeito": Portuguese in every interface language, like the verb pop-up.
function verbDrillPromptText(item) {
  if (!item || typeof item !== 'object') return '';
  const person = VERB_PERSONS.find(([key]) => key === item.person);
  return `${item.infinitive} \u2014 ${person ? person[1] : item.person} \u2014 ${VERB_TENSE_NAMES_PT[item.tense] || item.tense}`;
}

// After a miss: which other form of the verb was typed, or that it was the Brazilian spelling (with
// the rule that tells the two apart); nothing for a text that is no form of the verb.
function verbDrillDiagnosisHtml(typed, state, word) {
  const item = state.items[word];
  const table = item ? _verbDrillTables.get(item.infinitive) : null;
  if (!table) return '';
  const found = diagnoseVerbForm(typed, table, { tense: item.tense, person: item.person });
  if (!found) return '';
  const text = found.brazilian
    ? __format('page.verbs.brazilian', { form: item.form })
    : __format('page.verbs.diagnosis', {
      tense: __(`page.verbs.tense.${found.tense}`),
      person: (VERB_PERSONS.find(([key]) => key === found.person) || [found.person, found.person])[1],
    });
  return `<div class="verb-diagnosis">${escapeHtml(text)}</div>`;
}

// ---- The setting: which tenses are drilled ----

// The row, filled by fillVerbTenses once the host has said it conjugates; nothing elsewhere.
function verbTensesSettingHtml() {
  if (getRuntime() !== 'desktop') return '';
  return '<div id="verb-tenses-setting" hidden></div>';
}

async function fillVerbTenses() {
  const holder = document.getElementById('verb-tenses-setting');
  if (!holder || !(await verbDrillAvailable()) || !holder.isConnected) return;
  const chosen = _chosenTenses();
  const boxes = VERB_DRILL_TENSES.map((tense) =>
    '<label class="verb-tense-choice" lang="pt">' +
    `<input type="checkbox" data-tense="${tense}"${chosen.includes(tense) ? ' checked' : ''} onchange="chooseVerbTense(this)">` +
    ` ${escapeHtml(VERB_TENSE_NAMES_PT[tense])} <span lang="${escapeAttr(getLang())}">(${escapeHtml(__(`page.verbs.tense.${tense}`))})</span></label>`).join('');
  holder.outerHTML = _settingsRow(__('page.settings.verb_tenses'), __('page.settings.verb_tenses_desc'),
    `<div class="verb-tenses" role="group" aria-label="${escapeAttr(__('page.settings.verb_tenses'))}">${boxes}</div>`);
}

// The last tense left cannot be taken off: a drill without tenses would ask nothing.
function chooseVerbTense(box) {
  const boxes = [...document.querySelectorAll('.verb-tenses input[data-tense]')];
  const chosen = boxes.filter((b) => b.checked).map((b) => b.dataset.tense);
  if (chosen.length === 0) {
    box.checked = true;
    return;
  }
  const settings = loadSettings();
  settings.verbTenses = chosen;
  saveSettings(settings);
}
