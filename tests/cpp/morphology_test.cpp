// The bridge to the installed Portuguese morphology (apertium-por-cat through lt-proc): conjugation
// tables checked by hand, the choice between the verbs (and nouns) a word can be, the 1990 spelling,
// and transducers that die, hang or would be fed their own stream characters.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "commands/command_dispatcher.h"
#include "morphology/portuguese_morphology.h"
#include "morphology/regular_forms.h"
#include "morphology/spelling_1990.h"
#include "morphology/word_text.h"
#include "support/update_fixtures.h"

using namespace lexivo::morphology;
using lexivo::testing::ScratchFolder;
using lexivo::testing::writeFile;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A missing installation adds a test failure but still returns default settings, so the test goes
// on and reports its own failures as well.
MorphologySettings installed() {
  auto settings = installedMorphology();
  // The tier needs the packages (tools/install-deps installs them): without them it fails, never skips.
  if (!settings) ADD_FAILURE() << "apertium-por-cat and lttoolbox are not installed";
  return settings.value_or(MorphologySettings{});
}

// Joins the five persons of one tense in a fixed order and puts a dash where the tense or the
// person is missing; for ser and present this gives "sou és é somos são".
std::string row(const ConjugationTable& table, const std::string& tense) {
  std::string forms;
  const auto found = table.find(tense);
  for (const char* person : {"eu", "tu", "ele_ela_voce", "nos", "voces_eles_elas"}) {
    if (!forms.empty()) forms += " ";
    forms += found != table.end() && found->second.contains(person) ? found->second.at(person) : "–";
  }
  return forms;
}

// analyse returns pairs of word and analysis for a list of words. On an error the EXPECT records
// the failure and an empty analysis is returned, so later checks fail rather than stop the test.
WordAnalysis analysisOf(PortugueseMorphology& morphology, const std::string& word) {
  auto analyses = morphology.analyse({word});
  EXPECT_TRUE(analyses.ok()) << analyses.error();
  return analyses.ok() ? analyses.value().front().second : WordAnalysis{};
}

// Joins the items with single spaces; an empty list gives "".
std::string joined(const std::vector<std::string>& list) {
  std::string text;
  for (const auto& item : list) text += (text.empty() ? "" : " ") + item;
  return text;
}

}  // namespace

// Forms checked by hand against a grammar of European Portuguese, in the 1990 spelling.
TEST(Conjugation, TablesOfRegularAndIrregularVerbs) {
  PortugueseMorphology morphology(installed());
  struct Case {
    std::string infinitive, tense, forms;
  };
  const std::vector<Case> cases = {
      {"ser", "present", "sou és é somos são"},
      {"ser", "preterito", "fui foste foi fomos foram"},
      {"ser", "imperfeito", "era eras era éramos eram"},
      {"ser", "futuro", "serei serás será seremos serão"},
      {"ser", "condicional", "seria serias seria seríamos seriam"},
      {"ser", "conjuntivo_presente", "seja sejas seja sejamos sejam"},
      {"ir", "present", "vou vais vai vamos vão"},
      {"ir", "preterito", "fui foste foi fomos foram"},
      {"ir", "conjuntivo_presente", "vá vás vá vamos vão"},
      {"ter", "present", "tenho tens tem temos têm"},
      {"ter", "preterito", "tive tiveste teve tivemos tiveram"},
      {"ter", "imperfeito", "tinha tinhas tinha tínhamos tinham"},
      {"fazer", "present", "faço fazes faz fazemos fazem"},
      {"fazer", "preterito", "fiz fizeste fez fizemos fizeram"},
      {"fazer", "futuro", "farei farás fará faremos farão"},
      {"pôr", "present", "ponho pões põe pomos põem"},
      {"pôr", "preterito", "pus puseste pôs pusemos puseram"},
      {"pôr", "imperfeito", "punha punhas punha púnhamos punham"},
      {"dizer", "present", "digo dizes diz dizemos dizem"},
      {"dizer", "preterito", "disse disseste disse dissemos disseram"},
      {"dizer", "condicional", "diria dirias diria diríamos diriam"},
      {"falar", "present", "falo falas fala falamos falam"},
      {"falar", "preterito", "falei falaste falou falámos falaram"},
      {"falar", "imperfeito", "falava falavas falava falávamos falavam"},
      {"falar", "conjuntivo_presente", "fale fales fale falemos falem"},
      // The 1990 spelling where the transducers keep the older one (vêem, lêem, dêem, crêem, pára).
      {"ver", "present", "vejo vês vê vemos veem"},
      {"ler", "present", "leio lês lê lemos leem"},
      {"crer", "present", "creio crês crê cremos creem"},
      {"parar", "present", "paro paras para paramos param"},
  };
  // conjugate can fail as a call, or succeed with no table when the word is no verb; both cases
  // are asserted separately.
  for (const auto& c : cases) {
    const auto table = morphology.conjugate(c.infinitive);
    ASSERT_TRUE(table.ok()) << table.error();
    ASSERT_TRUE(table.value()) << c.infinitive;
    EXPECT_EQ(table.value()->infinitive, c.infinitive);
    EXPECT_EQ(row(table.value()->tenses, c.tense), c.forms) << c.infinitive << " " << c.tense;
  }
  // The infinitive is given with a capital letter, and the answer must still hold the 1990 form
  // deem.
  const auto dar = morphology.conjugate("Dar");
  ASSERT_TRUE(dar.ok() && dar.value());
  EXPECT_EQ(dar.value()->tenses.at("conjuntivo_presente").at("voces_eles_elas"), "deem");
  // Nouns, names, unknown words, words holding a stream character and the empty word all succeed
  // with no table, not with an error.
  for (const char* noVerb : {"casa", "lisboa", "xyzzy", "fal^ar", ""}) {
    const auto table = morphology.conjugate(noVerb);
    ASSERT_TRUE(table.ok()) << table.error();
    EXPECT_FALSE(table.value()) << noVerb;
  }
}

