/*
 * Reads lt-proc's output text back into LexicalUnit records. parseAnalysis scans the line for
 * ^...$ spans, stepping over backslash escapes, and splits each span at unescaped slashes. It
 * keeps the first part as the surface and passes every other reading to readingOf. readingOf
 * splits a reading at '+' and takes the lemma and bracketed tags from the first segment only.
 * answerLines cuts a whole answer into its lines.
 */
#include "morphology/stream_format.h"

namespace lexivo::morphology {

namespace {

// Cuts `text` at every unescaped `separator`.
std::vector<std::string_view> splitUnescaped(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\\') {
      // Steps over the escaped character so that an escaped separator never cuts the text.
      i++;
    } else if (text[i] == separator) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last part is always pushed, so even empty text gives one part; readingOf relies on this
  // when it calls front().
  parts.push_back(text.substr(start));
  return parts;
}

std::string unescaped(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); i++) {
    // A lone backslash at the end is kept as it is.
    if (text[i] == '\\' && i + 1 < text.size()) i++;
    plain.push_back(text[i]);
  }
  return plain;
}

Reading readingOf(std::string_view text) {
  Reading reading;
  const auto segments = splitUnescaped(text, '+');
  const std::string_view first = segments.front();
  reading.joined = segments.size() > 1;
  const auto tagStart = first.find('<');
  // With no '<', tagStart is npos and the whole segment becomes the lemma.
  reading.lemma = unescaped(first.substr(0, tagStart));
  for (auto open = tagStart; open != std::string_view::npos; open = first.find('<', open + 1)) {
    const auto close = first.find('>', open);
    if (close == std::string_view::npos) break;
    // Tags come only from the first segment; what follows a '+' is recorded only through joined.
    reading.tags.emplace_back(first.substr(open + 1, close - open - 1));
    open = close;
  }
  return reading;
}

}  // namespace

std::vector<LexicalUnit> parseAnalysis(std::string_view line) {
  std::vector<LexicalUnit> units;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '\\') {
      // An escaped character outside a unit is skipped, so an escaped '^' does not open one.
      i += 2;
      continue;
    }
    if (line[i] != '^') {
      i++;
      continue;
    }
    std::size_t end = i + 1;
    while (end < line.size() && line[end] != '$') end += line[end] == '\\' ? 2 : 1;
    // A unit with no closing '$' ends the parse, and that unit is dropped.
    if (end >= line.size()) break;
    const auto parts = splitUnescaped(line.substr(i + 1, end - i - 1), '/');
    LexicalUnit unit;
    unit.surface = unescaped(parts.front());
    for (std::size_t p = 1; p < parts.size(); p++) {
      // Readings marked '*' belong to unknown words, so such a unit ends with no readings and
      // known stays false.
      if (parts[p].starts_with('*')) continue;
      unit.readings.push_back(readingOf(parts[p]));
    }
    unit.known = !unit.readings.empty();
    units.push_back(std::move(unit));
    i = end + 1;
  }
  return units;
}

std::vector<std::string_view> answerLines(std::string_view answer) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // A final newline leaves no empty last line ("a\nb\n" gives a, b), but empty lines in the middle
  // are kept.
  while (start <= answer.size()) {
    const auto end = answer.find('\n', start);
    if (end == std::string_view::npos) {
      if (start < answer.size()) lines.push_back(answer.substr(start));
      break;
    }
    lines.push_back(answer.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace lexivo::morphology
