// Damaged photos by the thousand through a real run: the run ends, every file lands in
// exactly one bucket, and the damage stays inside the photo workers.
#include <array>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>

#include "engine/commands/commands.hpp"
#include "support.hpp"

using namespace parvula;
using namespace parvula::test;

namespace {

// A small, fixed generator: the same files on every machine.
struct Xorshift {
    std::uint64_t s;
    std::uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

// One damaged copy of `seed`: bytes flipped, set or cut, mostly near the front where the
// headers are, then padded past the size below which photos are copied unread.
std::string mutate(const std::string& seed, Xorshift& rng) {
    std::string out = seed;
    const std::size_t edits = 1 + rng.below(8);
    for (std::size_t e = 0; e < edits && !out.empty(); ++e) {
        const std::size_t span = rng.below(2) ? std::min<std::size_t>(out.size(), 512) : out.size();
        const std::size_t at = rng.below(span);
        switch (rng.below(5)) {
            case 0: out[at] = static_cast<char>(out[at] ^ (1 << rng.below(8))); break;
            case 1: out[at] = static_cast<char>(rng.below(256)); break;
            case 2: out[at] = static_cast<char>(std::array{0x00, 0xff, 0x7f, 0x80}[rng.below(4)]); break;
            case 3: out.resize(std::max<std::size_t>(at, 8)); break;
            case 4: out.insert(at, std::string(1 + rng.below(16), static_cast<char>(rng.below(256)))); break;
        }
    }
    out.append(210 * 1024, '\0');
    return out;
}

}  // namespace

TEST(MutatedPhotos, ThousandsOfDamagedFilesEachLandInOneBucket) {
    Engine engine;
    TempDir t;
    TestApp app(PARVULA_RESOURCE_DIR, false);  // thousands of events: keep none
    const std::pair<const char*, const char*> seeds[] = {
        {"small_640x480.jpg", "jpg"}, {"small_png.png", "png"}, {"small.webp", "webp"},
        {"small.HEIC", "heic"},       {"camera.jpg", "jpg"},
    };
    const fs::path root = t / "damaged";
    fs::create_directories(root);
    Xorshift rng{0x9e3779b97f4a7c15ull};
    // PARVULA_MUTATED_PER_SEED raises the count for a longer hunt (bench/mutated_photos.sh).
    const char* asked = std::getenv("PARVULA_MUTATED_PER_SEED");
    const std::size_t kPerSeed = asked ? std::strtoul(asked, nullptr, 10) : 400;
    std::map<std::string, std::string> format_of;
    // What each input was, by digest: thousands of copies would weigh gigabytes.
    std::map<std::string, std::size_t> digest_of;
    for (const auto& [name, ext] : seeds) {
        const auto seed = read_file(media(name));
        for (std::size_t i = 0; i < kPerSeed; ++i) {
            const auto path = root / (std::string(ext) + "_" + std::to_string(format_of.size()) + "." + ext);
            const auto bytes = mutate(seed, rng);
            write_file(path, bytes);
            format_of[path.string()] = ext;
            digest_of[path.string()] = std::hash<std::string>{}(bytes);
        }
    }
    auto stats = scan_folder(engine, app, root.string());
    ASSERT_TRUE(stats.ok()) << stats.error();
    auto r = start_compression(engine, app);
    ASSERT_TRUE(r.ok()) << r.error();

    ASSERT_EQ(r->files.size(), format_of.size());
    std::map<std::string, std::map<FileOutcome, std::size_t>> by_format;
    for (const auto& f : r->files) {
        ASSERT_TRUE(format_of.count(f.input)) << f.input;
        by_format[format_of[f.input]][f.outcome]++;
        EXPECT_TRUE(f.outcome == FileOutcome::compressed || f.outcome == FileOutcome::kept_original ||
                    f.outcome == FileOutcome::failed)
            << f.input << " " << outcome_name(f.outcome);
        if (f.outcome == FileOutcome::failed) {
            EXPECT_TRUE(f.reason && !f.reason->empty()) << f.input;
        }
    }
    EXPECT_EQ(r->compressed_images + r->copied_files + r->failed_files.size(), format_of.size());
    for (const auto& [format, outcomes] : by_format) {
        std::string line = format + ":";
        for (const auto& [outcome, count] : outcomes)
            line += " " + std::string(outcome_name(outcome)) + " " + std::to_string(count);
        std::printf("%s\n", line.c_str());
    }
    // The application's own peak (its workers are separate processes), for the benchmark.
    std::istringstream status(read_file("/proc/self/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) std::printf("application peak:%s\n", line.substr(6).c_str());
    for (const auto& [path, digest] : digest_of)
        EXPECT_EQ(std::hash<std::string>{}(read_file(path)), digest) << path << " changed";
}
