/*
 * Turns a field as stored into the text a card shows and the sound names it holds. `fieldText`
 * cuts every complete `[sound:…]` tag out of the field, gathers the names, and passes what is left
 * to `htmlToPlainText`. That function first makes the input valid UTF-8, then makes one pass over
 * its bytes. On the way it decodes entities, drops tags and comments, skips script and style
 * contents, and turns block tags into spaces. It feeds all of this to `CollapsingText`, which
 * folds whitespace as it goes.
 */
#include "packages/field_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "text/utf8.h"

namespace lexivo::packages {

namespace {

constexpr std::string_view kSoundOpen = "[sound:";
// Used for numeric entities that name no character a card can show.
constexpr char32_t kReplacement = 0xFFFD;

// ISO-8859-1's named entities, U+00A0 to U+00FF in order: Portuguese decks made with older editors
// are full of &atilde; and &ccedil;.
constexpr std::array<std::string_view, 96> kLatin1Names = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

struct NamedEntity {
  std::string_view name;
  char32_t codePoint;
};
constexpr NamedEntity kOtherNames[] = {
    {"amp", '&'},      {"lt", '<'},        {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"ndash", 0x2013}, {"mdash", 0x2014},  {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"hellip", 0x2026}, {"euro", 0x20AC},  {"bull", 0x2022},
};

// Elements whose start or end separates words on screen.
constexpr std::string_view kBlockTags[] = {
    "address",    "article", "aside",  "blockquote", "br",    "dd",  "div",   "dl", "dt",
    "figcaption", "figure",  "footer", "h1",         "h2",    "h3",  "h4",    "h5", "h6",
    "header",     "hr",      "img",    "li",         "main",  "nav", "ol",    "p",  "pre",
    "section",    "table",   "tbody",  "td",         "tfoot", "th",  "thead", "tr", "ul",
};

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool isAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[at + i]) != prefix[i]) return false;
  }
  return true;
}

// Callers pass only code points from the entity tables or from `numericEntity`, which never gives
// a surrogate or a value above U+10FFFF, so there is no check here.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Plain text with runs of whitespace as one space and none at either end.
class CollapsingText {
 public:
  // Only records a space, and only after some text, so leading whitespace vanishes. A pending
  // space is written only before the next visible byte, so trailing whitespace never reaches
  // `text_`.
  void space() { pendingSpace_ = !text_.empty(); }
  void append(std::string_view bytes) {
    for (char c : bytes) {
      if (isSpace(c)) {
        space();
        continue;
      }
      if (pendingSpace_) text_ += ' ';
      pendingSpace_ = false;
      text_ += c;
    }
  }
  // A decoded character goes through the same folding as raw bytes, so `&#10;` becomes a single
  // space. U+00A0 from `&nbsp;` is two non-ASCII bytes and stays as it is.
  void append(char32_t c) {
    std::string bytes;
    appendUtf8(bytes, c);
    append(bytes);
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  bool pendingSpace_ = false;
};

std::optional<char32_t> namedEntity(std::string_view name) {
  if (const auto it = std::find(kLatin1Names.begin(), kLatin1Names.end(), name); it != kLatin1Names.end()) {
    // The index is the offset from U+00A0. For example, "Agrave" sits at index 32, which gives
    // 0xA0 + 32 = U+00C0.
    return static_cast<char32_t>(0xA0 + (it - kLatin1Names.begin()));
  }
  for (const auto& entity : kOtherNames) {
    if (entity.name == name) return entity.codePoint;
  }
  return std::nullopt;
}

std::optional<char32_t> numericEntity(std::string_view digits) {
  const bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
  if (hex) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && lower(c) >= 'a' && lower(c) <= 'f') {
      digit = lower(c) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    // Saturating at 0x110000 keeps a long run of digits from wrapping into a valid value.
    // `&#99999999999;` stays out of range and becomes U+FFFD.
    value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit), 0x110000);
  }
  // Zero, values past U+10FFFF and lone surrogates all become U+FFFD rather than dropping the
  // entity.
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kReplacement;
  return static_cast<char32_t>(value);
}

// The entity at `html[at]` ('&'); its length is stored in `length`. Nothing for text that is no
// entity we know, which then stays as written.
std::optional<char32_t> entityAt(std::string_view html, std::size_t at, std::size_t& length) {
  constexpr std::size_t kLongest = 32;
  // Looking no further than the longest entity keeps text full of lone '&' linear.
  const std::size_t end = html.substr(at + 1, kLongest).find(';');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view body = html.substr(at + 1, end);
  // Counts the '&', the body and the ';'. For `&amp;x` at 0, `end` is 3, the body is "amp" and the
  // length is 5.
  length = end + 2;
  // "&#;" and "&#x;" have no digits and stay literal. Bad digits such as "&#1a;" also stay
  // literal.
  if (!body.empty() && body[0] == '#') return numericEntity(body.substr(1));
  return namedEntity(body);
}

