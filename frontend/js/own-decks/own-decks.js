// The learner's own decks: an index (own_decks.json: { decks: [{ id }] }, in creation order) and one
// file per deck (deck-<name>.json) in the deck format, both in the data folder. Their ids start with
// "own:", which no catalogue deck may use (readers skip such catalogue entries), so an own deck can
// never take the place of a built-in deck or of the personal deck.
// Provides: OWN_DECK_PREFIX, OWN_PROMPT_LANGS, isOwnDeckId, ownDeckFileName, loadOwnDeckIds,
//   readOwnDeckFile, createOwnDeck, renameOwnDeck, saveOwnCard, addOwnCards, deleteOwnCard, restoreOwnCard,
//   deleteOwnDeck, restoreOwnDeck, applySyncedOwnDecks. Uses: storage.js (readStoreFile, changeStoreFile,
//   copyWordProgress), rules/table-import.js (trimField), rules/sync-merge.js (applySyncedCards),
//   sync/sync-store.js (syncOwnDeckChanged, syncOwnCardChanged).
// Every change here travels to the learner's other computers (when sync is on) as the fields it
// changed; what comes from them is stored by applySyncedOwnDecks and goes nowhere.

const OWN_DECK_PREFIX = 'own:';
const OWN_PROMPT_LANGS = ['de', 'en', 'fr', 'it'];
const OWN_TITLE_MAX = 120;
const OWN_TEXT_MAX = 500;

function isOwnDeckId(deckId) {
  return typeof deckId === 'string' && /^own:[a-z0-9]{4,32}$/.test(deckId);
}

function ownDeckFileName(deckId) {
  return `deck-${deckId.slice(OWN_DECK_PREFIX.length)}.json`;
}

function _newOwnDeckId() {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return OWN_DECK_PREFIX + Array.from(bytes, (b) => (b % 36).toString(36)).join('') + Date.now().toString(36).slice(-4);
}

// The ids in the index that name an own deck, each once, in index order.
async function loadOwnDeckIds() {
  const index = await readStoreFile(OWN_DECK_INDEX_FILE);
  const ids = index.decks.map((entry) => entry && entry.id).filter(isOwnDeckId);
  return ids.filter((id, i) => ids.indexOf(id) === i);
}

// The deck file of an own deck that the index lists; rejects for any other id, as a missing
// built-in deck file does.
async function readOwnDeckFile(deckId) {
  if (!isOwnDeckId(deckId) || !(await loadOwnDeckIds()).includes(deckId)) throw new Error(`deck ${deckId}: no such deck`);
  return readStoreFile(ownDeckFileName(deckId));
}

// Texts as the learner typed them, trimmed and in NFC as the spreadsheet import reads fields
// (rules/table-import.js, trimField), and no longer than `max`.
function _ownText(value, max = OWN_TEXT_MAX) {
  return trimField(value).slice(0, max);
}

// A card item from the prompts typed for it: the languages with text only; null when there is none.
function _ownCard(prompts) {
  const card = {};
  for (const lang of OWN_PROMPT_LANGS) {
    const text = _ownText(prompts && prompts[lang]);
    if (text !== '') card[lang] = text;
  }
  return Object.keys(card).length ? card : null;
}

// An imported recording's name in the data folder's media folder (see the host's own_media).
const OWN_MEDIA_NAME = /^[0-9a-f]{32}\.(mp3|ogg|oga|opus|wav|m4a|aac|flac|webm)$/;

function _withRecording(card, audio) {
  if (card && typeof audio === 'string' && OWN_MEDIA_NAME.test(audio)) card.audio = audio;
  return card;
}

function _ownTitles(title) {
  return Object.fromEntries(OWN_PROMPT_LANGS.map((lang) => [lang, title]));
}

function _syncDeck(deckId, fields) {
  if (typeof syncOwnDeckChanged === 'function') syncOwnDeckChanged(deckId, fields);
}

// `before` and `after`: the card as it was and is (null: none, or deleted).
function _syncCards(deckId, changes) {
  if (typeof syncOwnCardChanged === 'function') syncOwnCardChanged(deckId, changes);
}

