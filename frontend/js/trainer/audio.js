// Recordings and sound effects: whether a word has a recording, the one player that plays them, its
// play and slow buttons, and the three effects.
// Provides: recordingPath, noteCardRecordings, loadRecordingIndex, hasRecording, audioFileExists, audioPlayerHtml,
//   placeRecording, startPlayer, setPlayGlyph, resetPlayGlyphOnEnd, toggleAudio, toggleAudioSlow,
//   stopRecordings, playSound, holdAnswerSound, playHeldAnswerSound. Uses: rules/recording-name.js, i18n.js, router.js (escapeAttr),
//   settings.js (isMuted, when present), speech/spoken-cards.js (speakOwnCard, spokenCardSource).

const RECORDING_FOLDER = 'data/audio/';
// The names of the recordings that ship, written beside them by tools/make-recordings.
const RECORDING_INDEX = 'data/recordings.json';
const SOUND_FOLDER = 'sounds/';
const GLYPH_PLAY = '\u25B6';
const GLYPH_PAUSE = '\u23F8';
const GLYPH_SLOW = '\u{1F422}';
const SLOW_RATE = 0.75;

// Recordings that came with an imported package, by word: the host serves them from the data folder
// under a prefix of their own. They stand before a shipped recording of the same word, as the learner
// chose them.
const IMPORTED_RECORDING_FOLDER = 'media/';
const _importedRecordings = new Map();

// A spoken sound exists only for a card that had no recording of its own when it was asked for.
function recordingPath(word) {
  const spoken = spokenCardSource(word);
  if (spoken) return spoken;
  if (_importedRecordings.has(word)) return IMPORTED_RECORDING_FOLDER + _importedRecordings.get(word);
  return RECORDING_FOLDER + generateCleanFileName(word) + '.mp3';
}

// Learns the recordings a deck's cards name (own decks' imported cards carry `audio`).
function noteCardRecordings(items) {
  for (const [word, item] of Object.entries(items || {})) {
    if (item && typeof item.audio === 'string' && OWN_MEDIA_NAME.test(item.audio)) _importedRecordings.set(word, item.audio);
  }
}

// The set of shipped recording file names, read once per page: a card then needs no request to learn
// whether it has one. Null when the list cannot be read; each card then asks the page scheme itself.
let _recordingNames = null;
let _recordingIndexLoading = null;

function loadRecordingIndex() {
  if (!_recordingIndexLoading) {
    _recordingIndexLoading = fetch(RECORDING_INDEX)
      .then((res) => (res.ok ? res.json() : null))
      .then((names) => {
        _recordingNames = Array.isArray(names) ? new Set(names) : null;
      })
      .catch(() => {
        _recordingNames = null;
      });
  }
  return _recordingIndexLoading;
}

// An own card without a recording of its own has the host's spoken sound instead (on the desktop),
// asked for here, so recordingPath knows it by the time the player is placed.
async function hasRecording(word) {
  if (await _hasRecordingOfItsOwn(word)) return true;
  return (await speakOwnCard(word)) !== null;
}

async function _hasRecordingOfItsOwn(word) {
  if (_importedRecordings.has(word)) return audioFileExists(IMPORTED_RECORDING_FOLDER + _importedRecordings.get(word));
  await loadRecordingIndex();
  if (_recordingNames) return _recordingNames.has(generateCleanFileName(word) + '.mp3');
  return audioFileExists(RECORDING_FOLDER + generateCleanFileName(word) + '.mp3');
}

// A HEAD request: the page scheme answers a missing file with an error status, and a failed request
// counts as no recording too.
async function audioFileExists(path) {
  try {
    return (await fetch(path, { method: 'HEAD' })).ok;
  } catch (e) {
    return false;
  }
}

// The player block's markup: 'back' on a turned flashcard, 'write' under a checked answer (already
// playing, hence the pause glyph). placeRecording puts the player into it.
function audioPlayerHtml(variant) {
  const writing = variant === 'write';
  return (
    `<div class="${writing ? 'audio-container-write' : 'audio-container-back'}">` +
    '<div class="audio-buttons">' +
    `<button id="play-btn" class="play-btn" aria-label="${escapeAttr(__('page.trainer.play_audio'))}"` +
    ` onclick="toggleAudio(event)">${writing ? GLYPH_PAUSE : GLYPH_PLAY}</button>` +
    `<button id="slow-btn" class="play-btn slow-btn" aria-label="${escapeAttr(__('page.trainer.play_slow'))}"` +
    ` onclick="toggleAudioSlow(event)">${GLYPH_SLOW}</button>` +
    '</div>' +
    '</div>'
  );
}

