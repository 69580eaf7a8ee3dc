#pragma once
// Starting other programs: below the window's priority, with an empty standard input and only
// the descriptors they are handed, and never outliving this process.
#include <sys/types.h>

#include <cstddef>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/types/error.hpp"
#include "engine/types/result.hpp"

namespace parvula {

// The nice value every program started here runs at: 10 unless set, so that encoders on a
// machine with few cores leave the window enough of them to stay smooth. A value below the
// starting thread's own keeps that one (a user may only lower priorities).
inline constexpr int kDefaultToolNice = 10;
void set_tool_nice(int nice);
int tool_nice();

// The cores this process may run on (taskset or a container may allow fewer than the
// machine has); at least 1.
std::size_t usable_cores();

// A path as an argument of an ordinary command-line tool: "./" in front of a relative one,
// so that a leading "-" is not read as an option.
std::string plain_file_arg(std::string_view path);

// What else a started program gets, set between fork and exec.
struct SpawnOptions {
    // A cap on its address space (RLIMIT_AS), in bytes: an allocation beyond it fails.
    // It binds only the program that is executed.
    std::optional<std::uint64_t> address_space_limit;
    // A cap on its data (RLIMIT_DATA: heap and private writable mappings), in bytes. For a
    // program that talks to a graphics driver, which maps the card's memory and reserves
    // address space far beyond what it uses: an address-space cap would refuse it at start.
    std::optional<std::uint64_t> data_limit;
    // Leads a process group of its own, so that it can be killed with whatever it started.
    bool own_process_group = false;
    // Its working folder, as an open descriptor of ours (-1: ours).
    int working_dir_fd = -1;
    // Killed (SIGKILL) when the thread that started it ends. Off only for a program that
    // outlives that thread and ends by itself when this process does.
    bool ends_with_thread = true;
    // Every signal at its default action, those this process ignores too.
    bool default_signals = false;
};

struct SpawnedProcess {
    pid_t pid = -1;
    int nice = 0;  // asked for at its start; a failure to set it leaves it at ours
};

// Starts `program` (looked up on the executable search path when `search_path`) with `args`,
// at tool_nice() or the calling thread's own nice value, whichever is lower priority, in
// `environment` ("NAME=value" entries; this process's when null).
// Descriptors: each {parent_fd, child_fd} of `fds` is our descriptor given to the program as
// that number; its standard input is /dev/null unless `fds` gives it a 0; its standard output
// and error are ours unless `fds` gives them. No other descriptor of ours reaches it, even one
// left without close-on-exec.
// Unless `options` say otherwise, the program is killed (SIGKILL) when the thread that started
// it ends, so however the application ends (closed, crashed, killed) nothing started here runs
// on after it: start a long-lived program from a thread that lives as long. Fails with the errno of a start that
// failed, exec included (a missing program, a bad descriptor in `fds`, a limit that could not
// be set). The caller reaps the program: wait_for_program or a ChildWatch.
Result<SpawnedProcess> spawn_program(const std::string& program, const std::vector<std::string>& args,
                                     const std::vector<std::pair<int, int>>& fds,
                                     bool search_path = false,
                                     const std::vector<std::string>* environment = nullptr,
                                     const SpawnOptions& options = {});

// The processor time a child of ours has used so far, all its threads together (user and
// system); nothing once it has been reaped or where /proc cannot tell.
std::optional<std::chrono::milliseconds> processor_time(pid_t pid);

// Waits for a started program to end and reaps it; its wait status as waitpid reports it.
Result<int> wait_for_program(pid_t pid);

// How a captured run ended: by itself, or killed by us.
enum class RunEnd { exited, timed_out, stopped };

struct CapturedRun {
    int wait_status = 0;  // as waitpid reports it
    std::string out;
    std::string err;
    RunEnd end = RunEnd::exited;
    bool exited_zero() const;
};

// Bounds on a captured run. A program that outlives either is killed (SIGKILL), with its
// process group, and what it wrote so far is returned.
struct CaptureOptions {
    std::optional<std::chrono::milliseconds> time_limit;
    // Looked at every 100 ms while the program runs.
    const std::atomic<bool>* stop = nullptr;
    // Our descriptors given to the program, as for spawn_program.
    std::vector<std::pair<int, int>> fds;
    // Its working folder (see SpawnOptions).
    int working_dir_fd = -1;
    // Caps on its memory (see SpawnOptions).
    std::optional<std::uint64_t> address_space_limit;
    std::optional<std::uint64_t> data_limit;
    // Its environment ("NAME=value" entries); this process's when null.
    const std::vector<std::string>* environment = nullptr;
};

// Runs `program` (looked up on the executable search path when `search_path`) with an
// empty standard input, waits for it and returns what it wrote. Fails only when the
// program cannot be started or waited for.
Result<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args,
                                 bool search_path, const CaptureOptions& options = {});

// A descriptor of an empty folder that nothing can be made in (it has been removed), for a
// program that must find no file by a relative name; -1 when none could be had. Made once.
int empty_folder_fd();

// How a ChildWatch learns that its program has ended: a pidfd, or (where the kernel has none)
// a thread that reaps the program and signals its exit.
enum class ExitWait { automatic, reaper_thread };

// Watches one started program until it has been collected or killed and reaped, which must
// happen before the watch goes.
class ChildWatch {
public:
    explicit ChildWatch(pid_t pid, ExitWait how = ExitWait::automatic);
    ~ChildWatch();
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;

    // Without blocking: nothing while the program runs, else its wait status (or why it could
    // not be had). Once it has answered, the program is reaped.
    std::optional<Result<int>> try_collect();
    // Returns after `limit`, or as soon as the program has ended or either descriptor (-1:
    // none) is readable or closed.
    void wait_for_exit_or(int fd_a, int fd_b, std::chrono::milliseconds limit);
    // Kills the program (SIGKILL) and reaps it.
    void kill_and_reap();

private:
    void wait_for_exit(std::chrono::milliseconds limit);

    pid_t pid_;
    int pidfd_ = -1;
    std::thread reaper_;
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<Result<int>> ended_;
};

}  // namespace parvula
