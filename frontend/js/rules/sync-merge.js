// Sync through a folder, the merge: what the events of every device (this one's included) make of the
// learner's data. Progress is never copied from another device; each word's entry is recomputed by
// replaying its reviews in clock order from its latest baseline, so two devices that hold the same
// events hold the same entries, whatever order the files arrived in. The other kinds of event (the
// personal list, own decks, the deck order, settings) are last-writer-wins per field.
// Provides: syncEventOrder, syncEventKey, replayWordEvents, syncProgressEntries, streakAfterSync,
//   lastWriterWins, SYNCED_SETTINGS, SYNCED_CARD_FIELDS, syncDecidedChanges, applySyncedCards.
// Uses: schedule.js (storedLevel, levelAfter, dueAfter, secondsOf), session.js (dueOf), adaptive.js
//   (answerAdaptive, usableParameters, MEMORY_FIELDS, RETENTION_DEFAULT).
// Pure rules: events as the host hands them over, { id, dev, seq, clock: [ms, counter], type, key, body },
// are hostile input: one that does not have the shape of its type is left out, never an error.

// The training modes with progress of their own (the Verbs drill's entries are verb forms).
const _SYNC_MODES = ['flash', 'write', 'verbs'];

// The clock order of two events: hybrid logical clock time, then device id, then sequence number. Two
// distinct events never compare equal, so sorting by it gives one order on every device.
function syncEventOrder(a, b) {
  return a.clock[0] - b.clock[0] || a.clock[1] - b.clock[1] || (a.dev < b.dev ? -1 : a.dev > b.dev ? 1 : 0) || a.seq - b.seq;
}

function _isText(value, longest = 500) {
  return typeof value === 'string' && value !== '' && value.length <= longest;
}

function _isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function _isMode(value) {
  return _SYNC_MODES.includes(value);
}

function _isWellFormed(event) {
  return _isObject(event) && _isText(event.dev, 64) && Number.isSafeInteger(event.seq) && event.seq > 0 &&
    Array.isArray(event.clock) && event.clock.length === 2 && event.clock.every(Number.isSafeInteger) &&
    typeof event.type === 'string' && _isObject(event.body);
}

// The key an event files under, from its type and body: what it changes. Events of one key are merged
// together; null for an event of no known type or the wrong shape. The host files each event under the
// key its writer gave; one whose key is not this is left out.
function syncEventKey(event) {
  if (!_isWellFormed(event)) return null;
  const body = event.body;
  switch (event.type) {
    case 'review':
      return _isText(body.word) && _isMode(body.mode) && Number.isFinite(body.at) && typeof body.correct === 'boolean'
        ? JSON.stringify(['p', body.mode, body.word]) : null;
    case 'undo':
      return _isText(body.word) && _isMode(body.mode) && _isText(body.review, 100) && typeof body.undone === 'boolean'
        ? JSON.stringify(['p', body.mode, body.word]) : null;
    case 'baseline':
      return _isText(body.word) && _isMode(body.mode) && (body.entry === null || _isObject(body.entry))
        ? JSON.stringify(['p', body.mode, body.word]) : null;
    case 'reset':
      return JSON.stringify(['reset']);
    case 'list':
      return _isText(body.word) && typeof body.listed === 'boolean' ? JSON.stringify(['l', body.word]) : null;
    // A deck's fields, and a card's, file under one key each, so that a merge sees them together: a
    // card deleted on one computer and edited on another is decided as one.
    case 'deck':
      return _isText(body.deck, 64) && _isText(body.field, 32) && 'value' in body ? JSON.stringify(['d', body.deck]) : null;
    case 'card':
      return _isText(body.deck, 64) && _isText(body.word) && _isText(body.field, 32) && 'value' in body
        ? JSON.stringify(['c', body.deck, body.word]) : null;
    case 'order':
      return _isObject(body.order) ? JSON.stringify(['o']) : null;
    case 'settings':
      return _isText(body.name, 32) && 'value' in body ? JSON.stringify(['s', body.name]) : null;
    case 'device':
      return _isText(body.name, 200) ? JSON.stringify(['n', event.dev]) : null;
    default:
      return null;
  }
}

// The events of one key that count: well-formed, filed under their own key, after the newest reset,
// each id once (a line read twice is the same event), in clock order.
function _countedEvents(events, reset) {
  const byId = new Map();
  for (const event of events) {
    const key = syncEventKey(event);
    if (key === null || event.key !== key) continue;
    if (reset && syncEventOrder(event, reset) <= 0) continue;
    byId.set(`${event.dev}-${event.seq}`, event);
  }
  return Array.from(byId.values()).sort(syncEventOrder);
}

const _ENTRY_NUMBERS = ['lvl', 'next', 'stability', 'difficulty', 'state', 'step', 'reps', 'lapses', 'adaptiveNext'];

// A baseline's entry as this program writes entries: its known fields, finite numbers (lastReview may
// be null), in the order they came.
function _cleanEntry(entry) {
  const clean = {};
  for (const [field, value] of Object.entries(entry)) {
    if (_ENTRY_NUMBERS.includes(field) ? Number.isFinite(value) : field === 'lastReview' && (value === null || Number.isFinite(value))) {
      clean[field] = value;
    }
  }
  return clean;
}

