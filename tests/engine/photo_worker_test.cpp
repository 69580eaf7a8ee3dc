// Photo workers: sealed, and whatever happens to one fails only its own photo. The real
// worker program runs on generated media; a stand-in program only where a worker must
// misbehave in a way no file can make it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "engine/compression/compress.hpp"
#include "engine/compression/input_file.hpp"
#include "engine/compression/photo_workers.hpp"
#include "engine/compression/tool_runner.hpp"
#include "photo_worker_support.hpp"

using namespace parvula;
using namespace parvula::test;

namespace {

const fs::path kWorker = fs::path(PARVULA_RESOURCE_DIR) / "resources/parvula-photo-worker";

// Photo worker processes: those this process started and has not yet reaped (`parent` 0),
// or the decoders of one of them.
std::vector<pid_t> workers_of(pid_t parent = 0) {
    if (parent == 0) parent = getpid();
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = read_file(entry.path() / "stat");
        auto close_paren = stat.rfind(')');
        if (close_paren == std::string::npos) continue;
        std::istringstream rest(stat.substr(close_paren + 2));
        char state;
        pid_t ppid;
        rest >> state >> ppid;
        if (ppid != parent || state == 'Z') continue;
        std::error_code ec;
        if (fs::read_symlink(entry.path() / "exe", ec).filename() == kWorker.filename())
            out.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return out;
}
std::vector<pid_t> our_workers() { return workers_of(); }
std::vector<pid_t> our_decoders() {
    std::vector<pid_t> out;
    for (pid_t w : our_workers())
        for (pid_t d : workers_of(w)) out.push_back(d);
    return out;
}

struct Encode {
    CompressionOutcome outcome;
    std::chrono::milliseconds took;
};

Encode encode(const AppHandle& app, const fs::path& input, const fs::path& output, const std::atomic<bool>& stop,
              PhotoJob job = {}) {
    auto in = open_input(input.string());
    EXPECT_TRUE(in.ok());
    UniqueFd out(open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    const auto start = std::chrono::steady_clock::now();
    auto outcome = encode_in_worker(app, in ? in->get() : -1, out.get(), job, stop);
    return {std::move(outcome), std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)};
}

// Tests that compress a photo directly leave a worker waiting for the next one, as the
// application does within a run; each test starts without them, so that a test that checks
// for programs left behind sees only its own.
class CloseIdleWorkers : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { close_photo_workers(); }
};
const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new CloseIdleWorkers);
    return true;
}();

}  // namespace

TEST(PhotoWorker, SealedAgainstFilesSocketsAndPrograms) {
    auto run = run_captured(kWorker.string(), {"--check-seal"}, false);
    ASSERT_TRUE(run.ok());
    std::istringstream lines(run->out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "sealed yes");
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "thread started");
    // Every forbidden call, from the thread that decodes and from one that was already
    // running when the seal came; and signals to its own threads still go.
    std::map<std::string, int> refused;
    std::size_t own_signal_allowed = 0;
    bool exec_refused = false;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string who, call, verdict;
        words >> who >> call >> verdict;
        SCOPED_TRACE(line);
        if (call == "own-signal") {
            EXPECT_EQ(verdict, "allowed");
            own_signal_allowed += verdict == "allowed";
        } else if (call == "exec") {
            exec_refused = verdict == "refused";
        } else {
            EXPECT_EQ(verdict, "refused");
            if (verdict == "refused") ++refused[call];
        }
    }
    EXPECT_EQ(own_signal_allowed, 2u);
    EXPECT_TRUE(exec_refused);
    for (const char* call : {"open", "unlink", "chdir", "fchdir", "fchmod", "fchown", "socket", "memfd_create",
                             "io_uring_setup", "fork", "kill", "tkill", "tgkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo",
                             "pidfd_open", "pidfd_send_signal", "pidfd_getfd", "process_vm_readv", "prlimit64",
                             "keyctl", "add_key", "shmget", "msgget", "semget", "mq_open", "prctl"})
        EXPECT_EQ(refused[call], 2) << call;
}

