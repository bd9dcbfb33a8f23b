#pragma once
// Spoken texts kept in the cache folder as `<32 hex digits>.wav`, named by a digest of the voice and
// the text, so a card is synthesised once and its name never stands for another text. The folder is
// capped: when it grows past the cap, the files used least recently go first.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lexivo::speech {

inline constexpr std::uintmax_t kSpeechCacheCap = 200ull << 20;

class SpeechCache {
 public:
  explicit SpeechCache(std::filesystem::path folder, std::uintmax_t cap = kSpeechCacheCap)
      : folder_(std::move(folder)), cap_(cap) {}

  const std::filesystem::path& folder() const { return folder_; }

  // The name `text` spoken by `voice` is kept under.
  static std::string nameFor(std::string_view voice, std::string_view text);
  // The only names the folder serves.
  static bool isSpeechName(std::string_view name);

  // Whether `name` is kept; a hit counts as a use, so the file moves to the back of the queue.
  bool has(const std::string& name) const;
  // A free path in the folder for a synthesis to write to before keep(); the folder is made first.
  std::optional<std::filesystem::path> scratchFile(std::string& error) const;
  // Moves `made` into place as `name`, then trims the folder to the cap (never removing `name`).
  std::optional<std::string> keep(const std::string& name, const std::filesystem::path& made) const;
  void trim(const std::string& spare) const;

  // The bytes of a kept file, for the page scheme; nothing for another name or a missing file.
  static std::optional<std::vector<std::uint8_t>> read(const std::filesystem::path& folder, std::string_view name);

 private:
  std::filesystem::path folder_;
  std::uintmax_t cap_;
};

}  // namespace lexivo::speech
