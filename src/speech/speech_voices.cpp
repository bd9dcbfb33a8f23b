/*
 * Lists the voices usable here: none without espeak-ng, the default Portuguese voice with it, and
 * mb-pt1 only when the mbrola program and its pt1 voice file both exist.
 */
#include "speech/speech_voices.h"

#include "process/child_process.h"

namespace lexivo::speech {

namespace fs = std::filesystem;

using process::findProgram;

std::vector<SpeechVoice> installedVoices(const VoiceSources& sources) {
  std::vector<SpeechVoice> voices;
  if (!findProgram(sources.synthesizer, sources.searchPath)) return voices;
  voices.push_back({kDefaultVoice, "espeak-ng, português europeu"});
  std::error_code code;
  if (findProgram(sources.mbrolaProgram, sources.searchPath) &&
      fs::is_regular_file(sources.mbrolaVoices / "pt1" / "pt1", code)) {
    voices.push_back({"mb-pt1", "MBROLA pt1, português europeu"});
  }
  return voices;
}

}  // namespace lexivo::speech
