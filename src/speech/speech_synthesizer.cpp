/*
 * Validates and trims a card's text and checks that the voice is installed. It then returns the
 * cached name, running espeak-ng into a scratch file only when the cache lacks it. The name is the
 * digest of the trimmed text, while espeak-ng receives that text after plainText has rewritten it,
 * on standard input. Synthesis is serialised by running_, and the cache is checked again under
 * that lock, so two requests for the same text run espeak-ng once. A failed run, or a file without
 * a WAV header, leaves no file behind.
 */
#include "speech/speech_synthesizer.h"

#include <algorithm>
#include <fstream>

#include "process/child_process.h"
#include "text/utf8.h"

namespace lexivo::speech {

namespace fs = std::filesystem;
using Result = updater::Outcome<std::string>;

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Counts every byte that is not a UTF-8 continuation byte, i.e. one per code point: "ção" is 5
// bytes but 3 characters.
std::size_t codePoints(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// What espeak-ng reads: the card's text as plain text. Control characters become spaces, and "[["
// is broken up, as espeak-ng's command line reads [[...]] as phoneme codes rather than text.
std::string plainText(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
    // A space goes between each pair of adjacent brackets, so "[[" becomes "[ [" and "[[[" becomes
    // "[ [ [".
    if (c == '[' && !plain.empty() && plain.back() == '[') plain.push_back(' ');
    plain.push_back(c);
  }
  return plain;
}

bool isWave(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char header[44] = {};
  // A file shorter than the 44-byte header is refused. Otherwise only "RIFF" at offset 0 and
  // "WAVE" at offset 8 are checked.
  if (!in.read(header, sizeof header)) return false;
  return std::string_view(header, 4) == "RIFF" && std::string_view(header + 8, 4) == "WAVE";
}

}  // namespace

Result SpeechSynthesizer::speak(std::string_view text, std::string_view voice) {
  // Checked first, since codePoints only counts correctly on valid UTF-8.
  if (!text::isValidUtf8(text)) return Result::failure("speech: the text is not UTF-8");
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  if (text.empty()) return Result::failure("speech: there is no text to speak");
  // The limit applies to the trimmed text and counts characters, not bytes.
  if (codePoints(text) > kLongestSpokenText) {
    return Result::failure("speech: texts longer than " + std::to_string(kLongestSpokenText) +
                           " characters are not spoken");
  }
  const auto installed = voices();
  if (installed.empty()) return Result::failure("speech: espeak-ng is not installed");
  // The id must match an installed voice exactly, so an unknown voice is refused before any
  // process starts.
  if (std::none_of(installed.begin(), installed.end(), [&](const SpeechVoice& v) { return v.id == voice; })) {
    return Result::failure("speech: this voice is not installed");
  }
  // Worked out before taking the lock, so waiting callers do no hashing while they hold it.
  const std::string name = SpeechCache::nameFor(voice, text);

  std::lock_guard lock(running_);
  // Asked for twice meanwhile: the first one made it.
  if (cache_.has(name)) return Result::success(name);
  std::string error;
  const auto scratch = cache_.scratchFile(error);
  if (!scratch) return Result::failure("speech: cache folder: " + error);
  const std::vector<std::string> argv = {
      settings_.voices.synthesizer, "-v", std::string(voice), "-b", "1", "-w", scratch->string(), "--stdin"};
  const auto outcome = process::runToEnd(argv, plainText(text), settings_.timeLimit);
  std::error_code code;
  // A run that was killed or timed out fails the same way as a nonzero exit, and its scratch file
  // is removed.
  if (outcome.ending != process::RunOutcome::Ending::exited || outcome.code != 0) {
    fs::remove(*scratch, code);
    return Result::failure("speech: " + process::describeEnding("espeak-ng", outcome, settings_.timeLimit));
  }
  if (!isWave(*scratch)) {
    fs::remove(*scratch, code);
    return Result::failure("speech: espeak-ng made no sound file");
  }
  // keep removes the scratch file itself when it cannot move it into place.
  if (auto failure = cache_.keep(name, *scratch)) return Result::failure("speech: cache folder: " + *failure);
  return Result::success(name);
}

}  // namespace lexivo::speech
