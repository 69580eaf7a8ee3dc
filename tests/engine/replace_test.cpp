// "Replace originals": results take their originals' places, originals go to the real Trash
// (under a home of the test's own) and come back byte for byte; a Trash that refuses leaves
// the original where it was.
#include <cstdlib>

#include "engine/commands/commands.hpp"
#include "support/page_calls.hpp"
#include "support.hpp"

using namespace parvula;
using namespace parvula::test;

namespace {

// Turns an empty answer into a failed pair, so a mistyped command name fails the caller's
// assertion instead of reading an answer that is not there. On failure the second member holds the
// error value, which tests compare or print.
std::pair<bool, nlohmann::json> call(std::string_view name, const nlohmann::json& args, PageCalls& calls) {
    auto answer = calls.call(name, args.dump(), std::chrono::minutes(10));
    if (!answer) return {false, "no such command"};
    return {answer->ok, answer->value};
}

const nlohmann::json kReplacing = {{"quality", "great"},        {"size", "reduced"},
                                   {"speed", "ultra-fast"},     {"replace_originals", true}};

// Every entry below `root` (the run's own work folders would show here), with the bytes and
// modification time of each file.
struct Entry {
    std::string bytes;
    fs::file_time_type modified;
    // Compares the modification time along with the bytes, so a file that comes back with the
    // right content but a fresh time counts as changed.
    bool operator==(const Entry&) const = default;
};
// Keys are relative to `root`, so a row's name such as Trip/IMG_0002.HEIC can be looked up
// directly. Folders get an empty Entry: they count as present, but their own modification time,
// which changes when files are swapped inside them, is left out.
std::map<std::string, Entry> library_of(const fs::path& root) {
    std::map<std::string, Entry> out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        auto rel = e.path().lexically_relative(root).string();
        out[rel] = e.is_regular_file() ? Entry{read_file(e.path()), fs::last_write_time(e.path())} : Entry{};
    }
    return out;
}

std::uint64_t bytes_of(const std::map<std::string, Entry>& library) {
    std::uint64_t total = 0;
    for (auto& [name, e] : library) total += e.bytes.size();
    return total;
}

// The pointer leads into `results`, which must outlive it. `results` must hold "files", since
// looking up a missing key in a const json is not allowed.
const nlohmann::json* account_of(const nlohmann::json& results, const fs::path& input) {
    for (auto& f : results["files"])
        if (f["input"] == input.string()) return &f;
    return nullptr;
}

// One home, with its Trash in $XDG_DATA_HOME, for the whole program: GLib reads both once.
class ReplaceOriginals : public ::testing::Test {
protected:
    // The variables have to be set before anything makes GLib look up the home or data folder.
    // Only .local/share is created here; the Trash below it does not exist until a test brings it
    // about.
    static void SetUpTestSuite() {
        home_ = new TempDir;
        fs::create_directories(home_->path() / ".local/share");
        setenv("HOME", home_->path().c_str(), 1);
        setenv("XDG_DATA_HOME", (home_->path() / ".local/share").c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete home_;
        home_ = nullptr;
    }
    // Tests reuse file names and look for them in the Trash under exactly those names, so each
    // must start with none. The path may be a folder or, after the refusal test, a plain file; the
    // error_code overloads keep a failed removal from throwing.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(trash(), ec);
        fs::remove(trash(), ec);
    }
    static fs::path trash() { return home_->path() / ".local/share/Trash"; }
    // A library on the home's file system, as a person's pictures are.
    static fs::path new_library(std::string_view name) {
        auto root = home_->path() / name;
        fs::create_directories(root);
        return root;
    }

    static TempDir* home_;
};
TempDir* ReplaceOriginals::home_ = nullptr;

}  // namespace

