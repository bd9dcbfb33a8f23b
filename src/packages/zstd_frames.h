#pragma once
// Decompresses zstd data as it arrives without trusting the sizes its frames declare.
#include <zstd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "packages/byte_source.h"
#include "packages/unpack_budget.h"

namespace lexivo::packages {

// All frames of `compressed` one after the other, charging the budget as output appears; stops as
// soon as the budget is spent. Truncated or trailing garbage input is "damaged" (`what` names it in
// the detail).
class ZstdSource final : public ByteSource {
 public:
  ZstdSource(ByteSource& compressed, UnpackBudget& budget, std::string what);
  std::variant<std::span<const std::uint8_t>, PackageError> next() override;
  std::optional<std::uint64_t> sizeHint() const override { return declared_; }

 private:
  struct ContextDeleter {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
  };
  PackageError damaged(const std::string& detail) const { return {"damaged", what_ + ": " + detail}; }

  ByteSource& compressed_;
  UnpackBudget& budget_;
  std::string what_;
  std::unique_ptr<ZSTD_DCtx, ContextDeleter> context_;
  std::vector<std::uint8_t> output_;
  std::span<const std::uint8_t> input_;
  bool started_ = false;
  bool inputDone_ = false;
  bool frameOpen_ = false;
  std::optional<std::uint64_t> declared_;
};

}  // namespace lexivo::packages
