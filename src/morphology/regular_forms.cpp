/*
 * Builds the regular Portuguese form of an infinitive for one analyser reading, from fixed ending
 * tables. Each table holds one row per conjugation class (-ar, -er, -ir) and one column per person
 * slot from 0 to 5. slotOf turns the person and number tags into that slot, and regularForm picks
 * the table by the reading's first tag. It then joins the chosen ending either to the stem or to
 * the whole infinitive.
 */
#include "morphology/regular_forms.h"

#include <algorithm>
#include <array>

namespace lexivo::morphology {

namespace {

using Endings = std::array<std::string_view, 6>;  // eu, tu, ele, nós, vós, eles
using ByClass = std::array<Endings, 3>;           // -ar, -er, -ir

// Added to the stem (the infinitive less its last two letters).
constexpr ByClass kPresent = {{{"o", "as", "a", "amos", "ais", "am"},
                               {"o", "es", "e", "emos", "eis", "em"},
                               {"o", "es", "e", "imos", "is", "em"}}};
constexpr ByClass kPreterite = {{{"ei", "aste", "ou", "ámos", "astes", "aram"},
                                 {"i", "este", "eu", "emos", "estes", "eram"},
                                 {"i", "iste", "iu", "imos", "istes", "iram"}}};
constexpr ByClass kImperfect = {{{"ava", "avas", "ava", "ávamos", "áveis", "avam"},
                                 {"ia", "ias", "ia", "íamos", "íeis", "iam"},
                                 {"ia", "ias", "ia", "íamos", "íeis", "iam"}}};
constexpr ByClass kPluperfect = {{{"ara", "aras", "ara", "áramos", "áreis", "aram"},
                                  {"era", "eras", "era", "êramos", "êreis", "eram"},
                                  {"ira", "iras", "ira", "íramos", "íreis", "iram"}}};
constexpr ByClass kPresentSubjunctive = {{{"e", "es", "e", "emos", "eis", "em"},
                                          {"a", "as", "a", "amos", "ais", "am"},
                                          {"a", "as", "a", "amos", "ais", "am"}}};
constexpr ByClass kImperfectSubjunctive = {{{"asse", "asses", "asse", "ássemos", "ásseis", "assem"},
                                            {"esse", "esses", "esse", "êssemos", "êsseis", "essem"},
                                            {"isse", "isses", "isse", "íssemos", "ísseis", "issem"}}};
// Added to the whole infinitive.
constexpr Endings kFuture = {"ei", "ás", "á", "emos", "eis", "ão"};
constexpr Endings kConditional = {"ia", "ias", "ia", "íamos", "íeis", "iam"};
// The eu and ele endings are empty, so those persons equal the infinitive itself: falar gives
// falar, falares, falar, falarmos.
constexpr Endings kPersonalInfinitive = {"", "es", "", "mos", "des", "em"};  // also the future subjunctive
// Used for the vós imperative only, one ending per class: falar gives fal+ai = falai.
constexpr std::array<std::string_view, 3> kImperativeVos = {"ai", "ei", "i"};
constexpr std::array<std::string_view, 3> kGerund = {"ando", "endo", "indo"};
// Only the participle's root ending; the gender and number vowel is added in regularForm, so comer
// gives com+id+o = comido.
constexpr std::array<std::string_view, 3> kParticiple = {"ad", "id", "id"};

bool has(const std::vector<std::string>& tags, std::string_view tag) {
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

std::optional<std::size_t> slotOf(const std::vector<std::string>& tags) {
  // "pl" is tested first, so tags holding both sg and pl count as plural; with neither, 6 marks
  // that there is no slot.
  const std::size_t offset = has(tags, "pl") ? 3 : has(tags, "sg") ? 0 : 6;
  if (offset == 6) return std::nullopt;
  // The first of p1, p2 and p3 found decides; for example p3 pl gives 3+2 = 5, the eles column.
  if (has(tags, "p1")) return offset;
  if (has(tags, "p2")) return offset + 1;
  if (has(tags, "p3")) return offset + 2;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> regularForm(std::string_view infinitive, const std::vector<std::string>& tags) {
  // At least one stem letter before a two-letter ending is needed, and the first tag must exist
  // because it names the tense.
  if (infinitive.size() < 3 || tags.empty()) return std::nullopt;
  // The ending is compared in bytes, so pôr (four bytes in UTF-8) ends in "or" and falls to class
  // 3, which yields nothing.
  const std::string_view ending = infinitive.substr(infinitive.size() - 2);
  const std::size_t conjugation = ending == "ar" ? 0 : ending == "er" ? 1 : ending == "ir" ? 2 : 3;
  if (conjugation == 3) return std::nullopt;
  // For example falar gives the stem fal.
  const std::string stem(infinitive.substr(0, infinitive.size() - 2));
  const std::string whole(infinitive);
  const std::string& tense = tags.front();
  if (tense == "inf") return whole;
  if (tense == "ger") return stem + std::string(kGerund[conjugation]);
  if (tense == "pp") {
    // The f and pl tags choose among -o, -a, -os and -as; falar with pp f pl gives fal+ad+as =
    // faladas.
    const std::string_view agreement = has(tags, "f") ? (has(tags, "pl") ? "as" : "a") : (has(tags, "pl") ? "os" : "o");
    return stem + std::string(kParticiple[conjugation]) + std::string(agreement);
  }
  // Every tense below needs a full person; a reading missing its person or number tag yields
  // nothing.
  const auto slot = slotOf(tags);
  if (!slot) return std::nullopt;
  const auto fromStem = [&](const ByClass& table) { return stem + std::string(table[conjugation][*slot]); };
  if (tense == "pri") return fromStem(kPresent);
  if (tense == "ifi") return fromStem(kPreterite);
  if (tense == "pii") return fromStem(kImperfect);
  if (tense == "pmp") return fromStem(kPluperfect);
  if (tense == "prs") return fromStem(kPresentSubjunctive);
  if (tense == "pis") return fromStem(kImperfectSubjunctive);
  // The future and conditional endings go on the whole infinitive: falar with fti p1 pl gives
  // falar+emos = falaremos.
  if (tense == "fti") return whole + std::string(kFuture[*slot]);
  if (tense == "cni") return whole + std::string(kConditional[*slot]);
  // infps and fts share one regular pattern, so both read the same table.
  if (tense == "infps" || tense == "fts") return whole + std::string(kPersonalInfinitive[*slot]);
  if (tense == "imp") {
    // tu takes the present's third person, vós its own ending, the others the subjunctive's.
    if (*slot == 1) return stem + std::string(kPresent[conjugation][2]);
    if (*slot == 4) return stem + std::string(kImperativeVos[conjugation]);
    // This covers slots 0, 2, 3 and 5, so an imp reading with p1 sg also gets the subjunctive
    // ending.
    return fromStem(kPresentSubjunctive);
  }
  // Any other first tag, such as a verb class tag left at the front, is not covered.
  return std::nullopt;
}

}  // namespace lexivo::morphology
