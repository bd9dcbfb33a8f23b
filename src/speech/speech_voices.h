#pragma once
// The Portuguese voices this machine can speak with: espeak-ng's own European-Portuguese voice, and
// MBROLA's European-Portuguese voice only when MBROLA and that voice's file are really installed
// (espeak-ng lists `mb-pt1` either way, and fails on it without them).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lexivo::speech {

struct SpeechVoice {
  std::string id;    // what espeak-ng's -v takes, and what the page stores as the learner's choice
  std::string name;  // how the voice is shown
};

inline constexpr const char* kDefaultVoice = "pt";

// Where voices are looked for; the tests point them at stand-in folders.
struct VoiceSources {
  std::string synthesizer = "espeak-ng";
  std::string mbrolaProgram = "mbrola";
  std::filesystem::path mbrolaVoices = "/usr/share/mbrola";
  std::optional<std::string> searchPath;  // PATH; nothing: the environment's
};

// No voice at all without the synthesiser.
std::vector<SpeechVoice> installedVoices(const VoiceSources& sources);

}  // namespace lexivo::speech