namespace {

// What /proc says of a live process: each thread's seccomp and no_new_privs lines, and what
// its descriptors are.
struct Seen {
    std::vector<std::string> thread_seals;
    std::vector<std::string> descriptors;
};

Seen look_at(pid_t pid) {
    Seen seen;
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
        std::istringstream status(read_file(task.path() / "status"));
        std::string line, seal;
        while (std::getline(status, line))
            if (line.rfind("Seccomp:", 0) == 0 || line.rfind("NoNewPrivs:", 0) == 0) seal += line + ";";
        seen.thread_seals.push_back(seal);
    }
    for (const auto& fd : fs::directory_iterator(proc / "fd", ec)) {
        std::error_code link_error;
        const auto target = fs::read_symlink(fd.path(), link_error).string();
        seen.descriptors.push_back(fd.path().filename().string() + " " + target);
    }
    return seen;
}

}  // namespace

TEST(PhotoWorker, ADecodingWorkerIsSealedInEveryThreadAndHoldsOnlyItsDescriptors) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    // Descriptors of ours that are not close-on-exec must not reach a worker.
    UniqueFd stray(open("/dev/zero", O_RDONLY));
    ASSERT_TRUE(stray);
    close_photo_workers();
    Encode done;
    std::thread encoding([&] { done = encode(app, media("exactly_100mp.png"), t / "big.jpg", stop); });
    // The decoder has the photo open; once the library's threads are at work it is decoding
    // (right after its fork it still holds what it is about to close).
    const std::string photo = media("exactly_100mp.png").string();
    auto holds_photo = [&](const Seen& s) {
        return s.thread_seals.size() > 1 &&
               std::any_of(s.descriptors.begin(), s.descriptors.end(),
                           [&](const std::string& d) { return d.substr(d.find(' ') + 1) == photo; });
    };
    Seen seen;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!holds_photo(seen) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (pid_t pid : our_decoders()) {
            Seen candidate = look_at(pid);
            if (holds_photo(candidate)) seen = candidate;
        }
    }
    stop = true;
    encoding.join();
    ASSERT_TRUE(holds_photo(seen)) << "no worker was seen with its photo";
    ASSERT_FALSE(seen.thread_seals.empty());
    for (const auto& seal : seen.thread_seals) EXPECT_EQ(seal, "NoNewPrivs:\t1;Seccomp:\t2;");
    for (const auto& d : seen.descriptors) {
        SCOPED_TRACE(d);
        const auto number = std::stoi(d.substr(0, d.find(' ')));
        const auto target = d.substr(d.find(' ') + 1);
        if (number <= 2) {
            EXPECT_EQ(target, "/dev/null");
        } else if (number == 3) {
            EXPECT_EQ(target.rfind("socket:", 0), 0u);
        } else {
            // The photo, its result, and the event objects the image library waits on.
            const bool request = target == photo || target == (t / "big.jpg").string();
            EXPECT_TRUE(request || target.rfind("anon_inode:", 0) == 0);
        }
    }
}

TEST(PhotoWorker, NoProcessServesASecondFile) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    // Photos and copies, one after another: each is read by a process of its own, which is
    // gone once it has answered.
    const fs::path photo = media("landscape_4000x3000.jpg");
    std::vector<pid_t> readers;
    for (int i = 0; i < 4; ++i) {
        const auto result = t / ("result" + std::to_string(i) + ".jpg");
        std::atomic<bool> done{false};
        CompressionOutcome outcome;
        std::thread working([&] {
            outcome = i % 2 ? clean_copy(app, photo, result).outcome : encode(app, photo, result, stop).outcome;
            done = true;
        });
        std::set<pid_t> holding;
        while (!done) {
            for (pid_t pid : our_decoders())
                for (const auto& d : look_at(pid).descriptors)
                    if (d.substr(d.find(' ') + 1) == photo.string()) holding.insert(pid);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        working.join();
        ASSERT_TRUE(outcome.ok()) << text_of(outcome);
        // A copy may be made faster than it can be seen.
        if (i % 2 == 0) {
            ASSERT_EQ(holding.size(), 1u) << "file " << i;
        }
        readers.insert(readers.end(), holding.begin(), holding.end());
        EXPECT_EQ(our_decoders(), std::vector<pid_t>{});
    }
    std::sort(readers.begin(), readers.end());
    EXPECT_EQ(std::adjacent_find(readers.begin(), readers.end()), readers.end());
}

