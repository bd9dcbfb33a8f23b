/*
 * Converts an asked window size from physical to logical pixels by dividing each side by the scale
 * (below 1 counts as 1), then clamps it between 1 and the work area's side.
 */
#include "commands/window_fit.h"

#include <algorithm>

namespace lexivo::commands {

namespace {

int fitSide(std::uint32_t asked, int available, int scale) {
  const int limit = available > 0 ? available : kLargestWindowSide;
  // Integer division rounds down: 3001 at scale 2 gives 1500, and 1 at scale 2 gives 0, which the
  // clamp lifts to 1.
  const std::uint32_t logical = asked / static_cast<std::uint32_t>(scale);
  return static_cast<int>(std::clamp<std::uint32_t>(logical, 1u, static_cast<std::uint32_t>(limit)));
}

}  // namespace

LogicalSize fitWindowSize(std::uint32_t askedWidth, std::uint32_t askedHeight, LogicalSize workArea, int scale) {
  const int factor = std::max(1, scale);
  return {fitSide(askedWidth, workArea.width, factor), fitSide(askedHeight, workArea.height, factor)};
}

}  // namespace lexivo::commands
