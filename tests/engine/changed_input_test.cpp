// A file is judged again when its turn comes: one changed or replaced after the queue was
// built is copied, compressed or failed by what it is then, and a copy writes no more than
// the file really holds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "engine/commands/commands.hpp"
#include "support.hpp"
#include "engine/paths/run_output.hpp"

using namespace parvula;
using namespace parvula::test;

namespace {

// Unsigned 64-bit, because 3 * kGiB is 3,221,225,472 and would overflow a 32-bit int.
constexpr std::uint64_t kGiB = 1ull << 30;

// A file that says it holds `size` bytes but has data only where `data` puts it.
void write_sparse(const fs::path& p, std::uint64_t size, const std::vector<std::pair<std::uint64_t, std::string>>& data) {
    fs::create_directories(p.parent_path());
    UniqueFd fd(open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    // An ASSERT that fails here leaves only this helper, not the test that called it: the failure
    // is recorded and the caller goes on.
    ASSERT_TRUE(fd);
    for (const auto& [at, bytes] : data)
        ASSERT_EQ(pwrite(fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size()));
    // Sets the final length after the writes. In the swapped photo 43,000 bytes are written and
    // this stretches the file to 3 GiB, the rest being a hole that reads as zeros; a size below
    // the end of the last piece would cut data off.
    ASSERT_EQ(ftruncate(fd.get(), static_cast<off_t>(size)), 0);
}

// Bytes of disk that the files below `dir` really take.
std::uint64_t disk_used_below(const fs::path& dir) {
    std::uint64_t used = 0;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st;
        // st_blocks counts units of 512 bytes whatever the file system's own block size, and
        // leaves holes out, unlike st_size. lstat keeps a symbolic link from being counted as its
        // target.
        if (lstat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) used += static_cast<std::uint64_t>(st.st_blocks) * 512;
    }
    return used;
}

// `len` bytes of the file at `at`.
std::string bytes_at(const fs::path& p, std::uint64_t at, std::size_t len) {
    std::string out(len, '\0');
    UniqueFd fd(open(p.c_str(), O_RDONLY | O_CLOEXEC));
    // A failed open or read gives an empty string and a read past the end a shorter one, so a
    // comparison fails instead of matching padding.
    auto n = pread(fd.get(), out.data(), len, static_cast<off_t>(at));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// Puts new content at `p` as a program saving a file does: a new file renamed over the old.
void replace_with(const fs::path& p, const std::function<void(const fs::path&)>& make) {
    // The new file is made in the same folder so that the rename stays within one file system and
    // swaps it in as one step. A descriptor opened before still reads the old file. The rename
    // also frees the temporary name, which fs::copy_file needs, as it refuses an existing target.
    auto fresh = p.parent_path() / ".replacement";
    make(fresh);
    fs::rename(fresh, p);
}

}  // namespace

TEST(ChangedInput, ACopyWritesOnlyWhatTheFileHolds) {
    TempDir t;
    fs::create_directories(t / "out");
    const std::string head(5000, 'h'), middle(70000, 'm'), tail(3, 't');
    // The middle piece starts 57 bytes into a 4096-byte block (12345 = 3 * 4096 + 57), so data
    // need not begin on a block border, and the last piece ends exactly at the file's end.
    write_sparse(t / "sparse.jpg", 3 * kGiB, {{0, head}, {kGiB + 12345, middle}, {3 * kGiB - 3, tail}});
    auto output = RunOutput::open((t / "out").string());
    ASSERT_TRUE(output.ok());
    UniqueFd input(open((t / "sparse.jpg").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(input);

    const auto started = std::chrono::steady_clock::now();
    auto copied = output->copy_to_scratch(input.get(), 0, "jpg");
    ASSERT_TRUE(copied.ok()) << copied.error().text();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

    const fs::path copy = output->scratch_path(0, "jpg");
    EXPECT_EQ(fs::file_size(copy), 3 * kGiB);
    // The three pieces hold 75,003 bytes; 4 MiB leaves room for rounding up to blocks, while
    // written-out zeros would take 3 GiB.
    EXPECT_LT(disk_used_below(t / "out"), 4u << 20) << "the holes stay holes";
    EXPECT_EQ(bytes_at(copy, 0, head.size() + 10), head + std::string(10, '\0'));
    EXPECT_EQ(bytes_at(copy, kGiB + 12345, middle.size()), middle);
    EXPECT_EQ(bytes_at(copy, 3 * kGiB - 10, 10), std::string(7, '\0') + tail);
}

TEST(ChangedInput, AFileChangedAfterSetupIsJudgedByWhatItIsAtItsTurn) {
    Engine engine;
    TestApp app;
    TempDir in, out_parent;
    const auto out = out_parent / "Parvula";
    struct Case {
        const char* what;
        const char* name;
        std::function<void(const fs::path&)> at_setup, at_turn;
        FileOutcome outcome;
        const char* result_name;  // none when nothing is written
        const char* reason;       // for a failure
    } cases[] = {
        {"a small photo grown past the copy line", "grown.webp", [](auto& p) { write_sized(p, 1000); },
         [](auto& p) { fs::copy_file(media("odd_1001x801.webp"), p); }, FileOutcome::compressed, "grown.jpg", nullptr},
        {"a big photo now small", "shrunk.png", [](auto& p) { write_sized(p, 300000); },
         [](auto& p) { write_sized(p, 5000); }, FileOutcome::copied, "shrunk.png", nullptr},
        {"a small photo swapped for 3 GB of nothing", "swapped.jpg",
         [](auto& p) { fs::copy_file(media("small_640x480.jpg"), p); },
         [](auto& p) { write_sparse(p, 3 * kGiB, {{0, std::string(43000, '\0')}}); }, FileOutcome::failed, nullptr,
         "This file is damaged or is not a photo"},
        {"a light video swapped for a heavy one", "clip.mov", [](auto& p) { fs::copy_file(media("clip.mov"), p); },
         [](auto& p) { fs::copy_file(media("clip_high.mp4"), p); }, FileOutcome::compressed, "clip.mp4", nullptr},
    };
    std::vector<std::string> paths;
    for (auto& c : cases) {
        c.at_setup(in / c.name);
        paths.push_back((in / c.name).string());
    }
    ASSERT_TRUE(setup_files_compression(engine, app, out.string(), paths, {"great", "original", "ultra-fast"}).ok());
    // Read before the files are replaced, to show further down what setup had decided for each.
    auto queue = stored_queue(engine);
    ASSERT_TRUE(queue);
    for (auto& c : cases) replace_with(in / c.name, c.at_turn);

    const auto started = std::chrono::steady_clock::now();
    auto run = start_compression(engine, app);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
    ASSERT_EQ(run->files.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const auto& account = run->files[i];
        SCOPED_TRACE(c.what);
        // is_compressed marks a file that setup would copy as it is, so it must differ from "ends
        // up copied". For grown.webp it is true (1000 bytes at setup) and the outcome is
        // compressed; for shrunk.png it is false (300,000 bytes) and the outcome is copied.
        EXPECT_NE(queue->files[i].is_compressed, c.outcome == FileOutcome::copied) << "setup judged otherwise";
        EXPECT_EQ(outcome_name(account.outcome), outcome_name(c.outcome)) << account.reason.value_or("");
        if (c.result_name) {
            ASSERT_TRUE(account.output);
            EXPECT_EQ(fs::path(*account.output).filename().string(), std::string(c.result_name));
        } else {
            EXPECT_FALSE(account.output);
        }
        if (c.reason) {
            EXPECT_EQ(account.reason.value_or(""), c.reason);
        }
    }
    EXPECT_EQ(read_file(out / "shrunk.png"), std::string(5000, 'x')) << "a copy is the file as it is";
    EXPECT_LT(disk_used_below(out), 64u << 20) << "nothing of the 3 GB was written";
    // The full list of names also shows that no result was left for swapped.jpg.
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"clip.mp4", "grown.jpg", "shrunk.png"}));
}