TEST_F(ReplaceOriginals, ResultsTakeTheirPlacesAndOriginalsComeBackFromTheTrash) {
    auto library = new_library("Pictures");
    struct Row {
        const char* media;
        const char* name;
        const char* result;  // null: left as it is
    } rows[] = {
        {"camera.jpg", "IMG_0001.jpg", "IMG_0001.jpg"},              // a photo with GPS
        {"camera.heic", "Trip/IMG_0002.HEIC", "Trip/IMG_0002.jpg"},  // in a folder of its own
        {"clip_high.mp4", "VID_0003.MOV", "VID_0003.mp4"},
        {"small_640x480.jpg", "tiny.jpg", nullptr},                  // only ever copied
    };
    // The rows cover a result that keeps its original's name, two that change extension, and one
    // file too small to be worth compressing, which must stay untouched.
    for (auto& r : rows) copy_media(r.media, library / r.name);
    const auto before = library_of(library);

    Engine engine;
    auto app = std::make_shared<TestApp>();
    PageCalls calls(engine, app);
    // start_compression is given settings but no files: it works on what this scan found, so the
    // scan has to come first and go through the same engine.
    ASSERT_TRUE(call("scan_folder", {{"folderPath", library.string()}}, calls).first);
    auto [ok, results] = call("start_compression", {{"settings", kReplacing}}, calls);
    ASSERT_TRUE(ok) << results;

    // Five entries are expected both before and after: four files and the Trip folder. A swap
    // changes names and bytes but not the count.
    const auto after = library_of(library);
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto* account = account_of(results, library / r.name);
        ASSERT_NE(account, nullptr);
        const auto& original = before.at(r.name);
        if (!r.result) {
            EXPECT_EQ(after.at(r.name), original);
            EXPECT_EQ((*account)["outcome"], "copied");
            EXPECT_TRUE((*account)["output"].is_null());
            EXPECT_FALSE((*account)["replaced"].get<bool>());
            continue;
        }
        EXPECT_EQ((*account)["outcome"], "compressed");
        EXPECT_TRUE((*account)["replaced"].get<bool>());
        EXPECT_TRUE((*account)["note"].is_null());
        EXPECT_EQ((*account)["output"], (library / r.result).string());
        ASSERT_EQ(after.count(r.result), 1u);
        EXPECT_EQ(after.at(r.result).modified, original.modified);
        // For IMG_0001.jpg the result has the original's name, so differing bytes are what show
        // that it was replaced.
        EXPECT_NE(after.at(r.result).bytes, original.bytes);
        EXPECT_NE(dimensions(library / r.result), "?");
        // A changed extension must leave no file under the old name. The string_view makes this
        // compare the text, not two pointers.
        if (std::string_view(r.name) != r.result) {
            EXPECT_EQ(after.count(r.name), 0u);
        }
        // In the Trash as it was, with where it came from and when it went.
        auto name = fs::path(r.name).filename().string();
        // The Trash is flat: Trip/IMG_0002.HEIC lies there as IMG_0002.HEIC, and just its
        // .trashinfo remembers the folder. Comparing inside EXPECT_TRUE keeps a mismatch from
        // printing whole media files.
        EXPECT_TRUE(read_file(trash() / "files" / name) == original.bytes);
        auto info = read_file(trash() / "info" / (name + ".trashinfo"));
        // Trash info files store the path percent-encoded, so this plain comparison works only
        // while the names need no escaping.
        EXPECT_NE(info.find("Path=" + (library / r.name).string() + "\n"), std::string::npos) << info;
        EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
    }
    // Nothing else in the library: no work folder left, no copy written.
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(results["replaced_originals"], 3);
    // Counts the library alone: the originals still take up room in the Trash. tiny.jpg adds the
    // same bytes to both sums and cancels out.
    EXPECT_EQ(results["space_freed"].get<std::uint64_t>(), bytes_of(before) - bytes_of(after));
    EXPECT_TRUE(results["can_put_back"].get<bool>());

    auto [back, restored] = call("put_originals_back", nlohmann::json::object(), calls);
    ASSERT_TRUE(back) << restored;
    EXPECT_EQ(restored["restored"], 3);
    EXPECT_TRUE(restored["not_restored"].empty()) << restored;
    // Equality of the whole map also shows that the results are gone: a leftover VID_0003.mp4
    // would be an extra entry.
    EXPECT_TRUE(library_of(library) == before);
    EXPECT_TRUE(fs::is_empty(trash() / "files"));
    EXPECT_TRUE(fs::is_empty(trash() / "info"));
    // Putting back works once; with nothing left to restore, the command fails with its own
    // message.
    EXPECT_EQ(call("put_originals_back", nlohmann::json::object(), calls),
              std::pair(false, nlohmann::json(kNothingToPutBack)));
}

