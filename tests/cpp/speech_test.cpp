// Own cards spoken by espeak-ng: a WAV that sox reads, kept in the capped cache and served on the page
// scheme; a synthesiser that crashes, hangs or is fed a hostile text costs one answer, never the host.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "assets/asset_server.h"
#include "commands/command_dispatcher.h"
#include "process/child_process.h"
#include "speech/speech_synthesizer.h"
#include "support/update_fixtures.h"

using namespace lexivo::speech;
using lexivo::testing::readFile;
using lexivo::testing::ScratchFolder;
using lexivo::testing::writeFile;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Long enough that speaking it takes more than a second, which the first test checks.
const std::string kSentence = "Vou pedir o pequeno-almoço no quarto.";

void writeProgram(const fs::path& file, const std::string& script) {
  // The script is made executable (0755) so it can be run as a synthesiser program.
  writeFile(file, "#!/bin/sh\n" + script);
  ::chmod(file.c_str(), 0755);
}

// A stand-in for espeak-ng: notes its arguments and what it read, and writes a minimal WAV after -w.
std::string standInSynthesizer(const fs::path& folder, const std::string& before = "") {
  const fs::path program = folder / "espeak-ng";
  // `before` is prepended to the script. The script writes each argument on its own line to `argv`
  // and copies its input to `stdin`. It takes the argument after -w as the output path and writes
  // there a short file that begins with RIFF and WAVE, followed by 64 zero bytes.
  writeProgram(program, before + "printf '%s\\n' \"$@\" > '" + (folder / "argv").string() + "'\ncat > '" +
                            (folder / "stdin").string() +
                            "'\nout=''; last=''\nfor a in \"$@\"; do [ \"$last\" = -w ] && out=\"$a\"; last=\"$a\"; "
                            "done\n{ printf 'RIFF\\044\\000\\000\\000WAVE'; head -c 64 /dev/zero; } > \"$out\"\n");
  return program.string();
}

// Running on, that is: a killed process may not have been scheduled to die yet (SIGKILL still
// pending) or may wait as a zombie for its parent; both are as good as gone.
bool processRunsOn(pid_t pid) {
  // An empty read means the /proc entry is gone and the process is reaped; a State line of Z means
  // it is a zombie.
  const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
  if (status.empty() || status.find("\nState:\tZ") != std::string::npos) return false;
  // ShdPnd is a hex mask of pending signals: 16 digits after the 9-character prefix. SIGKILL is 9,
  // so bit 8 (0x100) set means the kill is still pending.
  const auto pending = status.find("\nShdPnd:\t");
  // With no pending-signal line to check, the process is taken as running.
  if (pending == std::string::npos) return true;
  const auto signals = std::stoull(status.substr(pending + 9, 16), nullptr, 16);
  return (signals & (1ull << (SIGKILL - 1))) == 0;
}

double soxDuration(const fs::path& wav) {
  // soxi -D prints the length in seconds; if it fails, the expectations record it and atof yields
  // 0.
  const auto outcome = lexivo::process::runToEnd({"soxi", "-D", wav.string()}, "", 30s);
  EXPECT_EQ(outcome.ending, lexivo::process::RunOutcome::Ending::exited);
  EXPECT_EQ(outcome.code, 0) << "sox cannot read " << wav;
  return std::atof(outcome.output.c_str());
}

class SpeechTest : public ::testing::Test {
 protected:
  ScratchFolder scratch{"speech"};
  // Every synthesiser made by the fixture shares this folder, so a later one finds the earlier
  // ones' files.
  fs::path cacheFolder() const { return scratch.path() / "cache" / "speech"; }
  // The default program is espeak-ng as found on the search path, with a 30-second limit.
  SpeechSynthesizer synthesizer(const std::string& program = "espeak-ng", std::chrono::milliseconds limit = 30s) {
    SynthesisSettings settings;
    settings.voices.synthesizer = program;
    settings.timeLimit = limit;
    return SpeechSynthesizer(SpeechCache(cacheFolder()), settings);
  }
};

}  // namespace

