/*
 * Works out the page's zoom: clamping to the step range, finding the next step up or down,
 * building the script that tells the page a level, storing the learner's choice as JSON in the
 * data folder, and reading the desktop's text scale. A value read back is clamped, so the file
 * cannot push the zoom outside the steps.
 */
#include "shell/page_zoom.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <nlohmann/json.hpp>

#include "commands/file_replace.h"
#include "history/data_switch.h"

namespace lexivo::shell {

namespace fs = std::filesystem;

namespace {

// A zoom within half a percent of a step counts as that step: for example 1.0999 going up skips
// 1.1, since 1.1 is not above 1.1049, and lands on 1.25.
constexpr double kSameStep = 0.005;

}  // namespace

double clampZoom(double zoom) {
  // NaN and infinities become 1.0 rather than passing through std::clamp.
  if (!std::isfinite(zoom)) return 1.0;
  return std::clamp(zoom, kZoomSteps.front(), kZoomSteps.back());
}

double zoomStep(double zoom, int direction) {
  zoom = clampZoom(zoom);
  if (direction > 0) {
    for (double step : kZoomSteps) {
      if (step > zoom + kSameStep) return step;
    }
    // Nothing above means the top stays: 2.0 up gives 2.0, while 1.0 up gives 1.1.
    return kZoomSteps.back();
  }
  for (auto step = kZoomSteps.rbegin(); step != kZoomSteps.rend(); ++step) {
    if (*step < zoom - kSameStep) return *step;
  }
  // Likewise 0.5 down gives 0.5, and 0.9 down gives 0.8.
  return kZoomSteps.front();
}

std::string zoomAnnouncementScript(double zoom) {
  // nlohmann::json writes the number with a dot under every locale.
  return "window.dispatchEvent(new CustomEvent('lexivo-zoom', {detail: {zoom: " +
         nlohmann::json(clampZoom(zoom)).dump() + "}}))";
}

std::optional<double> readZoomChoice(const fs::path& dataDir) {
  bool missing = false;
  std::string error;
  // missing and error are filled in but not used; any read failure just means no choice.
  const auto text = history::readWhole(dataDir / kDisplayFile, missing, error);
  if (!text) return std::nullopt;
  // Parsing without exceptions gives a discarded value on bad text, which fails is_object below.
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object() || !json.contains("zoom") || !json["zoom"].is_number()) return std::nullopt;
  return clampZoom(json["zoom"].get<double>());
}

void writeZoomChoice(const fs::path& dataDir, std::optional<double> zoom) {
  std::error_code code;
  if (!zoom) {
    // Forgetting removes the file; a remove error is ignored.
    fs::remove(dataDir / kDisplayFile, code);
    return;
  }
  // The folder is created first, in case it does not exist yet; an error here is not checked, and
  // a failed write is reported below.
  fs::create_directories(dataDir, code);
  if (auto failure = commands::replaceFile(dataDir / kDisplayFile, nlohmann::json{{"zoom", *zoom}}.dump())) {
    std::cerr << "[zoom] not kept: error " << *failure << '\n';
  }
}

double desktopTextScale(GtkWidget* widget) {
  // Creating settings for a schema that is not installed aborts the program: look it up first.
  if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
    g_autoptr(GSettingsSchema) schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (schema && g_settings_schema_has_key(schema, "text-scaling-factor")) {
      g_autoptr(GSettings) settings = g_settings_new_full(schema, nullptr, nullptr);
      const double factor = g_settings_get_double(settings, "text-scaling-factor");
      // A factor of 0 or below is ignored and the screen resolution decides.
      if (factor > 0) return factor;
    }
  }
  const double dpi = gdk_screen_get_resolution(gtk_widget_get_screen(widget));
  // GDK gives a negative resolution when none is set, which yields 1.0; for example 120 dpi gives
  // 1.25.
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

}  // namespace lexivo::shell