TEST(PhotoWorker, TheTimeLimitCountsWorkNotWaiting) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    // Everything of this test, its new worker included, on one core, with two busy threads at
    // normal priority beside the worker at nice 10: the worker gets about a twentieth of it.
    close_photo_workers();
    cpu_set_t before, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    std::atomic<bool> busy{true};
    std::vector<std::thread> spinners;
    for (int i = 0; i < 2; ++i)
        spinners.emplace_back([&] {
            while (busy.load(std::memory_order_relaxed)) {
            }
        });
    PhotoJob job;
    job.limits.cpu = std::chrono::milliseconds(1500);  // several times what this photo needs
    auto done = encode(app, media("fullhd_1920x1080.png"), t / "slow.jpg", stop, job);
    busy = false;
    for (auto& s : spinners) s.join();
    sched_setaffinity(0, sizeof before, &before);
    close_photo_workers();
    EXPECT_TRUE(done.outcome.ok()) << text_of(done.outcome);
    // It waited for its core longer than its processor time, and still got through.
    EXPECT_GT(done.took, job.limits.cpu) << "the core was not shared as planned";
}

TEST(PhotoWorker, AWorkerThatNeitherWorksNorAnswersIsEnded) {
    TempDir t;
    TempDir fake;
    fs::create_directories(fake / "resources");
    write_file(fake / "resources/parvula-photo-worker", "#!/bin/sh\nexec sleep 60\n");
    fs::permissions(fake / "resources/parvula-photo-worker", fs::perms::owner_all);
    TestApp sleeping(fake.path());
    std::atomic<bool> stop{false};
    PhotoJob job;
    job.limits.stall = std::chrono::milliseconds(800);
    auto done = encode(sleeping, media("small_640x480.jpg"), t / "never.jpg", stop, job);
    EXPECT_EQ(text_of(done.outcome),
              std::string(kUnsafeToRead) + ": The photo worker stopped working: it used no processor time for 800 ms");
    EXPECT_LT(done.took, std::chrono::seconds(10));
    close_photo_workers();
}

TEST(PhotoWorker, ACrashATimeOverrunOrNonsenseFailsOnlyThatPhoto) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    const auto big = media("landscape_4000x3000.jpg");

    // Out of time: the worker is ended and the photo fails; the next one gets a new worker.
    PhotoJob hurried;
    hurried.limits.cpu = std::chrono::milliseconds(30);
    auto late = encode(app, big, t / "late.jpg", stop, hurried);
    EXPECT_EQ(text_of(late.outcome).rfind(std::string(kUnsafeToRead) + ": The photo worker worked longer", 0), 0u)
        << text_of(late.outcome);
    auto next = encode(app, media("small_640x480.jpg"), t / "next.jpg", stop);
    EXPECT_TRUE(next.outcome.ok()) << text_of(next.outcome);
    EXPECT_EQ(dimensions(t / "next.jpg"), "640x480");

    // Aborted midway: found by its signal.
    std::atomic<bool> done{false};
    std::thread crasher([&] {
        while (!done) {
            for (pid_t pid : our_decoders()) kill(pid, SIGABRT);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    auto crashed = encode(app, big, t / "crashed.jpg", stop);
    done = true;
    crasher.join();
    EXPECT_EQ(text_of(crashed.outcome), std::string(kUnsafeToRead) + ": The photo worker was ended by signal 6");
    EXPECT_EQ(plain_reason(crashed.outcome.error(), false), kUnsafeToRead);

    // A worker that answers nonsense (a stand-in: no photo can make the real one do that).
    TempDir fake;
    fs::create_directories(fake / "resources");
    write_file(fake / "resources/parvula-photo-worker", "#!/bin/sh\nprintf nonsense >&3\nsleep 30\n");
    fs::permissions(fake / "resources/parvula-photo-worker", fs::perms::owner_all);
    TestApp misbehaving(fake.path());
    auto nonsense = encode(misbehaving, big, t / "nonsense.jpg", stop);
    EXPECT_EQ(text_of(nonsense.outcome),
              std::string(kUnsafeToRead) + ": The photo worker answered with a message that makes no sense");
    EXPECT_LT(nonsense.took, std::chrono::seconds(5));

    // And after all that, photos still go through.
    auto after = encode(app, big, t / "after.jpg", stop);
    EXPECT_TRUE(after.outcome.ok()) << text_of(after.outcome);
}

TEST(PhotoWorker, AStopEndsThePhotoAtWorkAndNoWorkerOutlivesTheirEnd) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    std::thread raiser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        stop = true;
    });
    // 100 megapixels: far more than 150 ms of work.
    auto stopped = encode(app, media("exactly_100mp.png"), t / "stopped.jpg", stop);
    raiser.join();
    EXPECT_EQ(text_of(stopped.outcome), kStoppedByUser);
    EXPECT_LT(stopped.took, std::chrono::seconds(1));

    stop = false;
    ASSERT_TRUE(encode(app, media("small_640x480.jpg"), t / "kept.jpg", stop).outcome.ok());
    EXPECT_FALSE(our_workers().empty());  // one waits for the next photo
    EXPECT_EQ(our_decoders(), std::vector<pid_t>{});
    close_photo_workers();
    EXPECT_EQ(our_workers(), std::vector<pid_t>{});
}

