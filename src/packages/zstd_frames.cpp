#include "packages/zstd_frames.h"

#include <zstd_errors.h>

#include <algorithm>

namespace lexivo::packages {

namespace {

// A frame header may ask for a window of up to 128 MiB before it has produced a byte, and the
// decompressor fills one of that size beside the output. The program that writes these packages
// uses windows of 8 MiB at most; twice that is room enough, and a window larger is memory the budget
// never sees.
constexpr int kWindowLogMax = 24;

}  // namespace

ZstdSource::ZstdSource(ByteSource& compressed, UnpackBudget& budget, std::string what)
    : compressed_(compressed), budget_(budget), what_(std::move(what)), context_(ZSTD_createDCtx()) {
  if (context_) ZSTD_DCtx_setParameter(context_.get(), ZSTD_d_windowLogMax, kWindowLogMax);
  output_.resize(ZSTD_DStreamOutSize());
}

std::variant<std::span<const std::uint8_t>, PackageError> ZstdSource::next() {
  if (!context_) return damaged("no decompression context");
  while (true) {
    if (auto stop = budget_.interruption()) return *stop;
    if (input_.empty() && !inputDone_) {
      auto chunk = compressed_.next();
      if (auto* error = std::get_if<PackageError>(&chunk)) return *error;
      input_ = std::get<std::span<const std::uint8_t>>(chunk);
      inputDone_ = input_.empty();
      if (!started_ && !inputDone_) {
        started_ = true;
        const auto size = ZSTD_getFrameContentSize(input_.data(), input_.size());
        if (size != ZSTD_CONTENTSIZE_UNKNOWN && size != ZSTD_CONTENTSIZE_ERROR) declared_ = size;
      }
    }
    if (inputDone_ && !frameOpen_) {
      if (!started_) return damaged("no zstd data");
      return std::span<const std::uint8_t>();
    }
    ZSTD_inBuffer in{input_.data(), input_.size(), 0};
    ZSTD_outBuffer out{output_.data(), output_.size(), 0};
    const std::size_t result = ZSTD_decompressStream(context_.get(), &out, &in);
    input_ = input_.subspan(in.pos);
    if (ZSTD_isError(result)) {
      if (ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge) {
        return PackageError{"too_large", "zstd window"};
      }
      return damaged("no zstd data");
    }
    frameOpen_ = result != 0;
    if (!budget_.take(out.pos)) return PackageError{"too_large", "maxUnpackedBytes"};
    if (out.pos > 0) return std::span<const std::uint8_t>(output_.data(), out.pos);
    // Nothing came out although the input is all there: the last frame is cut off.
    if (inputDone_ && frameOpen_ && in.pos == 0) return damaged("cut off");
  }
}

}  // namespace lexivo::packages