TEST_F(SpeechTest, ASentenceBecomesAWaveThatSoxReadsAndASecondAskIsACacheHit) {
  auto speech = synthesizer();
  const auto spoken = speech.speak(kSentence, "pt");
  ASSERT_TRUE(spoken.ok()) << spoken.error();
  // The returned value is a cache file name, not a path.
  EXPECT_TRUE(SpeechCache::isSpeechName(spoken.value()));
  const fs::path wav = cacheFolder() / spoken.value();
  EXPECT_GT(soxDuration(wav), 1.0) << "a sentence takes more than a second to say";

  // A hit never runs the synthesiser: one that can only fail still answers the kept text.
  const fs::path broken = scratch.path() / "broken-espeak-ng";
  writeProgram(broken, "exit 1\n");
  auto cached = synthesizer(broken.string());
  // Spaces and the newline around the text are trimmed before naming, so this call hits the kept
  // file.
  const auto again = cached.speak("  " + kSentence + "\n", "pt");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value(), spoken.value()) << "the same text, spaces around it aside, has the same name";
  const auto other = cached.speak("Outra frase.", "pt");
  EXPECT_FALSE(other.ok());
  // A miss runs the failing program, and its exit status appears in the error.
  EXPECT_EQ(other.error(), "speech: espeak-ng exited with status 1");
  // The name depends on the voice as well as the text.
  EXPECT_NE(SpeechCache::nameFor("pt", kSentence), SpeechCache::nameFor("mb-pt1", kSentence));
}

TEST_F(SpeechTest, TheCacheKeepsToItsCapLeastRecentlyUsedFirst) {
  // A cap of 3000 bytes is filled by three 1000-byte files.
  const SpeechCache cache(cacheFolder(), 3000);
  std::string error;
  std::vector<std::string> names;
  // The times are set ten minutes back, one minute apart, so names[0] is the oldest.
  const auto start = fs::file_time_type::clock::now() - 10min;
  for (int i = 0; i < 3; i++) {
    names.push_back(SpeechCache::nameFor("pt", "texto " + std::to_string(i)));
    const auto made = cache.scratchFile(error);
    ASSERT_TRUE(made) << error;
    writeFile(*made, std::string(1000, 'x'));
    // scratchFile gives a new file inside the cache; keep moves it under its name and returns a
    // value that tests false on success.
    ASSERT_FALSE(cache.keep(names.back(), *made));
    fs::last_write_time(cacheFolder() / names.back(), start + std::chrono::minutes(i));
  }
  // has() refreshes the time on a hit, so names[1] becomes the oldest.
  EXPECT_TRUE(cache.has(names[0])) << "a hit makes the oldest the newest";
  const auto made = cache.scratchFile(error);
  ASSERT_TRUE(made);
  writeFile(*made, std::string(1000, 'y'));
  names.push_back(SpeechCache::nameFor("pt", "texto 3"));
  // A fourth 1000-byte file brings the total to 4000, over 3000, so the least recently used file,
  // names[1], goes.
  ASSERT_FALSE(cache.keep(names.back(), *made));
  EXPECT_TRUE(fs::exists(cacheFolder() / names[0]));
  EXPECT_FALSE(fs::exists(cacheFolder() / names[1])) << "the least recently used went";
  EXPECT_TRUE(fs::exists(cacheFolder() / names[2]));
  EXPECT_TRUE(fs::exists(cacheFolder() / names[3]));
  EXPECT_EQ(kSpeechCacheCap, 200ull << 20);
}

TEST_F(SpeechTest, TheTextReachesTheSynthesiserAsPlainTextOnItsInputOnly) {
  auto speech = synthesizer(standInSynthesizer(scratch.path()));
  // Mixes option-like words, [[ ]] brackets, tag-like text and the control byte \x01.
  const std::string hostile = "-w /tmp/elsewhere ^a/b<c>$ [[h@l'oU]] \\ @ <speak>olá</speak>\x01 --stdin";
  const auto spoken = speech.speak(hostile, "pt");
  ASSERT_TRUE(spoken.ok()) << spoken.error();
  const auto argv = readFile(scratch.path() / "argv");
  // Voice and options come before -w and its output path, and --stdin comes last, so no part of
  // the text appears among the arguments.
  EXPECT_EQ(argv.substr(0, argv.find("-w\n")), "-v\npt\n-b\n1\n") << argv;
  EXPECT_TRUE(argv.ends_with(".wav\n--stdin\n")) << argv;
  // "[[" became "[ [", and the \x01 became a space, which together with the space already there
  // gives two spaces before --stdin.
  EXPECT_EQ(readFile(scratch.path() / "stdin"),
            "-w /tmp/elsewhere ^a/b<c>$ [ [h@l'oU]] \\ @ <speak>olá</speak>  --stdin")
      << "phoneme brackets broken up, control characters spaces";
  // The -w inside the text was not taken as an option, so nothing was written there.
  EXPECT_FALSE(fs::exists("/tmp/elsewhere"));
}

