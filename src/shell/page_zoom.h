#pragma once
// The page's zoom: the steps Ctrl+Plus and Ctrl+Minus move through, the learner's choice kept in the
// data folder (`display.json`, beside the data but never part of a reset, like the theme), and the
// desktop's text scaling, which stands while the learner has chosen none.
#include <gtk/gtk.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace lexivo::shell {

inline constexpr std::array<double, 10> kZoomSteps = {0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0};
inline constexpr const char* kDisplayFile = "display.json";

// Within the steps' range.
double clampZoom(double zoom);

// The next step above `zoom` (direction 1) or below it (-1); the end of the range stays where it is.
double zoomStep(double zoom, int direction);

// The learner's zoom, when they chose one and the file reads as such.
std::optional<double> readZoomChoice(const std::filesystem::path& dataDir);

// Keeps `zoom` as the learner's choice, or forgets it (nothing); a failure only costs the choice.
void writeZoomChoice(const std::filesystem::path& dataDir, std::optional<double> zoom);

// The script that tells the page its new zoom level, so it can show it for a moment: the number is
// written the same under every locale.
std::string zoomAnnouncementScript(double zoom);

// GNOME's text scaling factor, else the screen's resolution against 96 dpi; 1 when neither says.
double desktopTextScale(GtkWidget* widget);

}  // namespace lexivo::shell