TEST_F(ReplaceOriginals, WhatCannotBePutBackIsSaid) {
    auto library = new_library("Gone");
    // A JPEG under a .png name, so its result is called a.jpg and can stay beside the missing
    // original. b.jpg keeps its name, so there the original has to take its result's place.
    copy_media("camera.jpg", library / "a.png");
    copy_media("camera.jpg", library / "b.jpg");
    Engine engine;
    auto app = std::make_shared<TestApp>();
    PageCalls calls(engine, app);
    ASSERT_TRUE(call("setup_files_compression",
                     {{"outFolderPath", (home_->path() / "unused").string()},
                      {"filePaths", {(library / "a.png").string(), (library / "b.jpg").string()}},
                      {"settings", kReplacing}},
                     calls)
                    .first);
    // The settings were already given with the file list, so none are passed here.
    auto [ok, results] = call("start_compression", nlohmann::json::object(), calls);
    ASSERT_TRUE(ok) << results;
    ASSERT_EQ(results["replaced_originals"], 2);
    // With both results in their originals' places, the output folder is not even created.
    EXPECT_FALSE(fs::exists(home_->path() / "unused"));
    // The person empties one from the Trash.
    fs::remove(trash() / "files" / "a.png");

    // One missing original does not fail the command: the other is restored, and the missing one
    // is listed by its library path with a reason.
    auto [back, restored] = call("put_originals_back", nlohmann::json::object(), calls);
    ASSERT_TRUE(back) << restored;
    EXPECT_EQ(restored["restored"], 1);
    // The path is pasted into JSON text unescaped, so it must contain no quotes or backslashes.
    EXPECT_EQ(restored["not_restored"], nlohmann::json::parse(R"([{"path":")" + (library / "a.png").string() +
                                                              R"(","reason":"The original is no longer in the Trash"}])"));
    EXPECT_TRUE(read_file(library / "b.jpg") == read_file(media("camera.jpg")));
    EXPECT_TRUE(fs::exists(library / "a.jpg"));  // its result stays: it is the only copy
}

TEST_F(ReplaceOriginals, ATrashThatRefusesKeepsTheOriginal) {
    auto library = new_library("Refused");
    copy_media("camera.jpg", library / "IMG_0001.jpg");
    // Copied by value, because the map that library_of returns is gone after this statement.
    const auto original = library_of(library).at("IMG_0001.jpg");
    // A file where the Trash should be: no one, root included, can make a folder of it.
    write_file(trash(), "not a folder");

    Engine engine;
    auto app = std::make_shared<TestApp>();
    PageCalls calls(engine, app);
    ASSERT_TRUE(call("setup_files_compression",
                     {{"outFolderPath", (home_->path() / "unused").string()},
                      {"filePaths", {(library / "IMG_0001.jpg").string()}},
                      {"settings", kReplacing}},
                     calls)
                    .first);
    auto [ok, results] = call("start_compression", nlohmann::json::object(), calls);
    // The refusal is reported on the file, not as a failure of the run.
    ASSERT_TRUE(ok) << results;

    EXPECT_EQ(library_of(library).at("IMG_0001.jpg"), original);
    const auto& account = results["files"][0];
    EXPECT_EQ(account["outcome"], "compressed");
    EXPECT_FALSE(account["replaced"].get<bool>());
    ASSERT_TRUE(account["note"].is_string());
    EXPECT_NE(account["note"].get<std::string>().find("The original stays where it is"), std::string::npos);
    // The original still holds IMG_0001.jpg, so the result goes beside it under the next number,
    // not into outFolderPath.
    EXPECT_EQ(account["output"], (library / "IMG_0001_1.jpg").string());
    EXPECT_EQ(fs::last_write_time(library / "IMG_0001_1.jpg"), original.modified);
    EXPECT_EQ(results["replaced_originals"], 0);
    // Nothing is freed while the original stays, however small the result is.
    EXPECT_EQ(results["space_freed"], 0);
    EXPECT_FALSE(results["can_put_back"].get<bool>());
    EXPECT_EQ(call("put_originals_back", nlohmann::json::object(), calls).first, false);
}
