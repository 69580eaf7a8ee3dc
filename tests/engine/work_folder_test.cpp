// A run's work folder is its own for as long as the run lives: a later start removes only what
// no live run holds, judged by the folder's lock rather than by process ids, and the record of
// work folders keeps any path, byte for byte.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "support.hpp"
#include "engine/os/process.hpp"
#include "engine/paths/run_output.hpp"
#include "engine/paths/unfinished_work.hpp"

using namespace parvula;
using namespace parvula::test;

namespace {

// Output folders whose names a record line must survive.
const char* const kPlainName = "out";
const char* const kNewlineName = "out\nwith a newline";
const char* const kBytesName = "out \xff\xfe not UTF-8";

// The one work folder in `root`, if there is one.
std::optional<fs::path> work_folder_in(const fs::path& root) {
    std::optional<fs::path> found;
    for (auto& e : fs::directory_iterator(root))
        if (e.path().filename().string().starts_with(kWorkFolderPrefix)) found = e.path();
    return found;
}

// A process of its own that makes a work folder in `root` and writes a scratch file there.
// What it then does is up to `then`, which does not return.
template <class Then>
pid_t other_process_with_work(const fs::path& root, Then then) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        auto output = RunOutput::open(root.string());
        if (!output) _exit(1);
        write_file(output->scratch_path(2, "jpg"), "half a picture");
        then(ready[1]);
        _exit(0);
    }
    close(ready[1]);
    // The end of the pipe shows the child is past `then`'s setting up: it closed or exec'd.
    char byte;
    while (read(ready[0], &byte, 1) > 0) {
    }
    close(ready[0]);
    return pid;
}

// A run killed mid-way: its process is gone, and with it the lock.
fs::path left_by_a_killed_run(const fs::path& root) {
    pid_t pid = other_process_with_work(root, [](int) { _exit(0); });  // no destructors
    waitpid(pid, nullptr, 0);
    return *work_folder_in(root);
}

// A run that still runs in another process until `*release` is closed.
fs::path held_by_another_process(const fs::path& root, int* release, pid_t* pid) {
    int hold[2];
    EXPECT_EQ(pipe2(hold, O_CLOEXEC), 0);
    *pid = other_process_with_work(root, [&](int ready) {
        close(hold[1]);
        close(ready);  // ready: the folder is made and locked
        char byte;
        (void)!read(hold[0], &byte, 1);  // until the test lets go
        _exit(0);
    });
    close(hold[0]);
    *release = hold[1];
    return *work_folder_in(root);
}

// A run that died, whose process id now belongs to an unrelated program still running.
fs::path pid_taken_by_another_program(const fs::path& root, pid_t* pid) {
    *pid = other_process_with_work(root, [](int) {
        // The program keeps the process id; the run's descriptors, its lock among them, close.
        execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
        _exit(1);
    });
    return *work_folder_in(root);
}

pid_t a_pid_that_has_ended() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

void append_to_record(const fs::path& record, const std::string& line) {
    std::ofstream(record, std::ios::app | std::ios::binary) << line << "\n";
}

// Every line of the record, each of which must be a JSON object.
std::vector<nlohmann::json> record_entries(const fs::path& record) {
    std::vector<nlohmann::json> out;
    std::istringstream in(read_file(record));
    for (std::string line; std::getline(in, line);) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(j.is_object()) << "record line: " << line;
        out.push_back(j);
    }
    return out;
}

}  // namespace

TEST(WorkFolders, ALeftoverGoesWhenItsLockIsFreeWhateverItsPidSays) {
    TempDir t;
    const auto record = t / "state/unfinished-work";
    set_work_record_file(record.string());

    enum class Source { killed_run, pid_reused, other_process_running, no_lock_file };
    struct Case {
        const char* what;
        const char* root;
        Source source;
        bool kept;
    } cases[] = {
        {"left by a killed run", kNewlineName, Source::killed_run, false},
        {"left by a killed run", kBytesName, Source::killed_run, false},
        {"its pid now names an unrelated program", "reused", Source::pid_reused, false},
        {"its pid now names an unrelated program", "reused \xff\n", Source::pid_reused, false},
        {"a run in progress in another process", "live", Source::other_process_running, true},
        {"without a lock file, its process running", "no lock", Source::no_lock_file, false},
    };
    std::vector<pid_t> to_end;
    std::vector<int> to_release;
    std::vector<fs::path> folders;
    for (const auto& c : cases) {
        auto root = t / c.root;
        fs::create_directories(root);
        fs::path folder;
        pid_t pid = -1;
        int release = -1;
        switch (c.source) {
        case Source::killed_run: folder = left_by_a_killed_run(root); break;
        case Source::pid_reused: folder = pid_taken_by_another_program(root, &pid); break;
        case Source::other_process_running: folder = held_by_another_process(root, &release, &pid); break;
        case Source::no_lock_file:
            // No run of ours holds a folder without a lock, whatever its pid says.
            folder = root / (std::string(kWorkFolderPrefix) + "NoLock");
            write_file(folder / "0.mp4", "half a video");
            pid = fork();
            if (pid == 0) {
                execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
                _exit(1);
            }
            append_to_record(record, nlohmann::json{{"pid", pid}, {"folder", folder.string()}}.dump());
            break;
        }
        if (pid > 0) to_end.push_back(pid);
        if (release >= 0) to_release.push_back(release);
        folders.push_back(folder);
    }
    // Lines that cannot be read are dropped and touch nothing.
    append_to_record(record, "{\"pid\":\"12\",\"folder\":\"" + (t / "unreadable").string() + "\"}");
    // So is a line of an older form, "<pid> <folder>": its folder is left alone.
    const auto old_form = t / (std::string(kWorkFolderPrefix) + "Old123");
    write_file(old_form / "0.mp4", "half a video");
    append_to_record(record, std::to_string(a_pid_that_has_ended()) + " " + old_form.string());
    append_to_record(record, "{not json");
    append_to_record(record, "12");

    clean_unfinished_work();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string(cases[i].what) + " in \"" + cases[i].root + "\"");
        EXPECT_EQ(fs::exists(folders[i]), cases[i].kept);
        if (cases[i].kept) {
            EXPECT_FALSE(fs::is_empty(folders[i])) << "kept whole";
        }
    }
    EXPECT_TRUE(fs::exists(old_form / "0.mp4"));
    // What stays is still recorded.
    auto entries = record_entries(record);
    EXPECT_EQ(entries.size(), 1u);

    // Once their processes are gone, so are their folders, at the next start.
    for (int fd : to_release) close(fd);
    for (pid_t pid : to_end) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    clean_unfinished_work();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string(cases[i].what) + " in \"" + cases[i].root + "\"");
        EXPECT_FALSE(fs::exists(folders[i]));
    }
    EXPECT_EQ(read_file(record), "");
    set_work_record_file("");
}