// The shipped pop-up's ten verbs: the bridge gives the very forms of their shipped tables.
TEST(Conjugation, AgreesWithTheShippedTable) {
  PortugueseMorphology morphology(installed());
  // The file named by LEXIVO_VERBS_FILE is read; its verbs are keyed by infinitiv, and only the
  // present and preterito tenses are compared.
  std::ifstream file(LEXIVO_VERBS_FILE);
  const json shipped = json::parse(file);
  for (const auto& verb : shipped["irregular_verbs"]) {
    const auto table = morphology.conjugate(verb["infinitiv"].get<std::string>());
    ASSERT_TRUE(table.ok() && table.value()) << verb["infinitiv"];
    for (const char* tense : {"present", "preterito"}) {
      for (const auto& [person, form] : verb[tense].items()) {
        EXPECT_EQ(table.value()->tenses.at(tense).at(person), form.get<std::string>())
            << verb["infinitiv"] << " " << tense << " " << person;
      }
    }
  }
}

// The regular patterns (which decide between a verb and a noun) agree with the generator.
TEST(Conjugation, TheRegularPatternsAgreeWithTheGeneratorOnRegularVerbs) {
  PortugueseMorphology morphology(installed());
  // Tense names are mapped to the tags a reading starts with, and each person is mapped to its
  // person and number tags.
  const std::map<std::string, std::string> tags = {{"present", "pri"},     {"preterito", "ifi"},
                                                   {"imperfeito", "pii"},  {"futuro", "fti"},
                                                   {"condicional", "cni"}, {"conjuntivo_presente", "prs"}};
  const std::map<std::string, std::vector<std::string>> persons = {{"eu", {"p1", "sg"}},
                                                                   {"tu", {"p2", "sg"}},
                                                                   {"ele_ela_voce", {"p3", "sg"}},
                                                                   {"nos", {"p1", "pl"}},
                                                                   {"voces_eles_elas", {"p3", "pl"}}};
  for (const char* infinitive : {"falar", "comer", "partir"}) {
    const auto table = morphology.conjugate(infinitive);
    ASSERT_TRUE(table.ok() && table.value());
    std::size_t cells = 0;
    for (const auto& [tense, forms] : table.value()->tenses) {
      for (const auto& [person, form] : forms) {
        // For example, present and eu build {"pri","p1","sg"}, and regularForm("falar", ...) must
        // then give falo.
        std::vector<std::string> reading = {tags.at(tense)};
        reading.insert(reading.end(), persons.at(person).begin(), persons.at(person).end());
        EXPECT_EQ(regularForm(infinitive, reading), form) << infinitive << " " << tense << " " << person;
        cells++;
      }
    }
    // Six tenses of five persons make 30 cells, so the generator filled every cell of a regular
    // verb.
    EXPECT_EQ(cells, 30u) << infinitive;
  }
  EXPECT_EQ(regularForm("falar", {"pp", "f", "pl"}), "faladas");
  EXPECT_EQ(regularForm("partir", {"ger"}), "partindo");
  EXPECT_EQ(regularForm("casar", {"imp", "p2", "sg"}), "casa");
  // pôr does not follow the regular patterns, so no form is given for it.
  EXPECT_EQ(regularForm("pôr", {"pri", "p1", "sg"}), std::nullopt);
}

