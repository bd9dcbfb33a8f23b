// Any file a learner picks must end as a package or as one of the known error codes, within the
// program's own limits (tools/run-fuzz holds the whole run to 1 GiB of memory), and what comes out
// must be valid UTF-8 for the JSON the page receives and keep to every limit.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "packages/package_reader.h"
#include "text/utf8.h"

using namespace lexivo::packages;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PackageLimits limits;
  // Every size limit as the program has it; the deadline answers before the fuzzer's own 5 s do.
  limits.maxReadTime = std::chrono::seconds(3);
  const auto result = readPackageBytes(std::span(data, size), limits);
  if (const auto* error = std::get_if<PackageError>(&result)) {
    static const std::set<std::string> codes = {"not_a_package", "encrypted",        "unsafe", "too_large",
                                                "version",       "not_a_collection", "damaged"};
    if (!codes.contains(error->code)) std::abort();
    return 0;
  }
  const auto& package = std::get<Package>(result);
  std::size_t notes = 0;
  if (package.noteTypes.size() > limits.maxNoteTypes) std::abort();
  for (const auto& [name, bytes] : package.media) {
    if (bytes.size() > limits.maxRecordingBytes) std::abort();
  }
  for (const auto& type : package.noteTypes) {
    if (!lexivo::text::isValidUtf8(type.name) || type.fields.size() > limits.maxFieldsPerNoteType) std::abort();
    for (const auto& name : type.fields) {
      if (!lexivo::text::isValidUtf8(name)) std::abort();
    }
    for (const auto& note : type.notes) {
      ++notes;
      if (note.fields.size() != type.fields.size()) std::abort();
      for (const auto& field : note.fields) {
        if (!lexivo::text::isValidUtf8(field)) std::abort();
      }
      if (!note.sound.empty() && !package.media.contains(note.sound)) std::abort();
    }
  }
  if (notes > limits.maxNotes) std::abort();
  return 0;
}
