/*
 * Runs short shell scripts in place of ffmpeg and checks what the caller gets back: the error
 * text, the lines printed, and which children remain. The ToolRunner tests call
 * detail::run_watched, once for each way of waiting for the exit; later tests go through
 * execute_ffmpeg_command or fork a process that plays the application. Scripts report the
 * arguments, input and environment they saw by writing files into a temporary folder, which the
 * test reads after the run. Descriptor 2 and GLIBC_TUNABLES belong to the whole process, so tests
 * that change them put them back.
 */
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "engine/os/log.hpp"
#include "support.hpp"

using namespace parvula;
using namespace parvula::test;

namespace {

// Turns success and failure into one string, so a table row can state either. Failures keep the
// kind and the quoted message, so both are compared.
std::string failure_text(const CompressionOutcome& r) {
    if (r.ok()) return "ok";
    return debug_form(r.error());
}

class ToolRunner : public ::testing::TestWithParam<ExitWait> {
protected:
    // Writes the script anew on each call, so one test can run several in turn. The flag is passed
    // by reference because another thread may raise it while this call is blocked.
    CompressionOutcome run(std::string_view script, const std::atomic<bool>& stop,
                           std::vector<std::string> args = {}) {
        fake_tool(dir.path(), "ffmpeg", script);
        return detail::run_watched((dir / "resources/ffmpeg").string(), std::move(args), stop, GetParam());
    }
    // Some scripts append to files here with >>, so leftovers would break the exact comparisons.
    // GoogleTest builds a new fixture for each test and parameter, and with it a new folder
    // object.
    TempDir dir;
};

}  // namespace

TEST_P(ToolRunner, OutcomeFollowsTheExitStatusAndTheStopFlag) {
    struct Case {
        const char* script;
        bool stop_before;
        const char* expected;
        // The whole of standard output without its newline; null means that nothing may be
        // printed.
        const char* line;
    } cases[] = {
        {"exit 0", false, "ok", nullptr},
        {"exit 1", false, "CommandFailed(\"FFmpeg process failed\")", "----------------- TRIGGERED ERROR --------------"},
        {"kill -SEGV $$", false, "CommandFailed(\"FFmpeg process failed\")", "----------------- TRIGGERED ERROR --------------"},
        // overruns: killed by the system, out of memory, a picture over the pixel cap
        {"kill -KILL $$", false, "CommandFailed(\"This file is damaged or could not be read safely\")",
         "----------------- TRIGGERED ERROR --------------"},
        {"echo 'x264 [error]: malloc of size 26999616 failed' >&2; exit 1", false,
         "CommandFailed(\"This file is damaged or could not be read safely\")",
         "----------------- TRIGGERED ERROR --------------"},
        {"echo '[png @ 0x1] [IMGUTILS @ 0x2] Picture size 16000x16000 exceeds specified max pixel count 100000000' >&2;"
         " echo 'Error while decoding stream #0:0: Invalid argument' >&2; exit 1",
         false, "CommandFailed(\"The picture is larger than 100 megapixels\")",
         "----------------- TRIGGERED ERROR --------------"},
        // status 0, but the end of the output could not be written (a full disk at the index)
        {"echo 'Error writing trailer of /o/2.mp4: File too large' >&2; exit 0", false,
         "CommandFailed(\"FFmpeg process failed\")", "----------------- TRIGGERED ERROR --------------"},
        {"echo 'Error closing file /o/2.mp4: No space left on device' >&2; exit 0", false,
         "CommandFailed(\"FFmpeg process failed\")", "----------------- TRIGGERED ERROR --------------"},
        // a stop raised before the start: the program starts, is found running, and is killed
        {"exec sleep 30", true, "CommandFailed(\"Compression stopped by user\")",
         "---------------- COMPRESSION STOP CHILD --------------"},
    };
    for (const auto& c : cases) {
        std::atomic<bool> stop{c.stop_before};
        // The capture spans just the run and ends before the checks, so their own failure messages
        // cannot mix with the output under test.
        testing::internal::CaptureStdout();
        auto result = run(c.script, stop);
        auto out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(failure_text(result), c.expected) << c.script;
        if (c.line) EXPECT_EQ(out, std::string(c.line) + "\n") << c.script;
        else EXPECT_EQ(out, "") << c.script;
        // Checked per case, so a child left behind is blamed on the script that caused it.
        EXPECT_TRUE(no_children_left()) << c.script;
        EXPECT_EQ(stop.load(), c.stop_before) << "the runner never clears the flag";
    }
}

