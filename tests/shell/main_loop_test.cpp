// Work handed to the main loop from a worker runs on the main thread, even when no loop runs
// at the moment it is handed over (as after the window has closed).
#include "shell/main_loop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace parvula::shell {
namespace {

TEST(OnMainLoop, NeverRunsOnTheCallingThreadEvenWithoutALoop) {
    bool ran = false;
    std::thread::id ran_on;
    std::thread worker([&] {
        on_main_loop([&] {
            ran = true;
            ran_on = std::this_thread::get_id();
        });
    });
    worker.join();
    EXPECT_FALSE(ran) << "ran on the worker while no loop was running";

    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_TRUE(ran);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(OnMainLoop, KeepsTheOrderOfWhatOneThreadHandsOver) {
    std::vector<int> seen;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) on_main_loop([&seen, i] { seen.push_back(i); });
    });
    worker.join();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TEST(OnMainLoop, HandedOverOnTheMainThreadItRunsLaterInTurn) {
    // As the end of a run is told to the desktop, then its answer goes to the page, both
    // handed over from a callback of the loop itself.
    std::vector<std::string> seen;
    on_main_loop([&] {
        on_main_loop([&] { seen.push_back("desktop"); });
        seen.push_back("handed over");
        on_main_loop([&] { seen.push_back("page"); });
    });
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"handed over", "desktop", "page"}));
}

}  // namespace
}  // namespace parvula::shell