// The deck file first, then the index: an index never names a file that is not there.
async function createOwnDeck(title) {
  const deckId = _newOwnDeckId();
  const name = _ownText(title, OWN_TITLE_MAX);
  await changeStoreFile(ownDeckFileName(deckId), () => ({ _metadata: { titles: _ownTitles(name), created: new Date().toISOString() }, items: {} }));
  await changeStoreFile(OWN_DECK_INDEX_FILE, (index) => ({ decks: index.decks.concat({ id: deckId }) }));
  _syncDeck(deckId, { title: name, deleted: false });
  return deckId;
}

// Resolves false for an empty name, which keeps the old one.
async function renameOwnDeck(deckId, title) {
  const name = _ownText(title, OWN_TITLE_MAX);
  if (name === '') return false;
  await changeStoreFile(ownDeckFileName(deckId), (deck) => {
    deck._metadata = Object.assign({}, deck._metadata, { titles: _ownTitles(name) });
    return deck;
  });
  _syncDeck(deckId, { title: name });
  return true;
}

// Adds a card, or changes the card `previousWord` in its place. Resolves { ok: true, word } or
// { ok: false, problem: 'no_word' | 'no_prompt' | 'duplicate' }. A changed word takes the progress of
// the old one along where it has none of its own.
async function saveOwnCard(deckId, { word, prompts, previousWord = null }) {
  const key = _ownText(word);
  if (key === '') return { ok: false, problem: 'no_word' };
  const card = _ownCard(prompts);
  if (!card) return { ok: false, problem: 'no_prompt' };
  let problem = null;
  let before = null;
  await changeStoreFile(ownDeckFileName(deckId), (deck) => {
    problem = null;
    before = null;
    const has = (w) => Object.prototype.hasOwnProperty.call(deck.items, w);
    if (key !== previousWord && has(key)) {
      problem = 'duplicate';
      return null;
    }
    if (previousWord !== null && has(previousWord)) {
      before = deck.items[previousWord];
      // An edit keeps the card's recording: it is mostly a typo mended, not another word.
      _withRecording(card, deck.items[previousWord].audio);
      // The card keeps its place in the deck's order, which the schedule uses to break ties.
      deck.items = Object.fromEntries(Object.entries(deck.items).map(([w, item]) => (w === previousWord ? [key, card] : [w, item])));
    } else {
      // Never set by name: a word such as "__proto__" would become the map's prototype.
      deck.items = Object.fromEntries([...Object.entries(deck.items), [key, card]]);
    }
    return deck;
  });
  if (problem) return { ok: false, problem: problem };
  if (previousWord !== null && previousWord !== key) {
    _syncCards(deckId, [{ word: previousWord, before: before, after: null }, { word: key, before: null, after: card }]);
    await copyWordProgress(previousWord, key);
  } else {
    _syncCards(deckId, [{ word: key, before: before, after: card }]);
  }
  return { ok: true, word: key };
}

// Many cards at once (an import), after the deck's own, in one write. A word the deck holds by the
// time of the write is left out, never merged. Resolves how many were added.
async function addOwnCards(deckId, cards) {
  let added = 0;
  let written = [];
  await changeStoreFile(ownDeckFileName(deckId), (deck) => {
    const words = new Set(Object.keys(deck.items));
    const fresh = [];
    for (const { word, prompts, audio } of cards) {
      const key = _ownText(word);
      const card = _withRecording(_ownCard(prompts), audio);
      if (key === '' || !card || words.has(key)) continue;
      words.add(key);
      fresh.push([key, card]);
    }
    added = fresh.length;
    if (!added) return null;
    // Made from entries, never set by name: a word such as "__proto__" is a card like any other.
    deck.items = Object.fromEntries([...Object.entries(deck.items), ...fresh]);
    written = fresh;
    return deck;
  });
  _syncCards(deckId, written.map(([word, card]) => ({ word: word, before: null, after: card })));
  return added;
}

