// The main window's first size: the configured one, within the monitor's work area.
#include <gtest/gtest.h>

#include "shell/window_size.hpp"

namespace parvula::shell::detail {
namespace {

// `frame` is the width and height to take off the work area before the window is fitted.
struct Case {
    const char* what;
    Size work_area, frame, expected;
};

// Each side is worked out alone: the work area less the frame, at most the wanted size, at least
// the minimum. For {1366, 700} with frame {2, 39}, the width stays 1000 and the height becomes
// 661; for {960, 513}, 476 is left and is raised to 500. A zero work area means unknown.
TEST(WindowSize, FitsTheWorkAreaAboveTheMinimum) {
    const Size wanted{1000, 700}, minimum{800, 500};
    const Case cases[] = {
        {"a large screen keeps the configured size", {1920, 1050}, {0, 37}, {1000, 700}},
        {"1920 x 1080 at 200 %: 960 x 540, less a panel and the title bar", {960, 513}, {0, 37}, {960, 500}},
        {"1366 x 768 with a panel: the height shrinks", {1366, 700}, {2, 39}, {1000, 661}},
        {"1280 x 720 at 125 %: width and height shrink", {1024, 576}, {0, 0}, {1000, 576}},
        {"a screen below the minimum: the minimum wins", {640, 480}, {0, 30}, {800, 500}},
        {"no work area known: the configured size", {0, 0}, {0, 0}, {1000, 700}},
    };
    for (const auto& c : cases) {
        Size got = fit_window(wanted, minimum, c.work_area, c.frame);
        EXPECT_EQ(got.width, c.expected.width) << c.what;
        EXPECT_EQ(got.height, c.expected.height) << c.what;
    }
}

}  // namespace
}  // namespace parvula::shell::detail