// One review played onto `entry`, as the trainer scored it: through the adaptive schedule when the
// review carries the schedule's memory (with the retention and fitted parameters it was scored with;
// a set the model cannot take means the defaults), else up or down the ladder. Due times come from the review's
// own time; the model is never asked to go back before the card's last review (the order of two
// devices' answers is the clocks', which may disagree with their wall clocks).
function _playReview(entry, review) {
  const atSeconds = secondsOf(review.at);
  if (_isObject(review.memory)) {
    const retention = Number.isFinite(review.retention) ? review.retention : RETENTION_DEFAULT;
    const last = Number.isFinite(entry.lastReview) && memoryCard(entry) ? entry.lastReview : -Infinity;
    try {
      // On the learner's day as it was where the answer was given, as the trainer scored it.
      return Object.assign({}, entry, answerAdaptive(entry, review.correct, Math.max(atSeconds, last), retention, review.utcOffsetMin, usableParameters(review.parameters)));
    } catch (e) {
      // A memory the model cannot go on from: what the answering device stored is the best there is.
      const recorded = {};
      for (const field of MEMORY_FIELDS) if (field in review.memory) recorded[field] = review.memory[field];
      return Object.assign({}, entry, { lvl: Number(review.levelAfter) || 0, next: Number(review.dueAfter) || 0 }, _cleanEntry(recorded));
    }
  }
  const lvl = levelAfter(storedLevel(entry), review.correct);
  return Object.assign({}, entry, { lvl: lvl, next: dueAfter(lvl, atSeconds) });
}

// One word's progress entry in one mode from every event of its key (in any order, repeats allowed),
// given the newest reset (or null). Its latest baseline is the start; the reviews after it, and those
// before it from a device the baseline's writer had not read that far, are played in clock order;
// a review counts unless the latest undo event naming it (by clock) says undone. Without a baseline
// the first counted review's levelBefore and dueBefore are the start. Null: the word has no entry.
function replayWordEvents(events, reset = null) {
  const counted = _countedEvents(events, reset);
  const undone = new Map();
  let baseline = null;
  for (const event of counted) {
    if (event.type === 'undo') undone.set(event.body.review, event.body.undone);
    else if (event.type === 'baseline') baseline = event;
  }
  const seen = baseline && _isObject(baseline.body.seen) ? baseline.body.seen : {};
  const unseenByBaseline = (event) => event.dev !== baseline.dev && !(Number(seen[event.dev]) >= event.seq);
  const reviews = counted.filter((event) => event.type === 'review' && undone.get(`${event.dev}-${event.seq}`) !== true &&
    (!baseline || syncEventOrder(event, baseline) > 0 || unseenByBaseline(event)));
  let entry = null;
  if (baseline) entry = baseline.body.entry === null ? null : _cleanEntry(baseline.body.entry);
  if (reviews.length === 0) return entry;
  if (entry === null) {
    const first = reviews[0].body;
    entry = { lvl: Math.floor(Number(first.levelBefore)) || 0, next: Number(first.dueBefore) || 0 };
  }
  for (const review of reviews) entry = _playReview(entry, review.body);
  return entry;
}

// The progress entries a merge writes: for every progress key among `groups` (key → its events), the
// replayed entry ({ mode, word, entry }, entry null to remove). When the newest reset is new to this
// device (`resetIsNew`), every word of `progress` ({ flash: { word: entry }, write: … }) that no event
// after the reset names is removed as well.
function syncProgressEntries(groups, reset = null, resetIsNew = false, progress = {}) {
  const entries = [];
  const named = new Set();
  for (const [key, events] of Object.entries(groups)) {
    let parts;
    try {
      parts = JSON.parse(key);
    } catch (e) {
      continue;
    }
    if (!Array.isArray(parts) || parts[0] !== 'p' || !_isMode(parts[1]) || !_isText(parts[2])) continue;
    named.add(key);
    entries.push({ mode: parts[1], word: parts[2], entry: replayWordEvents(events, reset) });
  }
  if (resetIsNew) {
    for (const mode of _SYNC_MODES) {
      for (const word of Object.keys((progress && progress[mode]) || {})) {
        if (!named.has(JSON.stringify(['p', mode, word]))) entries.push({ mode: mode, word: word, entry: null });
      }
    }
  }
  return entries;
}

// The streak record after a merge brought other devices' answers given at `answerTimes` (ms): the
// UTC days after its lastDate, up to `today` ("YYYY-MM-DD"), in day order, each counted as if answered
// here (the day after the last one adds one, a later day starts again at one). No such day: the record
// as it was, a hand-set count included.
function streakAfterSync(streak, answerTimes, today) {
  const record = _isObject(streak) ? streak : { count: 0, lastDate: null };
  const last = typeof record.lastDate === 'string' ? record.lastDate : '';
  const days = new Set();
  for (const at of answerTimes) {
    if (!Number.isFinite(at)) continue;
    const day = new Date(at).toISOString().slice(0, 10);
    if (day > last && day <= today) days.add(day);
  }
  if (days.size === 0) return record;
  let { count, lastDate } = record;
  for (const day of Array.from(days).sort()) {
    const dayBefore = new Date(Date.parse(day + 'T00:00:00Z') - 86400000).toISOString().slice(0, 10);
    count = lastDate === dayBefore ? (Number(count) || 0) + 1 : 1;
    lastDate = day;
  }
  return Object.assign({}, record, { count: count, lastDate: lastDate });
}

