// The zoom steps the keys move through, and the learner's choice kept across starts.
#include "shell/page_zoom.h"

#include <gtest/gtest.h>

#include <clocale>

#include "support/update_fixtures.h"

using namespace lexivo::shell;
using lexivo::testing::ScratchFolder;
using lexivo::testing::writeFile;

// The table covers a factor already on a step (1.0 moves to 1.1 or 0.9), the two ends, where the
// factor stays put (2.0 up, 0.5 down), and factors between steps, which go to the nearest step in
// the direction moved (1.3 goes up to 1.5 and down to 1.25). It also covers factors outside the
// range, which act as the nearer end first: 9.0 down gives what 2.0 down gives, 1.75, and 0.1 up
// gives what 0.5 up gives, 0.67.
TEST(PageZoom, KeysMoveThroughTheStepsAndStopAtTheEnds) {
  struct Case {
    double from;
    int direction;
    double to;
  };
  for (const auto& [from, direction, to] : std::vector<Case>{{1.0, 1, 1.1},
                                                             {1.0, -1, 0.9},
                                                             {2.0, 1, 2.0},
                                                             {0.5, -1, 0.5},
                                                             {1.3, 1, 1.5},  // a desktop factor between steps
                                                             {1.3, -1, 1.25},
                                                             {0.67, 1, 0.8},
                                                             {9.0, -1, 1.75},
                                                             {0.1, 1, 0.67}}) {
    // EXPECT_DOUBLE_EQ allows a few units of rounding, so a step reached by arithmetic still
    // matches its literal; the streamed pair names the failing case.
    EXPECT_DOUBLE_EQ(zoomStep(from, direction), to) << from << " " << direction;
  }
}

TEST(PageZoom, TheChoiceIsKeptForgottenAndNeverReadOutOfRange) {
  ScratchFolder data("page-zoom");
  // A fresh scratch folder has no display file, so there is no choice yet.
  EXPECT_FALSE(readZoomChoice(data.path()));
  writeZoomChoice(data.path(), 1.25);
  EXPECT_EQ(readZoomChoice(data.path()), 1.25);
  // Writing nullopt forgets the choice; it does not store a value.
  writeZoomChoice(data.path(), std::nullopt);
  EXPECT_FALSE(readZoomChoice(data.path()));
  // The file is written directly, past writeZoomChoice, as a hand-edited file would be.
  writeFile(data.path() / kDisplayFile, R"({"zoom": 40})");
  // An out-of-range number is clamped to the top step, not dropped: 40 reads as 2.0.
  EXPECT_EQ(readZoomChoice(data.path()), 2.0);
  writeFile(data.path() / kDisplayFile, R"({"zoom": "big"})");
  // A value that is not a number is dropped, and the read yields no choice.
  EXPECT_FALSE(readZoomChoice(data.path()));
}

TEST(PageZoom, ThePageIsToldTheLevelInTheSameNotationUnderEveryLocale) {
  // Passing nullptr only queries the current locale; the name is copied into a string because a
  // later setlocale call may overwrite the returned text.
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  const std::string kept = before ? before : "C";
  // A locale that writes a decimal comma, where one is installed; the C locale otherwise.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // Under a decimal-comma locale, formatting that follows LC_NUMERIC would write 1,25; the
  // expected text needs a point whatever the locale.
  EXPECT_EQ(zoomAnnouncementScript(1.25),
            "window.dispatchEvent(new CustomEvent('lexivo-zoom', {detail: {zoom: 1.25}}))");
  // 9.0 is clamped to 2.0 and written with one decimal, so the text is 2.0, not 2.
  EXPECT_EQ(zoomAnnouncementScript(9.0), "window.dispatchEvent(new CustomEvent('lexivo-zoom', {detail: {zoom: 2.0}}))");
  // The locale is restored so that tests run after this one do not format numbers with a comma.
  std::setlocale(LC_NUMERIC, kept.c_str());
}
