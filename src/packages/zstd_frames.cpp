#include "packages/zstd_frames.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <bit>
#include <memory>

namespace lexivo::packages {

namespace {

struct DecompressContextDeleter {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

constexpr int kDefaultWindowLogMax = 27;  // zstd's own default: 128 MiB

// A frame header may ask for a window of up to 128 MiB before it has produced a byte; never allow
// more window than the output could fill, with a floor that every ordinary compressor setting fits.
int windowLogFor(std::uint64_t maxOutput) {
  const int needed = static_cast<int>(std::bit_width(maxOutput));
  return std::clamp(needed, 23, kDefaultWindowLogMax);
}

}  // namespace

std::variant<std::vector<std::uint8_t>, ZstdFailure> decompressZstd(std::span<const std::uint8_t> compressed,
                                                                    UnpackBudget& budget) {
  std::unique_ptr<ZSTD_DCtx, DecompressContextDeleter> context(ZSTD_createDCtx());
  if (!context) return ZstdFailure::damaged;
  ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, windowLogFor(budget.remaining()));

  std::vector<std::uint8_t> output;
  std::vector<std::uint8_t> chunk(ZSTD_DStreamOutSize());
  ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
  while (true) {
    ZSTD_outBuffer out{chunk.data(), chunk.size(), 0};
    const std::size_t result = ZSTD_decompressStream(context.get(), &out, &in);
    if (ZSTD_isError(result)) {
      return ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge ? ZstdFailure::tooLarge
                                                                                   : ZstdFailure::damaged;
    }
    if (!budget.take(out.pos)) return ZstdFailure::tooLarge;
    output.insert(output.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(out.pos));
    const bool inputDone = in.pos == in.size;
    if (result == 0 && inputDone) return output;  // the last frame ended with the input
    // More output may be waiting while the chunk came back full; otherwise input is missing.
    if (inputDone && out.pos < out.size) return ZstdFailure::damaged;
  }
}

}  // namespace lexivo::packages