async function deleteOwnCard(deckId, word) {
  let before = null;
  const wrote = await changeStoreFile(ownDeckFileName(deckId), (deck) => {
    if (!Object.prototype.hasOwnProperty.call(deck.items, word)) return null;
    before = deck.items[word];
    delete deck.items[word];
    return deck;
  });
  if (wrote) _syncCards(deckId, [{ word: word, before: before, after: null }]);
}

// Undo of deleteOwnCard: the card back at `index` in the deck's order, unless the word is there again.
async function restoreOwnCard(deckId, word, card, index) {
  const wrote = await changeStoreFile(ownDeckFileName(deckId), (deck) => {
    if (Object.prototype.hasOwnProperty.call(deck.items, word)) return null;
    const entries = Object.entries(deck.items);
    entries.splice(Math.max(0, Math.min(index, entries.length)), 0, [word, card]);
    deck.items = Object.fromEntries(entries);
    return deck;
  });
  if (wrote) _syncCards(deckId, [{ word: word, before: null, after: card }]);
}

// Takes the deck off the index; its file stays, so undo (restoreOwnDeck) puts it back as it was.
// Resolves the place it had.
async function deleteOwnDeck(deckId) {
  let position = -1;
  await changeStoreFile(OWN_DECK_INDEX_FILE, (index) => {
    position = index.decks.findIndex((entry) => entry && entry.id === deckId);
    if (position < 0) return null;
    return { decks: index.decks.filter((entry) => !(entry && entry.id === deckId)) };
  });
  if (position >= 0) _syncDeck(deckId, { deleted: true });
  return position;
}

async function restoreOwnDeck(deckId, position) {
  const wrote = await changeStoreFile(OWN_DECK_INDEX_FILE, (index) => {
    if (index.decks.some((entry) => entry && entry.id === deckId)) return null;
    const decks = index.decks.slice();
    decks.splice(Math.max(0, Math.min(position, decks.length)), 0, { id: deckId });
    return { decks: decks };
  });
  if (wrote) _syncDeck(deckId, { deleted: false });
}

// What a merge decided for own decks (rules/sync-merge.js, syncDecidedChanges): `decks` Map id →
// { title?, deleted? }, `cards` Map id → Map word → { field: value } | null. A deck file comes first, then the
// index, as when a deck is made here; a deleted deck leaves the index and keeps its file, as here.
async function applySyncedOwnDecks(decks, cards) {
  const ids = new Set([...decks.keys(), ...cards.keys()].filter(isOwnDeckId));
  for (const deckId of ids) {
    const fields = decks.get(deckId) || {};
    // Texts as this program stores them; a recording by a name it would give one, else left alone.
    const changed = new Map();
    for (const [word, fields] of cards.get(deckId) || []) {
      let clean = null;
      if (fields) {
        clean = {};
        for (const lang of OWN_PROMPT_LANGS) {
          if (lang in fields) clean[lang] = fields[lang] === null ? null : _ownText(fields[lang]) || null;
        }
        if (fields.audio === null || (typeof fields.audio === 'string' && OWN_MEDIA_NAME.test(fields.audio))) clean.audio = fields.audio;
      }
      changed.set(_ownText(word), clean);
    }
    changed.delete('');
    await changeStoreFile(ownDeckFileName(deckId), (deck) => {
      if (typeof fields.title === 'string' && _ownText(fields.title, OWN_TITLE_MAX) !== '') {
        deck._metadata = Object.assign({}, deck._metadata, { titles: _ownTitles(_ownText(fields.title, OWN_TITLE_MAX)) });
      }
      deck.items = applySyncedCards(deck.items, changed);
      return deck;
    });
    if (typeof fields.deleted !== 'boolean') continue;
    await changeStoreFile(OWN_DECK_INDEX_FILE, (index) => {
      const listed = index.decks.some((entry) => entry && entry.id === deckId);
      if (listed !== fields.deleted) return null;
      return { decks: fields.deleted ? index.decks.filter((entry) => !(entry && entry.id === deckId)) : index.decks.concat({ id: deckId }) };
    });
  }
}