TEST(PhotoWorker, AWaitingWorkerOutlivesTheThreadThatStartedIt) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    close_photo_workers();
    // Each file of a run has a thread of its own; a worker waits for the next file whichever
    // thread sends it.
    bool first_done = false;
    std::thread first([&] { first_done = encode(app, media("small_640x480.jpg"), t / "a.jpg", stop).outcome.ok(); });
    first.join();
    ASSERT_TRUE(first_done);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto waiting = our_workers();
    ASSERT_EQ(waiting.size(), 1u);
    ASSERT_TRUE(encode(app, media("small_640x480.jpg"), t / "b.jpg", stop).outcome.ok());
    EXPECT_EQ(our_workers(), waiting) << "the same worker took the second photo";
    close_photo_workers();
}

namespace {

// How many pixels of a picture are close to pure magenta, read back through FFmpeg.
std::size_t magenta_pixels(const fs::path& picture) {
    auto run = run_captured("ffmpeg", {"-hide_banner", "-nostdin", "-loglevel", "error", "-i", picture.string(), "-f",
                                       "rawvideo", "-pix_fmt", "rgb24", "-"},
                            true);
    if (!run || !run->exited_zero()) return 0;
    std::size_t count = 0;
    const auto& px = run->out;
    for (std::size_t i = 0; i + 2 < px.size(); i += 3) {
        const auto r = static_cast<unsigned char>(px[i]), g = static_cast<unsigned char>(px[i + 1]),
                   b = static_cast<unsigned char>(px[i + 2]);
        if (r > 180 && g < 80 && b > 180) ++count;
    }
    return count;
}

}  // namespace

TEST(PhotoWorker, NoPixelsOfOnePhotoReachTheNext) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    // One after the other: a flat magenta picture, then a HEIC whose second half is damaged.
    auto first = encode(app, media("flat_magenta.png"), t / "magenta.jpg", stop);
    ASSERT_TRUE(first.outcome.ok()) << text_of(first.outcome);
    ASSERT_GT(magenta_pixels(t / "magenta.jpg"), 300'000u);
    ASSERT_EQ(our_workers().size(), 1u);
    auto damaged = encode(app, media("corrupt_tail.heic"), t / "damaged.jpg", stop);
    if (damaged.outcome.ok()) {
        EXPECT_EQ(magenta_pixels(t / "damaged.jpg"), 0u);
    }
}

TEST(PhotoWorker, ThePixelLimitCountsThePictureThatWouldBeDecoded) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    struct Case {
        const char* input;
        const char* outcome;
    } cases[] = {
        {"exactly_100mp.png", "ok"},  // the limit is for pictures above it
        {"above_100mp.png", kTooManyPixels},
        // HEICs whose headers say 128x128 over a grid of 16384x16384 and of 11776x11776.
        {"grid_canvas.heic", kTooManyPixels},
        {"iden_grid.heic", kTooManyPixels},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto done = encode(app, media(c.input), t / (std::string(c.input) + ".jpg"), stop);
        EXPECT_EQ(text_of(done.outcome), c.outcome);
        if (std::string_view(c.outcome) == kTooManyPixels) {
            EXPECT_LT(done.took, std::chrono::seconds(2));
        }
    }
    EXPECT_EQ(dimensions(t / "exactly_100mp.png.jpg"), "10000x10000");
}

TEST(PhotoWorker, HostileMetadataEndsQuickly) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    // 1,000 EXIF tags all pointing at one 300 KB region in a PNG; 2,600 tags of 40 KB each
    // in one JPEG segment. Either may keep or lose its EXIF; each ends in seconds.
    for (const char* input : {"exif_bomb.png", "exif_tags.jpg"}) {
        SCOPED_TRACE(input);
        auto done = encode(app, media(input), t / (std::string(input) + ".jpg"), stop);
        EXPECT_TRUE(done.outcome.ok()) << text_of(done.outcome);
        EXPECT_LT(done.took, std::chrono::seconds(10));
    }
}
