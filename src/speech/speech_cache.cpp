/*
 * Keeps synthesised speech as WAV files in one folder, each named by a hex digest of the engine,
 * the voice and the text. A synthesis asks scratchFile for an unused path, writes there, and
 * passes it to keep, which renames it to its final name and then trims the folder. has touches a
 * file's modification time, and trim orders files by that time, so the least recently used go
 * first. Scratch names carry a prefix that isSpeechName rejects, so they are never served, and
 * trim deletes scratch files more than an hour old.
 */
#include "speech/speech_cache.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "assets/disk_file.h"
#include "text/digest.h"

namespace lexivo::speech {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExtension = ".wav";
constexpr std::string_view kScratchPrefix = ".making-";
// Larger than a 500-character text spoken slowly; a file beyond it is not served.
constexpr std::uintmax_t kLargestSpeech = 64ull << 20;
// A scratch file this old belongs to a synthesis that was killed with the program.
constexpr auto kAbandonedScratch = std::chrono::hours(1);

}  // namespace

// The same voice and text always give the same name, so a later request finds the file an earlier
// one made.
std::string SpeechCache::nameFor(std::string_view voice, std::string_view text) {
  // The engine is named too, so that another synthesiser would never be served this one's files.
  std::string material = "espeak-ng\n";
  material.append(voice).append("\n").append(text);
  // isSpeechName expects the digest to be 32 hex digits, so a name made here always passes it.
  return text::digestHex(material) + std::string(kExtension);
}

bool SpeechCache::isSpeechName(std::string_view name) {
  // Exactly 36 characters: 32 digest digits, then ".wav". Scratch names, names with path
  // separators and anything else a page asks for are refused.
  return name.size() == 32 + kExtension.size() && name.ends_with(kExtension) && text::isDigestHex(name.substr(0, 32));
}

bool SpeechCache::has(const std::string& name) const {
  std::error_code code;
  const fs::path file = folder_ / name;
  // The name is checked before the disk is touched, so the path always stays inside the folder.
  if (!isSpeechName(name) || !fs::is_regular_file(file, code)) return false;
  // The new time is the use mark that trim sorts by. If setting it fails, the hit still counts.
  fs::last_write_time(file, fs::file_time_type::clock::now(), code);
  return true;
}

std::optional<fs::path> SpeechCache::scratchFile(std::string& error) const {
  // Shared by every cache in the process. Together with the process id it keeps two threads, or
  // two processes sharing the folder, from picking the same scratch name, e.g.
  // ".making-4242-0.wav", then ".making-4242-1.wav".
  static std::atomic<unsigned> counter{0};
  std::error_code code;
  fs::create_directories(folder_, code);
  if (code) {
    error = code.message();
    return std::nullopt;
  }
  return folder_ / (std::string(kScratchPrefix) + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                    std::string(kExtension));
}

std::optional<std::string> SpeechCache::keep(const std::string& name, const fs::path& made) const {
  std::error_code code;
  // The rename stays inside one folder, so the finished file appears whole under its name. If it
  // fails, the scratch file is deleted and an error text is returned.
  fs::rename(made, folder_ / name, code);
  if (code) {
    fs::remove(made, code);
    return code.message();
  }
  // The new file is spared, so a tight cap never removes the file the caller is about to serve.
  trim(name);
  return std::nullopt;
}

void SpeechCache::trim(const std::string& spare) const {
  struct Kept {
    fs::path file;
    fs::file_time_type used;
    std::uintmax_t size;
  };
  std::vector<Kept> kept;
  std::uintmax_t total = 0;
  std::error_code code;
  const auto now = fs::file_time_type::clock::now();
  // The walk stops at the first error from the iterator itself. Trimming then works only with what
  // was gathered so far.
  for (fs::directory_iterator it(folder_, code), end; !code && it != end; it.increment(code)) {
    const std::string name = it->path().filename().string();
    std::error_code entryCode;
    const auto used = it->last_write_time(entryCode);
    // An entry whose time or type cannot be read is skipped: it is neither counted nor removed.
    if (entryCode || !it->is_regular_file(entryCode)) continue;
    if (name.starts_with(kScratchPrefix)) {
      if (now - used > kAbandonedScratch) fs::remove(it->path(), entryCode);
      continue;
    }
    if (!isSpeechName(name)) continue;
    const auto size = it->file_size(entryCode);
    if (entryCode) continue;
    total += size;
    // The spared file counts toward the total but is never a candidate. With a 200 MiB cap, 210
    // MiB in total and two oldest files of 6 MiB each, both are removed, leaving 198 MiB.
    if (name != spare) kept.push_back({it->path(), used, size});
  }
  if (total <= cap_) return;
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.used < b.used; });
  for (const auto& file : kept) {
    if (total <= cap_) break;
    // The total only drops when a remove succeeds. A file that cannot be removed is passed over
    // and the next oldest is tried.
    if (fs::remove(file.file, code)) total -= file.size;
  }
}

std::optional<std::vector<std::uint8_t>> SpeechCache::read(const fs::path& folder, std::string_view name) {
  if (!isSpeechName(name)) return std::nullopt;
  // Files larger than kLargestSpeech are not read.
  return assets::readDiskFile(folder / std::string(name), kLargestSpeech);
}

}  // namespace lexivo::speech