TEST_P(ToolRunner, StopDuringARunKillsAndReapsTheProgram) {
    std::atomic<bool> stop{false};
    std::thread raiser([&] {
        // The delay gives the script time to start, so the flag rises during the run, unlike the
        // table case where it is raised beforehand.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    auto result = run("exec sleep 30", stop);
    // Joined before the checks: the thread holds a reference to the local flag, and destroying a
    // joinable std::thread ends the process.
    raiser.join();
    EXPECT_EQ(failure_text(result), "CommandFailed(\"Compression stopped by user\")");
    EXPECT_TRUE(no_children_left());
}

TEST_P(ToolRunner, PassesTheArgumentsThenTheLogLevel) {
    std::atomic<bool> stop{false};
    auto args_file = dir / "args";
    // Quoting "$@" keeps "/in put.png" as one argument and so one line. Four arguments go in and
    // six lines come out, the last two added by the runner.
    auto result = run("for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + args_file.string() + "'; done", stop,
                      {"-i", "/in put.png", "-y", "/out.jpg"});
    ASSERT_TRUE(result.ok()) << failure_text(result);
    EXPECT_EQ(read_file(args_file), "-i\n/in put.png\n-y\n/out.jpg\n-loglevel\nerror\n");
}

TEST_P(ToolRunner, TheProgramReadsAnEmptyStandardInput) {
    std::atomic<bool> stop{false};
    auto seen = dir / "stdin";
    // readlink inherits descriptor 0 from the shell and names what it is open on. cat then has to
    // reach the end of the input, which would hang on an open terminal.
    auto result = run("readlink /proc/self/fd/0 > '" + seen.string() + "'; cat > '" + (dir / "read").string() + "'",
                      stop);
    ASSERT_TRUE(result.ok()) << failure_text(result);
    EXPECT_EQ(read_file(seen), "/dev/null\n");
    EXPECT_EQ(read_file(dir / "read"), "");
}

TEST_P(ToolRunner, TheEncoderGetsHugePagesForItsBuffersUnlessTheUserSaidOtherwise) {
    std::atomic<bool> stop{false};
    auto seen = dir / "env";
    auto record = "printf '%s|%s\\n' \"$GLIBC_TUNABLES\" \"$HOME\" >> '" + seen.string() + "'";
    const char* before = std::getenv("GLIBC_TUNABLES");
    // Copied because setenv and unsetenv may invalidate the pointer from getenv; afterwards the
    // pointer just tells set from unset.
    const std::string saved = before ? before : "";
    // Unset gives the setting alone, another tunable gets it appended after a colon, and a user's
    // own hugetlb value stays as it is.
    const std::pair<const char*, std::string> cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},
    };
    std::string expected;
    for (const auto& [user, given] : cases) {
        if (user) setenv("GLIBC_TUNABLES", user, 1);
        else unsetenv("GLIBC_TUNABLES");
        ASSERT_TRUE(run(record, stop).ok());
        expected += given + "|" + std::getenv("HOME") + "\n";  // the rest passes unchanged
    }
    if (before) setenv("GLIBC_TUNABLES", saved.c_str(), 1);
    else unsetenv("GLIBC_TUNABLES");
    EXPECT_EQ(read_file(seen), expected);
}

// The generator names the instances, as in
// BothWaits/ToolRunner.PassesTheArgumentsThenTheLogLevel/pidfd, so a failure shows which wait was
// in use.
INSTANTIATE_TEST_SUITE_P(BothWaits, ToolRunner, ::testing::Values(ExitWait::automatic, ExitWait::reaper_thread),
                         [](const auto& param_info) {
                             return param_info.param == ExitWait::automatic ? std::string("pidfd") : std::string("reaper");
                         });

