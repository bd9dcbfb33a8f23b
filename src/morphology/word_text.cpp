/*
 * Turns raw input into the form it is looked up by, using GLib to lowercase it and compose its
 * accents. The result is accepted only when it is letters joined by single hyphens, so nothing
 * else ever reaches lt-proc.
 */
#include "morphology/word_text.h"

#include <glib.h>

namespace lexivo::morphology {

namespace {

bool isLettersAndHyphens(std::string_view text) {
  std::size_t count = 0;
  bool lastWasLetter = false;
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    // Counts code points, so the limit is in characters; more than 64 fails at once.
    if (++count > kLongestWord) return false;
    if (c == '-') {
      // Between two letters only: "-", "a-", "a--b" are no words.
      if (!lastWasLetter) return false;
      lastWasLetter = false;
    } else if (g_unichar_isalpha(c)) {
      lastWasLetter = true;
    } else {
      return false;
    }
  }
  // Rejects empty text and a trailing hyphen.
  return lastWasLetter;
}

}  // namespace

std::optional<std::string> lookupForm(std::string_view word) {
  // A UTF-8 character takes at most four bytes, so more than 256 bytes cannot be 64 characters;
  // this check is cheap and comes before any GLib work.
  if (word.empty() || word.size() > kLongestWord * 4) return std::nullopt;
  // Validation comes first because the GLib calls below expect valid UTF-8.
  if (!g_utf8_validate(word.data(), static_cast<gssize>(word.size()), nullptr)) return std::nullopt;
  g_autofree char* lower = g_utf8_strdown(word.data(), static_cast<gssize>(word.size()));
  // NFC composes a followed by U+0301 into á, so both spellings give one lookup form.
  g_autofree char* composed = g_utf8_normalize(lower, -1, G_NORMALIZE_NFC);
  if (!composed) return std::nullopt;
  std::string form(composed);
  if (!isLettersAndHyphens(form)) return std::nullopt;
  return form;
}

}  // namespace lexivo::morphology
