// Programs the engine starts run below the window's priority.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

#include "engine/os/process.hpp"

using namespace parvula;

namespace {

// The nice value of a program started the way FFmpeg and MediaInfo are.
int started_nice() {
    // Field 19 of /proc/PID/stat; the command name (field 2) is "sh" here, without spaces.
    auto run = run_captured("sh", {"-c", "cut -d' ' -f19 /proc/$$/stat"}, true);
    EXPECT_TRUE(run) << (run ? "" : run.error().text());
    if (!run) return -100;
    EXPECT_TRUE(run->exited_zero()) << run->err;
    return std::stoi(run->out);
}

}  // namespace

TEST(ToolPriority, ProgramsStartAtNiceTenButNeverAboveTheCaller) {
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(tool_nice(), kDefaultToolNice);
    EXPECT_EQ(started_nice(), std::max(own, 10));

    // A caller already lower keeps its own; on a thread of its own, as nice is per thread.
    int from_nicer = -100;
    std::thread([&] {
        setpriority(PRIO_PROCESS, 0, std::max(own, 15));
        from_nicer = started_nice();
    }).join();
    EXPECT_EQ(from_nicer, std::max(own, 15));

    // Set to 0, the programs run at the caller's priority.
    set_tool_nice(0);
    EXPECT_EQ(started_nice(), own);
    set_tool_nice(kDefaultToolNice);
}