TEST(WordAnalysisRule, TheTieBreakBetweenVerbsAndOtherWords) {
  PortugueseMorphology morphology(installed());
  struct Case {
    std::string word;
    // The field is the chosen infinitive, which is empty when the word is taken as something other
    // than a verb.
    std::string infinitive;   // "" for none
    std::string infinitives;  // every verb, in the rule's order
  };
  const std::vector<Case> cases = {
      {"fui", "ser", "ser ir"},          // the copula before other verbs, as the shipped table marks it
      {"Foi", "ser", "ser ir"},          // upper case
      {"pode", "poder", "poder podar"},  // the modal verb before another
      {"vimos", "vir", "vir ver"},       // the present before the preterite
      {"pus", "pôr", "pôr"},             // an irregular form before a noun
      {"são", "ser", "ser"},             // before an adjective
      {"era", "ser", "ser"},
      {"jantar", "jantar", "jantar"},  // an infinitive before a noun
      {"casa", "", "casar"},           // a regular form: the noun
      {"gosto", "", "gostar"},
      {"para", "", "parar"},  // a preposition (and pára in the older spelling)
      {"como", "", "comer"},
      {"obrigado", "", "obrigar"},  // an interjection
      {"falámos", "falar", "falar"},
      {"fala\xCC\x81mos", "falar", "falar"},  // decomposed accent
      {"veem", "ver", "ver"},                 // the 1990 spelling, which the analyser alone rejects
      {"vêem", "ver", "ver"},                 // and the older one
      {"perdôo", "perdoar", "perdoar"},
      {"amo-te", "amar", "amar"},  // an attached pronoun
      {"Lisboa", "", ""},
      {"xyzzy", "", ""},
  };
  for (const auto& c : cases) {
    const auto analysis = analysisOf(morphology, c.word);
    // The chosen verb and the full list of verbs are checked separately, because the list keeps
    // candidates that the rule did not choose.
    EXPECT_EQ(analysis.infinitive.value_or(""), c.infinitive) << c.word;
    EXPECT_EQ(joined(analysis.infinitives), c.infinitives) << c.word;
  }
}

// Apertium's data does not tell European from Brazilian forms: falámos is only the preterite, and
// falamos both the present and the (Brazilian) preterite.
TEST(WordAnalysisRule, TheEuropeanAndBrazilianPreteritePair) {
  PortugueseMorphology morphology(installed());
  // Collects the tense and person of each form whose infinitive is falar, in the analysis's order,
  // each followed by a space.
  const auto forms = [&](const std::string& word) {
    std::string list;
    for (const auto& form : analysisOf(morphology, word).forms) {
      if (form.infinitive == "falar") list += form.tense + "/" + form.person + " ";
    }
    return list;
  };
  EXPECT_EQ(forms("falámos"), "preterito/nos ");
  EXPECT_EQ(forms("falamos"), "present/nos preterito/nos ");
}

TEST(WordAnalysisRule, SpellingOnBothSidesOf1990) {
  for (const auto& [old, current] : std::vector<std::pair<std::string, std::string>>{{"vêem", "veem"},
                                                                                     {"lêem", "leem"},
                                                                                     {"dêem", "deem"},
                                                                                     {"prevêem", "preveem"},
                                                                                     {"vêem-no", "veem-no"},
                                                                                     {"pára", "para"},
                                                                                     {"perdôo", "perdoo"},
                                                                                     {"têm", "têm"},
                                                                                     {"vêm", "vêm"},
                                                                                     {"pôs", "pôs"},
                                                                                     {"parará", "parará"}}) {
    // Only the stress marks that the 1990 spelling dropped are removed; têm, vêm, pôs and parará
    // keep theirs.
    EXPECT_EQ(to1990Spelling(old), current) << old;
  }
  // The word comes first and its other spelling second, whichever direction that goes; a word with
  // no other spelling gives itself alone.
  EXPECT_EQ(joined(spellingVariants("veem")), "veem vêem");
  EXPECT_EQ(joined(spellingVariants("para")), "para pára");
  EXPECT_EQ(joined(spellingVariants("perdôo")), "perdôo perdoo");
  EXPECT_EQ(joined(spellingVariants("casa")), "casa");
}