// A few audio elements for every recording of the page's life, each moved into the card that needs one
// and given that card's file. WebKitGTK keeps an audio element alive (with its media pipeline) for as
// long as its load counts as under way, and a recording from the page scheme that was not played to
// its end counts so for ever: an element per card made the web process grow with every card. So the
// elements of cards gone by are emptied and used again. But emptying one tears its pipeline down at
// once, and WebKitGTK's GStreamer back end deadlocks the page when that happens while the file is still
// arriving (the main thread waits for a streaming thread that waits for the main thread): an element is
// only emptied once its file has wholly arrived (or it never started); until then a card gets another.
const _recordingPlayers = [];
// The players that were ever started: one that never was (a card left unturned) has nothing arriving.
const _startedPlayers = new WeakSet();

function _fullyLoaded(player) {
  const { buffered, duration } = player;
  return buffered.length > 0 && Number.isFinite(duration) && buffered.end(buffered.length - 1) >= duration - 0.001;
}

// Empties the players of cards gone by whose files have arrived; a player that is free, or a new one.
function _freePlayer() {
  let free = null;
  for (const player of _recordingPlayers) {
    if (player.isConnected) continue;
    const empty = player.networkState === HTMLMediaElement.NETWORK_EMPTY ||
      player.networkState === HTMLMediaElement.NETWORK_NO_SOURCE;
    if (!empty && (player.ended || _fullyLoaded(player) || !_startedPlayers.has(player))) {
      player.removeAttribute('src');
      player.load();
      _startedPlayers.delete(player);
    } else if (!empty) {
      continue;
    }
    free = free || player;
  }
  if (free) return free;
  const player = document.createElement('audio');
  player.addEventListener('play', () => _startedPlayers.add(player));
  _recordingPlayers.push(player);
  return player;
}

// Puts a player into the block of `variant` inside `container`, loaded with `word`'s recording (the
// flashcard back preloads nothing, the writing result everything, as it plays at once). Handlers of
// the card before are dropped. Returns the player, the page's one element with the id tts-player.
function placeRecording(container, word, variant) {
  for (const old of _recordingPlayers) {
    if (old.isConnected) {
      old.pause();
      old.remove();
    }
    old.removeAttribute('id');
  }
  const player = _freePlayer();
  player.id = 'tts-player';
  player.onended = null;
  player.onplaying = null;
  player.onerror = null;
  player.preload = variant === 'write' ? 'auto' : 'none';
  player.setAttribute('src', recordingPath(word));
  const block = container.querySelector(variant === 'write' ? '.audio-container-write' : '.audio-container-back');
  block.prepend(player);
  return player;
}

function setPlayGlyph(glyph) {
  const button = document.getElementById('play-btn');
  if (button) button.textContent = glyph;
}

function resetPlayGlyphOnEnd(player) {
  if (player) player.onended = () => setPlayGlyph(GLYPH_PLAY);
}

// A refused start (no permission, an undecodable file) stays silent.
function startPlayer(player, rate) {
  try {
    player.playbackRate = rate;
    const started = player.play();
    if (started && typeof started.catch === 'function') started.catch(() => {});
  } catch (e) {
    // nothing to tell the learner
  }
}

function toggleAudio(event) {
  if (event && typeof event.stopPropagation === 'function') event.stopPropagation();
  const player = document.getElementById('tts-player');
  if (!player) return;
  if (player.paused) {
    startPlayer(player, 1);
    setPlayGlyph(GLYPH_PAUSE);
  } else {
    player.pause();
    setPlayGlyph(GLYPH_PLAY);
  }
}

function toggleAudioSlow(event) {
  if (event && typeof event.stopPropagation === 'function') event.stopPropagation();
  const player = document.getElementById('tts-player');
  if (!player) return;
  if (player.paused || player.ended) startPlayer(player, SLOW_RATE);
  else player.pause();
}

// Silences the card's recording: nothing plays on after an abort or once the trainer page is left.
function stopRecordings() {
  for (const player of _recordingPlayers) player.pause();
}

// One element per effect, made once and rewound: a right answer's sound and the finish sound still
// overlap, but the page no longer builds a media pipeline per answer. WebKitGTK's GStreamer back end can
// deadlock the page when short sounds are created and torn down in quick succession.
const _effects = {};

function playSound(name) {
  try {
    if (typeof isMuted === 'function' && isMuted()) return;
    let sound = _effects[name];
    if (!sound) {
      sound = new Audio(SOUND_FOLDER + name + '.wav');
      sound.volume = 0.5;
      _effects[name] = sound;
    } else {
      sound.pause();
      sound.currentTime = 0;
    }
    const started = sound.play();
    if (started && typeof started.catch === 'function') started.catch(() => {});
  } catch (e) {
    // effects are decoration: a failure stays silent
  }
}

// A flashcard answer's effect waits until the next card is up (starting it costs the page a few
// milliseconds the learner would otherwise wait for). When the answer ends the session, the finish
// screen plays it first, so the two effects come in the order they belong to.
let _heldAnswerSound = null;

function holdAnswerSound(name) {
  _heldAnswerSound = name;
}

function playHeldAnswerSound() {
  const name = _heldAnswerSound;
  _heldAnswerSound = null;
  if (name) playSound(name);
}
