// What a program started by spawn_program is handed: the descriptors asked for at their
// numbers, an empty standard input, the tools' priority, and nothing more of ours.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "engine/os/process.hpp"
#include "engine/os/unique_fd.hpp"

using namespace parvula;

namespace {

std::string read_all(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    return text;
}

// How /proc names the pipe open at `fd`.
std::string pipe_name(int fd) {
    struct stat st;
    EXPECT_EQ(fstat(fd, &st), 0);
    return "pipe:[" + std::to_string(st.st_ino) + "]";
}

}  // namespace

TEST(SpawnProgram, HandsOverOnlyTheGivenDescriptors) {
    int out[2], side[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(side, O_CLOEXEC), 0);
    UniqueFd out_r(out[0]), out_w(out[1]), side_r(side[0]), side_w(side[1]);
    UniqueFd stray(open("/dev/zero", O_RDONLY));  // left open across exec, as a library may
    ASSERT_TRUE(stray);
    // Its input, what it holds there, its nice value, then what each of its descriptors is.
    const std::string script =
        "readlink /proc/$$/fd/0; wc -c; cut -d' ' -f19 /proc/$$/stat; echo side >&3; "
        "for f in /proc/$$/fd/*; do readlink \"$f\"; done; exit 0";  // the listing's own is gone
    auto started = spawn_program("sh", {"-c", script}, {{out_w.get(), 1}, {side_w.get(), 3}}, true);
    ASSERT_TRUE(started) << started.error().text();
    out_w.reset();
    side_w.reset();
    std::vector<std::string> lines;
    std::istringstream said(read_all(out_r.get()));
    for (std::string line; std::getline(said, line);) lines.push_back(line);
    EXPECT_EQ(read_all(side_r.get()), "side\n");
    auto status = wait_for_program(started->pid);
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "/dev/null");
    EXPECT_EQ(lines[1], "0");
    EXPECT_EQ(lines[2], std::to_string(started->nice));
    // Each pipe once, at the number it was given: no copy made on the way is left open.
    EXPECT_EQ(std::count(lines.begin() + 3, lines.end(), pipe_name(out_r.get())), 1);
    EXPECT_EQ(std::count(lines.begin() + 3, lines.end(), pipe_name(side_r.get())), 1);
    EXPECT_EQ(std::count(lines.begin() + 3, lines.end(), "/dev/zero"), 0);

    auto bad = spawn_program("true", {}, {{-1, 3}}, true);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().os_errno, EBADF);
    auto missing = spawn_program("/nonexistent/program", {}, {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().os_errno, ENOENT);
}

TEST(SpawnProgram, OptionsAreSetBeforeTheProgramRuns) {
    // A folder removed while open: no name can be found in it.
    char templ[] = "/tmp/parvula-spawn-XXXXXX";
    ASSERT_TRUE(mkdtemp(templ));
    UniqueFd folder(open(templ, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    SpawnOptions options;
    options.address_space_limit = 3ull << 30;
    options.own_process_group = true;
    options.working_dir_fd = folder.get();
    const std::string script =
        "grep 'Max address space' /proc/self/limits | tr -s ' ' | cut -d' ' -f4,5; "
        "[ \"$(cut -d' ' -f5 /proc/$$/stat)\" = $$ ] && echo leader; readlink /proc/$$/cwd";
    struct Case {
        SpawnOptions options;
        std::string expected;
    } cases[] = {
        {options, std::to_string(3ull << 30) + " " + std::to_string(3ull << 30) + "\nleader\n" + templ + "\n"},
        {{}, "unlimited unlimited\n" + std::filesystem::current_path().string() + "\n"},
    };
    for (const auto& c : cases) {
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        UniqueFd out_r(out[0]), out_w(out[1]);
        auto started = spawn_program("sh", {"-c", script}, {{out_w.get(), 1}}, true, nullptr, c.options);
        ASSERT_TRUE(started) << started.error().text();
        out_w.reset();
        EXPECT_EQ(read_all(out_r.get()), c.expected);
        ASSERT_TRUE(wait_for_program(started->pid));
    }
    rmdir(templ);
}

TEST(RunCaptured, ATimeLimitOrAStopEndsTheProgramAndWhatItStarted) {
    using namespace std::chrono_literals;
    std::atomic<bool> stop{false};
    // It starts a helper that outlives it, says something, then waits for ever.
    const std::string script = "sleep 60 & echo $! > /dev/fd/3; echo started; exec sleep 60";
    struct Case {
        std::optional<std::chrono::milliseconds> limit;
        bool stop_later;
        RunEnd end;
    } cases[] = {
        {500ms, false, RunEnd::timed_out},
        {std::nullopt, true, RunEnd::stopped},
    };
    for (const auto& c : cases) {
        int side[2];
        ASSERT_EQ(pipe2(side, O_CLOEXEC), 0);
        UniqueFd side_r(side[0]), side_w(side[1]);
        stop = false;
        CaptureOptions options;
        options.time_limit = c.limit;
        options.stop = &stop;
        options.fds = {{side_w.get(), 3}};
        std::thread raiser([&] {
            if (!c.stop_later) return;
            std::this_thread::sleep_for(500ms);
            stop = true;
        });
        auto started = std::chrono::steady_clock::now();
        auto run = run_captured("sh", {"-c", script}, true, options);
        auto took = std::chrono::steady_clock::now() - started;
        raiser.join();
        side_w.reset();
        ASSERT_TRUE(run) << run.error().text();
        EXPECT_EQ(run->end, c.end);
        EXPECT_EQ(run->out, "started\n");
        EXPECT_FALSE(run->exited_zero());
        EXPECT_LT(took, 1500ms);
        // The helper went with it (a zombie until its parent, init, reaps it).
        auto helper = read_all(side_r.get());
        helper.pop_back();
        std::this_thread::sleep_for(100ms);
        std::ifstream stat("/proc/" + helper + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        EXPECT_TRUE(!stat || state == "Z") << "helper " << helper << " is " << state;
    }
}