TEST(WordAnalysisRule, OnlyWordsOfLettersAndHyphensArePassed) {
  // Plain letters, accented letters, capitals and single inner hyphens pass.
  for (const std::string word : {"casa", "Olá", "amo-te", "guarda-chuva", "ÇÃO"}) EXPECT_TRUE(lookupForm(word)) << word;
  for (const std::string& word :
       std::vector<std::string>{"", "-", "a-", "-a", "a--b", "a b", "a^b", "a$", "a/b", "<a>", "[a]", "a\\b", "a@b",
                                "a1", "a.b", "a\nb", std::string("a\0b", 3), std::string(65, 'a'), "\xC3("}) {
    // Refused are empty words, stray, leading, trailing or doubled hyphens, spaces, stream and
    // bracket characters, digits, dots, control characters, an embedded zero byte and over-long
    // text.
    EXPECT_FALSE(lookupForm(word)) << word;
  }
  // 64 letters pass while 65 are refused.
  EXPECT_TRUE(lookupForm(std::string(64, 'a')));
}

TEST(WordAnalysisRule, StreamCharactersNeverReachTheAnalyser) {
  PortugueseMorphology morphology(installed());
  // This first analysis starts the analyser, so that its id can be compared at the end.
  ASSERT_TRUE(morphology.analyse({"casa"}).ok());
  const auto analyser = morphology.analyserId();
  ASSERT_TRUE(analyser);
  // Any of these would make lt-proc reject the whole request and stop.
  std::vector<std::string> words = {"^fui$", "fui/ser", "<vblex>", "[fui]", "fui\\", "@fui", "fui$", "é ^", "sou"};
  // A 10,000-letter word, far over the length limit, is included as well.
  words.push_back(std::string(10'000, 'a'));
  const auto analyses = morphology.analyse(words);
  ASSERT_TRUE(analyses.ok()) << analyses.error();
  // Every word gets an entry, including those never sent to the analyser.
  ASSERT_EQ(analyses.value().size(), words.size());
  for (const auto& [word, analysis] : analyses.value()) {
    EXPECT_EQ(analysis.infinitive.value_or(""), word == "sou" ? "ser" : "") << word;
    if (word != "sou") {
      EXPECT_TRUE(analysis.infinitives.empty()) << word;
    }
  }
  // An unchanged id shows that no word stopped the analyser and made it start again.
  EXPECT_EQ(morphology.analyserId(), analyser) << "the same analyser answered throughout";
}

TEST(TransducerChildren, AKilledTransducerIsStartedAgain) {
  PortugueseMorphology morphology(installed());
  // Conjugating starts both children, so the analyser and the generator each have an id to kill.
  ASSERT_TRUE(morphology.conjugate("falar").ok());
  for (const auto id : {morphology.analyserId(), morphology.generatorId()}) {
    ASSERT_TRUE(id);
    ::kill(*id, SIGKILL);
  }
  // After both children are killed, analysis and conjugation still answer, so each call must start
  // a new child in place of a dead one.
  EXPECT_EQ(analysisOf(morphology, "fui").infinitive, "ser");
  const auto table = morphology.conjugate("dizer");
  ASSERT_TRUE(table.ok()) << table.error();
  ASSERT_TRUE(table.value());
  EXPECT_EQ(table.value()->tenses.at("preterito").at("eu"), "disse");
}

TEST(TransducerChildren, ATransducerThatHangsOrDiesCostsOneAnswer) {
  ScratchFolder scratch("morphology");
  // Writes a shell script in the place of lt-proc, makes it executable and gives it a 300 ms time
  // limit.
  const auto standIn = [&](const std::string& name, const std::string& script) {
    const fs::path program = scratch.path() / name;
    writeFile(program, "#!/bin/sh\n" + script);
    ::chmod(program.c_str(), 0755);
    MorphologySettings settings = installed();
    settings.program = program.string();
    settings.timeLimit = 300ms;
    return settings;
  };
  // exec makes sleep itself the child, so ending the child ends the sleep.
  PortugueseMorphology hanging(standIn("hanging", "exec sleep 60\n"));
  const auto began = std::chrono::steady_clock::now();
  const auto hung = hanging.analyse({"casa"});
  ASSERT_FALSE(hung.ok());
  EXPECT_EQ(hung.error(), "morphology: lt-proc did not answer within 300 ms");
  // Ten seconds is far below the 60 s sleep, so the wait was cut short by the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  EXPECT_FALSE(hanging.analyserId()) << "the child that hung was ended";

  PortugueseMorphology dying(standIn("dying", "exit 3\n"));
  const auto died = dying.conjugate("falar");
  ASSERT_FALSE(died.ok());
  EXPECT_EQ(died.error(), "morphology: lt-proc ended without an answer");

  MorphologySettings missing = installed();
  missing.program = (scratch.path() / "no-such-program").string();
  // A program that does not exist fails at start-up, and the error carries the system's message.
  const auto absent = PortugueseMorphology(missing).analyse({"casa"});
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error(), "morphology: lt-proc could not be started: No such file or directory (os error 2)");
}

TEST(MorphologyCommands, AnalyseAndConjugateAsThePageSeesThem) {
  std::ostringstream log;
  lexivo::commands::CommandEnvironment env;
  env.dataDirectory = [] { return std::optional<fs::path>(); };
  env.log = &log;
  // The result is read as soon as dispatch returns, so the callback must have run by then.
  const auto call = [&](lexivo::commands::CommandDispatcher& dispatcher, const std::string& command, const json& args) {
    lexivo::commands::CommandResult result;
    dispatcher.dispatch(command, args, [&](lexivo::commands::CommandResult r) { result = std::move(r); });
    return result;
  };
  lexivo::commands::CommandDispatcher without(env);
  // A dispatcher made without a morphology answers both commands with kMorphologyMissing.
  EXPECT_EQ(call(without, "morphology_analyse", {{"words", json::array()}}).error,
            lexivo::commands::kMorphologyMissing);
  EXPECT_EQ(call(without, "morphology_conjugate", {{"infinitive", "ser"}}).error, lexivo::commands::kMorphologyMissing);

  env.morphology = std::make_shared<PortugueseMorphology>(installed());
  lexivo::commands::CommandDispatcher dispatcher(env);
  // The answer is keyed by word: the second Fui adds no entry, and a<b gets an empty analysis
  // rather than an error, which makes three words.
  const auto analysed = call(dispatcher, "morphology_analyse", {{"words", {"Fui", "casa", "Fui", "a<b"}}});
  ASSERT_TRUE(analysed.ok) << analysed.error;
  EXPECT_EQ(analysed.value["words"].size(), 3u);
  EXPECT_EQ(analysed.value["words"]["Fui"]["infinitive"], "ser");
  EXPECT_EQ(analysed.value["words"]["Fui"]["infinitives"], json({"ser", "ir"}));
  EXPECT_EQ(analysed.value["words"]["Fui"]["forms"][0],
            json({{"infinitive", "ser"}, {"tense", "preterito"}, {"person", "eu"}}));
  EXPECT_EQ(analysed.value["words"]["casa"]["infinitive"], nullptr);
  EXPECT_EQ(analysed.value["words"]["a<b"],
            json({{"infinitive", nullptr}, {"infinitives", json::array()}, {"forms", json::array()}}));
  EXPECT_EQ(call(dispatcher, "morphology_analyse", {{"words", "fui"}}).error,
            "invalid args `words` for command `morphology_analyse`: invalid type: string \"fui\", expected a sequence");
  EXPECT_EQ(call(dispatcher, "morphology_analyse", {{"words", {"fui", 3}}}).error,
            "invalid args `words` for command `morphology_analyse`: invalid type: integer `3`, expected a string");

  const auto table = call(dispatcher, "morphology_conjugate", {{"infinitive", "ter"}});
  ASSERT_TRUE(table.ok) << table.error;
  EXPECT_EQ(table.value["infinitiv"], "ter");
  EXPECT_EQ(table.value["present"]["voces_eles_elas"], "têm");
  EXPECT_EQ(table.value["conjuntivo_presente"]["nos"], "tenhamos");
  // Seven members: the infinitiv plus six tenses, as many as the cell test above counts.
  EXPECT_EQ(table.value.size(), 7u) << table.value.dump();
  // A word that is no verb gives a null value, not an error.
  EXPECT_EQ(call(dispatcher, "morphology_conjugate", {{"infinitive", "casa"}}).value, nullptr);
}