// The event that decides a last-writer-wins key (the personal list's word, a field of an own deck or
// card, the deck order, a setting, a device's name): the latest in clock order; null for none.
function lastWriterWins(events, reset = null) {
  const counted = _countedEvents(events, reset);
  return counted.length ? counted[counted.length - 1] : null;
}

// The settings record's fields that travel: the schedule choice, the desired retention and each
// training mode's fitted parameters. The rest (sound, window size, voice) belongs to the computer.
const SYNCED_SETTINGS = ['schedule', 'retention', 'parameters'];
// An own card's fields, each decided on its own: a prompt per language, its recording, and whether it
// was deleted.
const _SYNCED_PROMPTS = ['de', 'en', 'fr', 'it'];
const SYNCED_CARD_FIELDS = [..._SYNCED_PROMPTS, 'audio', 'deleted'];

// The latest event of each field among the counted events of one deck's or card's key.
function _latestByField(events) {
  const latest = new Map();
  for (const event of _countedEvents(events, null)) latest.set(event.body.field, event);
  return latest;
}

// What the last-writer-wins keys among `groups` (key → its events) come to: { list: Map word → listed,
// decks: Map deckId → { title?, deleted? }, cards: Map deckId → Map word → { field: value (null:
// none) } | null (deleted),
// order (undefined: no word on it), settings: { name: value }, keys: the keys decided }. Each field is
// decided by its latest event; a card is deleted when its latest event deletes it (an edit after a
// deletion on another computer brings it back). The personal list and own decks outlive a full reset
// (it leaves them alone), the deck order and the settings do not: their events before `reset` no
// longer count. A value of a shape this program would not store is left out, as if it were not there.
function syncDecidedChanges(groups, reset = null) {
  const decided = { list: new Map(), decks: new Map(), cards: new Map(), order: undefined, settings: {}, keys: [] };
  for (const [key, events] of Object.entries(groups)) {
    let parts;
    try {
      parts = JSON.parse(key);
    } catch (e) {
      continue;
    }
    if (!Array.isArray(parts) || !['l', 'd', 'c', 'o', 's'].includes(parts[0])) continue;
    decided.keys.push(key);
    if (parts[0] === 'd' || parts[0] === 'c') {
      const latest = _latestByField(events);
      if (latest.size === 0) continue;
      const any = latest.values().next().value.body;
      if (parts[0] === 'd') {
        const fields = {};
        const title = latest.get('title');
        const deleted = latest.get('deleted');
        if (title && _isText(title.body.value, 200)) fields.title = title.body.value;
        if (deleted && typeof deleted.body.value === 'boolean') fields.deleted = deleted.body.value;
        decided.decks.set(any.deck, fields);
        continue;
      }
      const last = Array.from(latest.values()).sort(syncEventOrder).pop();
      const fields = {};
      for (const field of SYNCED_CARD_FIELDS) {
        const event = latest.get(field);
        if (field !== 'deleted' && event && (event.body.value === null || _isText(event.body.value))) fields[field] = event.body.value;
      }
      const deleted = last.body.field === 'deleted' && last.body.value === true;
      if (!decided.cards.has(any.deck)) decided.cards.set(any.deck, new Map());
      decided.cards.get(any.deck).set(any.word, deleted ? null : fields);
      continue;
    }
    // The deck order and the settings: their events before a reset no longer count.
    const latest = lastWriterWins(events, parts[0] === 'l' ? null : reset);
    if (latest === null) continue;
    const body = latest.body;
    if (latest.type === 'list') decided.list.set(body.word, body.listed);
    else if (latest.type === 'order') decided.order = body.order;
    else if (latest.type === 'settings' && SYNCED_SETTINGS.includes(body.name)) decided.settings[body.name] = body.value;
  }
  return decided;
}

// An own deck's items (word → card) with the decided cards (Map word → { field: value } laid over the
// card, a null value taking the field off; null: deleted) in them. A card left without a prompt is
// none. One the deck holds keeps its place, a new one goes after the others in word order, so two
// computers that hear of the same new cards list them alike.
function applySyncedCards(items, cards) {
  const result = new Map(Object.entries(items));
  const fresh = [];
  for (const [word, fields] of cards) {
    const card = Object.assign({}, result.get(word));
    for (const [field, value] of Object.entries(fields || {})) {
      if (value === null) delete card[field];
      else card[field] = value;
    }
    if (fields === null || !_SYNCED_PROMPTS.some((lang) => typeof card[lang] === 'string')) result.delete(word);
    else if (result.has(word)) result.set(word, card);
    else fresh.push([word, card]);
  }
  fresh.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  return Object.fromEntries([...result, ...fresh]);
}