bool isBlockTag(std::string_view name) {
  return std::find(std::begin(kBlockTags), std::end(kBlockTags), name) != std::end(kBlockTags);
}

// Index just past the end of the element whose raw contents begin at `from` (after `<script…>`).
std::size_t skipRawContents(std::string_view html, std::size_t from, std::string_view name) {
  for (std::size_t at = html.find('<', from); at != std::string_view::npos; at = html.find('<', at + 1)) {
    // The name is lowercase, so `</SCRIPT>` ends `<script>` as well.
    if (at + 1 < html.size() && html[at + 1] == '/' && startsWithNoCase(html, at + 2, name)) {
      const std::size_t close = html.find('>', at);
      // A closing tag with no '>' hides everything after it.
      return close == std::string_view::npos ? html.size() : close + 1;
    }
  }
  return html.size();
}

}  // namespace

std::string htmlToPlainText(std::string_view input) {
  // Every later step indexes bytes of this valid copy, so multi-byte characters are never split
  // into invalid output.
  const std::string valid = text::toValidUtf8(input);
  const std::string_view html = valid;
  CollapsingText out;
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '&') {
      std::size_t length = 0;
      if (const auto decoded = entityAt(html, i, length)) {
        out.append(*decoded);
        i += length;
      } else {
        // A '&' that starts no known entity is kept as written.
        out.append(html.substr(i, 1));
        ++i;
      }
      continue;
    }
    // A '<' followed by a space, a digit or nothing at all is text, as in "a < b".
    const bool opensTag = c == '<' && i + 1 < html.size() &&
                          (isAsciiAlpha(html[i + 1]) || html[i + 1] == '/' || html[i + 1] == '!' || html[i + 1] == '?');
    if (!opensTag) {
      // Searching from `i + 1` also consumes a '<' at `i` that opens no tag, so the loop always
      // advances.
      const std::size_t next = std::min(html.find_first_of("&<", i + 1), html.size());
      out.append(html.substr(i, next - i));
      i = next;
      continue;
    }
    // Comments are handled before looking for '>', because a comment may contain '>'. An unclosed
    // comment hides the rest of the field.
    if (html.compare(i, 4, "<!--") == 0) {
      const std::size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    const std::size_t close = html.find('>', i);
    if (close == std::string_view::npos) break;  // an unfinished tag at the end shows nothing
    const bool closing = html[i + 1] == '/';
    std::string name;
    // Only leading ASCII letters and digits make the name. `<br/>` gives "br", `<h1 class=x>`
    // gives "h1", and `<!DOCTYPE>` gives an empty name.
    for (std::size_t k = i + (closing ? 2 : 1);
         k < close && (isAsciiAlpha(html[k]) || (html[k] >= '0' && html[k] <= '9')); ++k) {
      name += lower(html[k]);
    }
    i = close + 1;
    // Only an opening script or style tag skips contents. Block tags give a space whether they
    // open or close, so "a</p>b" becomes "a b" while "x</b>y" becomes "xy".
    if (!closing && (name == "script" || name == "style")) {
      i = skipRawContents(html, i, name);
    } else if (isBlockTag(name)) {
      out.space();
    }
  }
  return out.take();
}

FieldText fieldText(std::string_view stored) {
  FieldText result;
  std::string rest;
  std::size_t from = 0;
  while (true) {
    const std::size_t open = stored.find(kSoundOpen, from);
    // ']' is searched for only after "[sound:", so an earlier ']' cannot end the tag.
    const std::size_t close = open == std::string_view::npos ? open : stored.find(']', open + kSoundOpen.size());
    // A `[sound:` with no ']' after it ends the search and stays in the text.
    if (close == std::string_view::npos) break;
    // The tag leaves nothing behind, so "a[sound:x.mp3]b" reads "ab".
    rest.append(stored.substr(from, open - from));
    const std::string_view name = stored.substr(open + kSoundOpen.size(), close - open - kSoundOpen.size());
    // `[sound:]` is removed but adds no name. Names are made valid UTF-8 here because they never
    // pass through `htmlToPlainText`.
    if (!name.empty()) result.sounds.push_back(text::toValidUtf8(name));
    from = close + 1;
  }
  rest.append(stored.substr(from));
  result.text = htmlToPlainText(rest);
  return result;
}

}  // namespace lexivo::packages
