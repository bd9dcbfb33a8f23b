#pragma once
// The analyser's verb tags and the names the page uses for them. Person keys and the first two tense
// keys are those of the shipped conjugation table (data/verbs.json); the others name the drill's tenses
// and the remaining forms a word can be.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lexivo::morphology {

struct TenseName {
  std::string_view tag;  // vblex<pri>...
  std::string_view key;  // the page's name
};

// The conjugation table's tenses, in the order they are shown: the shipped pop-up's two first.
inline constexpr std::array<TenseName, 6> kTableTenses = {{{"pri", "present"},
                                                           {"ifi", "preterito"},
                                                           {"pii", "imperfeito"},
                                                           {"fti", "futuro"},
                                                           {"cni", "condicional"},
                                                           {"prs", "conjuntivo_presente"}}};

// Every other form a word can be.
inline constexpr std::array<TenseName, 8> kOtherForms = {{{"inf", "infinitivo"},
                                                          {"infps", "infinitivo_pessoal"},
                                                          {"ger", "gerundio"},
                                                          {"pp", "participio"},
                                                          {"imp", "imperativo"},
                                                          {"pmp", "mais_que_perfeito"},
                                                          {"pis", "conjuntivo_imperfeito"},
                                                          {"fts", "conjuntivo_futuro"}}};

struct PersonName {
  std::string_view person;  // p1, p2, p3
  std::string_view number;  // sg, pl
  std::string_view key;
};

// The table's persons, in the order they are shown; vós, which the shipped table leaves out, only
// ever names the person of an analysed word.
inline constexpr std::array<PersonName, 5> kTablePersons = {{{"p1", "sg", "eu"},
                                                             {"p2", "sg", "tu"},
                                                             {"p3", "sg", "ele_ela_voce"},
                                                             {"p1", "pl", "nos"},
                                                             {"p3", "pl", "voces_eles_elas"}}};
inline constexpr PersonName kVos = {"p2", "pl", "vos"};

// The verb classes of the analyser: the copula, the auxiliaries of the compound tenses, the modal
// verbs, and all others, in that order of precedence.
inline constexpr std::array<std::string_view, 4> kVerbKinds = {"vbser", "vbhaver", "vbmod", "vblex"};

// Where `kind` stands in kVerbKinds; nothing for a tag that is no verb class.
std::optional<std::size_t> verbKindRank(std::string_view kind);

// The page's name for a verb reading's tense and person (tags after the verb class); nothing for
// either that it lacks.
std::optional<std::string_view> tenseKeyOf(const std::vector<std::string>& tags);
std::optional<std::string_view> personKeyOf(const std::vector<std::string>& tags);

}  // namespace lexivo::morphology
