// Own cards without a recording of their own, spoken by the desktop host's synthesiser: the host
// answers a page-scheme address of a WAV, which the trainer's one player plays like a recording. The
// plain browser has no synthesiser and speaks nothing.
// Provides: spokenCardSource, speakOwnCard. Uses: fs.js (getRuntime), speech/own-cards.js (isOwnCardWord),
//   speech/voice-setting.js (chosenVoice, DEFAULT_VOICE).

// By voice and word: the address of the spoken card, or null when the host could not speak it (it is
// not asked again in this page's life; a card without sound is what it was before).
const _spokenCards = new Map();
// One question per card at a time, however often the card asks while the host is speaking.
const _pendingSpeech = new Map();
const SPOKEN_SOURCE = /^speech\/[0-9a-f]{32}\.wav$/;

function _spokenKey(word) {
  return chosenVoice() + '\n' + word;
}

// The address of the card's spoken sound once speakOwnCard has made it; null otherwise.
function spokenCardSource(word) {
  return _spokenCards.get(_spokenKey(word)) || null;
}

// Resolves the address of `word` spoken, or null: not on the desktop, not an own card, or refused.
function speakOwnCard(word) {
  if (getRuntime() !== 'desktop' || !isOwnCardWord(word)) return Promise.resolve(null);
  const key = _spokenKey(word);
  if (_spokenCards.has(key)) return Promise.resolve(_spokenCards.get(key));
  if (_pendingSpeech.has(key)) return _pendingSpeech.get(key);
  const voice = chosenVoice();
  const speak = (inVoice) => Promise.resolve()
    .then(() => __HOST_BRIDGE__.invoke('speech_synthesize', { text: word, voice: inVoice }))
    .then((answer) => (answer && typeof answer.src === 'string' && SPOKEN_SOURCE.test(answer.src) ? answer.src : null));
  // A chosen voice that has left the machine since gives way to the built-in one.
  const asked = speak(voice)
    .catch(() => (voice !== DEFAULT_VOICE ? speak(DEFAULT_VOICE) : null))
    .catch(() => null)
    .then((src) => {
      _spokenCards.set(key, src);
      _pendingSpeech.delete(key);
      return src;
    });
  _pendingSpeech.set(key, asked);
  return asked;
}