TEST_F(SpeechTest, TextsOverFiveHundredCharactersAreNotSpoken) {
  auto speech = synthesizer(standInSynthesizer(scratch.path()));
  const std::string accent = "é";
  std::string longest;
  // Each é is two bytes in UTF-8, so 500 of them make 1000 bytes, yet this passes: the limit
  // counts characters.
  for (int i = 0; i < 500; i++) longest += accent;
  EXPECT_TRUE(speech.speak(longest, "pt").ok()) << "500 characters, 1000 bytes";
  // 501 characters and a far longer text get the same refusal.
  for (const auto& refused : {longest + "a", std::string(100'000, 'a')}) {
    const auto spoken = speech.speak(refused, "pt");
    ASSERT_FALSE(spoken.ok());
    EXPECT_EQ(spoken.error(), "speech: texts longer than 500 characters are not spoken");
  }
  for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
           {" \n\t", "speech: there is no text to speak"}, {"\xC3(", "speech: the text is not UTF-8"}}) {
    const auto spoken = speech.speak(text, "pt");
    ASSERT_FALSE(spoken.ok());
    EXPECT_EQ(spoken.error(), error);
  }
}

TEST_F(SpeechTest, ASynthesiserThatCrashesOrHangsCostsOneAnswer) {
  const fs::path crashing = scratch.path() / "crashing";
  // The script kills itself with SIGSEGV, which is signal 11 on Linux.
  writeProgram(crashing, "kill -SEGV $$\n");
  const auto crashed = synthesizer(crashing.string()).speak(kSentence, "pt");
  ASSERT_FALSE(crashed.ok());
  EXPECT_EQ(crashed.error(), "speech: espeak-ng was ended by signal 11");

  // Like espeak-ng running mbrola: the child's own child is ended with it.
  const fs::path hanging = scratch.path() / "hanging";
  const fs::path pids = scratch.path() / "pids";
  // The script starts sleep in the background, writes its pid and then its own pid to the file,
  // and waits, so both processes must be ended.
  writeProgram(hanging, "sleep 60 & echo $! > '" + pids.string() + "'; echo $$ >> '" + pids.string() + "'; wait\n");
  const auto began = std::chrono::steady_clock::now();
  const auto hung = synthesizer(hanging.string(), 500ms).speak(kSentence, "pt");
  ASSERT_FALSE(hung.ok());
  EXPECT_EQ(hung.error(), "speech: espeak-ng did not finish within 500 ms");
  // Far under sleep's 60 seconds, so the call did not wait for the child to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  std::istringstream ids(readFile(pids));
  int count = 0;
  for (pid_t pid; ids >> pid; count++) EXPECT_FALSE(processRunsOn(pid)) << pid;
  // Both pids were written and checked.
  EXPECT_EQ(count, 2);
  std::vector<std::string> left;
  // The cache folder is empty after the timeout, so nothing half-written was kept.
  for (const auto& entry : fs::directory_iterator(cacheFolder())) left.push_back(entry.path().filename());
  EXPECT_TRUE(left.empty()) << "no half-made file stays: " << (left.empty() ? "" : left.front());
  // The real espeak-ng is used again to show that the earlier failures left nothing behind.
  EXPECT_TRUE(synthesizer().speak("Olá.", "pt").ok()) << "the next text is spoken as ever";
}