TEST(WorkFolders, ARunSeenFromAnotherPidNamespaceKeepsItsWork) {
    // Sandboxed launches start in pid namespaces of their own, where this process has
    // another id or none.
    auto probe = run_captured("unshare", {"--pid", "--fork", "--mount-proc", "true"}, true);
    if (!probe || !probe->exited_zero())
        GTEST_SKIP() << "cannot make a pid namespace here (unshare --pid --fork --mount-proc: "
                     << (probe ? probe->err : probe.error().text())
                     << "); a start in another pid namespace is not checked";

    TempDir t;
    const auto record = t / "state/unfinished-work";
    set_work_record_file(record.string());
    std::vector<fs::path> roots;
    for (auto name : {kPlainName, kNewlineName, kBytesName}) {
        roots.push_back(t / name);
        fs::create_directories(roots.back());
    }
    // In each output folder, a run in progress here and one that was killed.
    std::vector<RunOutput> running;
    std::vector<fs::path> held, left;
    for (const auto& root : roots) {
        left.push_back(left_by_a_killed_run(root));
        auto output = RunOutput::open(root.string());
        ASSERT_TRUE(output.ok());
        write_file(output->scratch_path(0, "mp4"), "half a video");
        held.push_back(output->work_folder());
        running.push_back(std::move(*output));
    }

    auto second_start = run_captured("unshare", {"--pid", "--fork", "--mount-proc", PARVULA_CLEAN_WORK_HELPER, record.string()}, true);
    ASSERT_TRUE(second_start.ok());
    ASSERT_TRUE(second_start->exited_zero()) << second_start->err;

    for (std::size_t i = 0; i < roots.size(); ++i) {
        SCOPED_TRACE(roots[i].filename().string());
        EXPECT_EQ(read_file(held[i] / "0.mp4"), "half a video") << "the live run's work is untouched";
        EXPECT_FALSE(fs::exists(left[i])) << "the killed run's work is gone";
    }
    auto entries = record_entries(record);
    ASSERT_EQ(entries.size(), 3u) << "the live runs' folders stay recorded";

    // The run ends: its folders go, lock files and all, and so do their lines.
    running.clear();
    for (std::size_t i = 0; i < roots.size(); ++i) EXPECT_TRUE(fs::is_empty(roots[i]));
    EXPECT_EQ(read_file(record), "");
    set_work_record_file("");
}

TEST(WorkFolders, QuittingMidRunTakesTheWorkAndItsLock) {
    TempDir t;
    const auto record = t / "state/unfinished-work";
    set_work_record_file(record.string());
    fs::create_directories(t / kBytesName);
    {
        auto output = RunOutput::open((t / kBytesName).string());
        ASSERT_TRUE(output.ok());
        EXPECT_TRUE(fs::is_regular_file(fs::path(output->work_folder()) / kWorkLockName));
        write_file(output->scratch_path(1, "jpg"), "half a picture");
        auto entries = record_entries(record);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0]["pid"], getpid());

        // A start in this very process leaves a folder it holds.
        clean_unfinished_work();
        EXPECT_TRUE(fs::exists(output->scratch_path(1, "jpg")));

        discard_unfinished_work();
        EXPECT_TRUE(fs::is_empty(t / kBytesName));
        EXPECT_EQ(read_file(record), "");
    }  // the run's own clean-up after that finds nothing left to do
    EXPECT_TRUE(fs::is_empty(t / kBytesName));
    EXPECT_EQ(read_file(record), "");
    set_work_record_file("");
}