// A file renamed over the input after it was opened and measured at its turn: the encode reads
// the file that was measured, never the one that took its name.
TEST(ChangedInput, AnEncodeReadsTheFileMeasuredNotTheOneThatTookItsName) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    const CompressionSettings chosen{"great", "original", "ultra-fast"};
    struct Case {
        const char *measured, *swapped_in, *result;
        bool video;
    } cases[] = {
        {"small_640x480.jpg", "portrait_1080x1920.jpg", "640x480", false},
        {"clip_hlg.mp4", "long_720p.mp4", "320x240", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.measured);
        const auto input = t / (c.video ? "in.mp4" : "in.jpg");
        const auto output = t / (c.video ? "out.mp4" : "out.jpg");
        copy_media(c.measured, input);
        auto opened = open_input(input.string());
        ASSERT_TRUE(opened);
        // The probe is taken from the open descriptor, not the name, so it and the encode describe
        // the same file.
        const auto probe = c.video ? measure_open_video(app, opened->get()).probe : VideoProbe{};
        replace_with(input, [&](const fs::path& p) { copy_media(c.swapped_in, p); });
        auto done = c.video ? compress_video(app, opened->get(), probe, output.string(), stop, chosen)
                            : compress_image(app, opened->get(), output.string(), stop, chosen);
        ASSERT_TRUE(done.ok()) << debug_form(done.error());
        // The size tells which file was read: the chosen settings keep the original dimensions, so
        // 640x480 can only be the photo that was opened, as the one renamed over it is 1080x1920.
        EXPECT_EQ(dimensions(output), c.result);
        if (c.video) {
            EXPECT_NEAR(get_video_duration(app, output.string()).value_or(0), 1.0, 0.1);
        }
        EXPECT_EQ(read_file(input), read_file(media(c.swapped_in))) << "the new file is left as it is";
    }
}
