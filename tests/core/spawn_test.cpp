// What a program started by spawn_program is handed: the descriptors asked for at their
// numbers, an empty standard input, the tools' priority, and nothing more of ours.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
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
    // Its input, what it holds there, its nice value, then what each of its descriptors is.
    const std::string script =
        "readlink /proc/$$/fd/0; wc -c; cut -d' ' -f19 /proc/$$/stat; echo side >&3; "
        "for f in /proc/$$/fd/*; do readlink \"$f\"; done; exit 0";  // the listing's own is gone
    auto started = spawn_program("sh", {"-c", script}, {{out_w.get(), 1}, {side_w.get(), 3}}, true);
    ASSERT_TRUE(started) << started.error().message();
    out_w.reset();
    side_w.reset();
    std::vector<std::string> lines;
    std::istringstream said(read_all(out_r.get()));
    for (std::string line; std::getline(said, line);) lines.push_back(line);
    EXPECT_EQ(read_all(side_r.get()), "side\n");
    auto status = wait_for_program(started->pid);
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "/dev/null");
    EXPECT_EQ(lines[1], "0");
    EXPECT_EQ(lines[2], std::to_string(started->nice));
    // Each pipe once, at the number it was given: no copy made on the way is left open.
    EXPECT_EQ(std::count(lines.begin() + 3, lines.end(), pipe_name(out_r.get())), 1);
    EXPECT_EQ(std::count(lines.begin() + 3, lines.end(), pipe_name(side_r.get())), 1);

    auto bad = spawn_program("true", {}, {{-1, 3}}, true);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), std::errc::bad_file_descriptor);
    auto missing = spawn_program("/nonexistent/program", {}, {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}