TEST(Log, AStandardErrorNobodyReadsNeverStallsARun) {
    // Standard error is a pipe that is full and never read: a plain write would wait forever.
    int p[2];
    // Non-blocking while it is being filled, so that the loop below ends with a failed write once
    // the pipe is full. The read end stays open, or writes would fail with EPIPE instead of
    // waiting.
    ASSERT_EQ(pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
    std::string block(65536, 'x');
    while (write(p[1], block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(fcntl(p[1], F_SETFL, 0), 0);  // blocking again, as a terminal or pipe is
    // Flushed before the swap, so text already buffered goes to the real standard error and not
    // into the full pipe.
    std::fflush(stderr);
    int saved = dup(2);
    ASSERT_EQ(dup2(p[1], 2), 2);

    // The script writes 3000 lines of 33 bytes, 99,000 in all. That is more than a default 64 KiB
    // Linux pipe holds, so it cannot finish into a pipe that nobody drains.
    TempDir tools;
    // A program that complains a great deal and fails.
    fake_tool(tools.path(), "ffmpeg",
              "i=0; while [ $i -lt 3000 ]; do echo 'Error while decoding stream #0:0' >&2; i=$((i+1)); done; exit 1");
    TestApp app(tools.path());
    std::atomic<bool> stop{false};
    // The counter runs on for the whole process, so the check compares it with this starting
    // value.
    const auto before = dropped_log_pieces(LogStream::err);
    auto started = std::chrono::steady_clock::now();
    auto r = execute_ffmpeg_command(app, {}, stop);
    auto took = std::chrono::steady_clock::now() - started;

    dup2(saved, 2);
    close(saved);
    close(p[0]);
    close(p[1]);
    EXPECT_EQ(failure_text(r), "CommandFailed(\"FFmpeg process failed\")");
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_GT(dropped_log_pieces(LogStream::err), before) << "what could not be written was dropped, and counted";
}

TEST(FfmpegCommand, ResolverFailureAndMissingProgram) {
    std::atomic<bool> stop{false};
    TestApp unresolved;
    unresolved.resolve_error = "no resource folder";
    // A resolver failure becomes a message that carries the resolver's text, whereas the failed
    // start below is an io error with the errno.
    EXPECT_EQ(failure_text(execute_ffmpeg_command(unresolved, {}, stop)),
              "CommandFailed(\"Failed to resolve ffmpeg path: no resource folder\")");

    TempDir empty;  // resolution succeeds, the start fails
    TestApp missing(empty.path());
    auto r = execute_ffmpeg_command(missing, {}, stop);
    ASSERT_FALSE(r.ok());
    ASSERT_EQ(r.error().kind, ErrorKind::io);
    EXPECT_EQ(r.error().os_errno, ENOENT);
}

TEST(FfmpegCommand, PathsThatAreNotAbsoluteReadAsPlainFiles) {
    // A leading dash would be taken for an option and "http:" for a protocol; the "file:" prefix
    // rules out both. An absolute path needs no prefix.
    EXPECT_EQ(ffmpeg_file_arg("/a/-b.jpg"), "/a/-b.jpg");
    EXPECT_EQ(ffmpeg_file_arg("-b.jpg"), "file:-b.jpg");
    EXPECT_EQ(ffmpeg_file_arg("http://x/y.jpg"), "file:http://x/y.jpg");
    EXPECT_EQ(plain_file_arg("-b.mp4"), "./-b.mp4");
    EXPECT_EQ(plain_file_arg("/a/b.mp4"), "/a/b.mp4");
}

TEST(ToolLifetime, ProgramsEndWithTheApplicationHoweverItEnds) {
    TempDir dir;
    auto pid_file = dir / "pid";
    // The pid is written to a side file and renamed, so pid_file appears with its content
    // complete. exec keeps the shell's pid, so the number recorded is that of sleep.
    fake_tool(dir.path(), "ffmpeg", "echo $$ > '" + pid_file.string() + ".part'; mv '" + pid_file.string() +
                                        ".part' '" + pid_file.string() + "'; exec sleep 30");
    // A stand-in for the application: it starts the tool and is then killed outright.
    pid_t app = fork();
    ASSERT_GE(app, 0);
    if (app == 0) {
        std::atomic<bool> stop{false};
        // Blocks while the tool sleeps, so the process is still inside the runner when it is
        // killed. _exit keeps the forked copy from running on into the rest of the test program.
        detail::run_watched((dir / "resources/ffmpeg").string(), {}, stop, ExitWait::automatic);
        _exit(0);
    }
    // Waits up to 100 × 50 ms, or 5 seconds.
    for (int i = 0; i < 100 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(pid_file));
    pid_t tool = std::stoi(read_file(pid_file));
    // SIGKILL cannot be caught, so no cleanup code in the application can end the tool.
    kill(app, SIGKILL);
    waitpid(app, nullptr, 0);
    // Gone, or a zombie waiting for whoever inherited it: either way no longer running.
    auto running = [&] {
        // The first three fields are the pid, the name in brackets and the state letter. A missing
        // file makes the extraction fail, which counts as not running.
        std::ifstream stat("/proc/" + std::to_string(tool) + "/stat");
        std::string pid, name, state;
        if (!(stat >> pid >> name >> state)) return false;
        return state != "Z" && state != "X";
    };
    // The tool's end may come slightly after the application's, so it gets up to 40 × 50 ms, or 2
    // seconds.
    for (int i = 0; i < 40 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(running()) << "the tool outlived the application";
}