TEST_F(SpeechTest, MbrolasVoiceIsOfferedOnlyWhenItsProgramAndVoiceFileAreThere) {
  const fs::path bin = scratch.path() / "bin";
  const fs::path voices = scratch.path() / "mbrola";
  fs::create_directories(bin);
  writeProgram(bin / "espeak-ng", "exit 0\n");
  VoiceSources sources;
  sources.mbrolaVoices = voices;
  // The search path is the scratch bin folder only, so only the scripts placed there count.
  sources.searchPath = bin.string();
  const auto ids = [&] {
    std::string list;
    for (const auto& voice : installedVoices(sources)) list += voice.id + " ";
    return list;
  };
  EXPECT_EQ(ids(), "pt ");
  writeProgram(bin / "mbrola", "exit 0\n");
  EXPECT_EQ(ids(), "pt ") << "the program without the voice";
  fs::create_directories(voices / "pt1");
  writeFile(voices / "pt1" / "pt1", "a voice");
  // A voice is offered only when both the mbrola program and voices/pt1/pt1 exist.
  EXPECT_EQ(ids(), "pt mb-pt1 ");
  fs::remove(bin / "mbrola");
  EXPECT_EQ(ids(), "pt ") << "the voice without the program";
  fs::remove(bin / "espeak-ng");
  EXPECT_EQ(ids(), "") << "no voice without the synthesiser";

  // Where mb-pt1 is not installed, asking for it is refused before anything runs.
  const auto spoken = synthesizer(standInSynthesizer(scratch.path())).speak(kSentence, "mb-pt1");
  ASSERT_FALSE(spoken.ok());
  EXPECT_EQ(spoken.error(), "speech: this voice is not installed");
}

TEST_F(SpeechTest, TheCommandAnswersAnAddressThePageSchemeServesAsWav) {
  SynthesisSettings settings;
  settings.voices.synthesizer = standInSynthesizer(scratch.path());
  // The environment keeps shared ownership of the synthesiser.
  auto speech = std::make_shared<SpeechSynthesizer>(SpeechCache(cacheFolder()), settings);
  std::ostringstream log;
  lexivo::commands::CommandEnvironment env;
  env.dataDirectory = [&] { return std::optional<fs::path>(scratch.path()); };
  env.log = &log;
  env.speech = speech;
  lexivo::commands::CommandDispatcher dispatcher(env);
  const auto call = [&](const std::string& command, const nlohmann::json& args) {
    lexivo::commands::CommandResult result;
    dispatcher.dispatch(command, args, [&](lexivo::commands::CommandResult r) { result = std::move(r); });
    return result;
  };
  const auto voices = call("speech_voices", nlohmann::json::object());
  ASSERT_TRUE(voices.ok);
  EXPECT_EQ(voices.value["voices"][0]["id"], "pt");
  // Without a voice the command uses pt, so src is the speech/ prefix plus the pt name of the
  // text.
  const auto spoken = call("speech_synthesize", {{"text", "Olá"}});
  ASSERT_TRUE(spoken.ok) << spoken.error;
  const std::string src = spoken.value["src"];
  EXPECT_EQ(src, "speech/" + SpeechCache::nameFor("pt", "Olá"));
  const auto refused = call("speech_synthesize", {{"voice", "pt"}});
  EXPECT_EQ(refused.error,
            "invalid args `text` for command `speech_synthesize`: command speech_synthesize missing required key text");
  // The refusal is also written to the log, with the command in brackets.
  EXPECT_EQ(call("speech_synthesize", {{"text", "Olá"}, {"voice", "en"}}).error, "speech: this voice is not installed");
  EXPECT_NE(log.str().find("[speech_synthesize] speech: this voice is not installed"), std::string::npos) << log.str();

  const lexivo::assets::FileTable table({}, {});
  // An empty file table plus a reader for names under speech/, taken from the cache folder.
  const lexivo::assets::AssetServer server(table, "lexivo://localhost", {}, {}, [&](std::string_view name) {
    return SpeechCache::read(cacheFolder(), name);
  });
  // The query string is ignored; the only extra header is nosniff, and the body is the script's
  // file, starting with RIFF.
  const auto served = server.serve("lexivo://localhost/" + src + "?t=1");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.contentType, "audio/wav");
  ASSERT_EQ(served.headers.size(), 1u);
  EXPECT_EQ(served.headers[0], (std::pair<std::string, std::string>{"X-Content-Type-Options", "nosniff"}));
  EXPECT_EQ(std::string(served.body.begin(), served.body.begin() + 4), "RIFF");
  // A file that is not a speech name is put in the cache to show it is not served.
  writeFile(cacheFolder() / "notes.txt", "x");
  for (const std::string& path :
       {"speech/../speech/" + src.substr(7), std::string("speech/notes.txt"), "speech/" + std::string(32, 'A') + ".wav",
        "speech/" + std::string(32, 'a') + ".wav", std::string("speech/")}) {
    // Each of these gives 500: a path through .., a name that is not a speech name, names that
    // point at no kept file, and the bare prefix.
    EXPECT_EQ(server.serve("lexivo://localhost/" + path).status, 500) << path;
  }
}
