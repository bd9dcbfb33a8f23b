/*
 * Inflates a Brotli-compressed span by feeding the library's streaming decoder 4 KiB of input at a
 * time and appending each 4 KiB output window to one growing vector. The decoder state is held by
 * a unique_ptr, so every return path destroys it. A decoder error, a truncated stream or bytes
 * left after the end all yield nothing.
 */
#include "assets/brotli_decode.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace lexivo::assets {

namespace {
constexpr std::size_t kBufferSize = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
}  // namespace

std::optional<std::vector<std::uint8_t>> brotliDecode(std::span<const std::uint8_t> compressed, std::size_t sizeHint) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve(sizeHint);
  std::array<std::uint8_t, kBufferSize> input{};
  std::array<std::uint8_t, kBufferSize> output{};
  std::size_t consumed = 0;

  std::size_t availableIn = 0;
  const std::uint8_t* nextIn = input.data();
  for (;;) {
    // Input is refilled only once the decoder has taken all of the last chunk; after
    // NEEDS_MORE_OUTPUT the same unread input is offered again.
    if (availableIn == 0 && consumed < compressed.size()) {
      const std::size_t chunk = std::min(kBufferSize, compressed.size() - consumed);
      std::copy_n(compressed.begin() + static_cast<std::ptrdiff_t>(consumed), chunk, input.begin());
      consumed += chunk;
      availableIn = chunk;
      nextIn = input.data();
    }
    std::size_t availableOut = output.size();
    std::uint8_t* nextOut = output.data();
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
    out.insert(out.end(), output.data(), nextOut);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (availableIn != 0 || consumed != compressed.size()) return std::nullopt;  // trailing garbage
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // An empty span ends here on the first pass: nothing was loaded, so the decoder asks for
        // input that does not exist.
        if (consumed == compressed.size() && availableIn == 0) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace lexivo::assets
