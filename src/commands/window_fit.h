#pragma once
// The size a window is actually given when the page asks for one. The page asks in physical pixels
// and may ask for anything a u32 holds; an X server asked for a window of 2^31 pixels can hang, and a
// window larger than the screen's usable area is no use to anyone.
#include <cstdint>

namespace lexivo::commands {

struct LogicalSize {
  int width = 0;
  int height = 0;
};

// A window never grows past this when the monitor's work area is unknown.
inline constexpr int kLargestWindowSide = 8192;

// `asked` in physical pixels; `workArea` is the usable part of the window's monitor in logical
// pixels (0 when unknown); `scale` is the monitor's scale factor (values below 1 count as 1).
// The answer is in logical pixels, between 1 and the work area on each side.
LogicalSize fitWindowSize(std::uint32_t askedWidth, std::uint32_t askedHeight, LogicalSize workArea, int scale);

}  // namespace lexivo::commands
