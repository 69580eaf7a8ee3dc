// The settings of the last file run, kept between starts: what a file on disk reads as, how
// it is written, and the two commands that use it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "app/settings_store.hpp"
#include "support/page_calls.hpp"
#include "support/test_app.hpp"

using namespace parvula;
namespace fs = std::filesystem;

namespace {

// A new folder for one test, removed with all its contents when the object goes out of scope, also
// when an assertion ends the test early.
class Scratch {
public:
    Scratch() {
        std::string templ = (fs::temp_directory_path() / "parvula-settings-XXXXXX").string();
        // mkdtemp creates the folder and writes the real name over the X's in place, so it needs
        // the string's own buffer, and the string is the path only after the call.
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        path_ = templ;
    }
    ~Scratch() {
        // A destructor must not throw, so both steps take an error code and failures are passed
        // over. Only the top folder gets its rights back. That is enough for the locked file
        // below, since removing a file needs rights on its folder, not on the file.
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    fs::path operator/(std::string_view p) const { return path_ / p; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Makes missing parent folders, so a test can name a file at any depth, and replaces what the file
// held. Folders made here have the default permissions; a test of the store's private folders must
// let the store create them.
void write(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The empty braces stand for the end-of-stream iterator, so the whole file is read.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets an environment variable for one scope.
class EnvVar {
public:
    // The old value is copied before the change, because setenv and unsetenv may invalidate the
    // text getenv points to. A null value removes the variable, which is not the same as setting
    // it to an empty text.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvVar() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char* name_;
    // Empty when the variable was not set before; the destructor then removes it instead of
    // leaving it empty.
    std::optional<std::string> old_;
};

}  // namespace

TEST(SettingsStore, FilesThatCannotBeUsedAnswerNullWithOneReason) {
    Scratch dir;
    // The folder has to exist: an output folder that is gone is answered as null, as a later test
    // shows.
    const fs::path folder = dir / "existing-out";
    fs::create_directories(folder);
    const std::string good = R"({"quality": "best", "size": "original", "speed": "ultra-fast", "output_folder": ")" +
                             folder.string() + R"("})";
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no file at all
        const char* why;                     // "": nothing worth a log line; nullptr: usable
    } cases[] = {
        {"missing", std::nullopt, ""},
        {"empty", "", "not valid JSON"},
        {"broken JSON", R"({"quality": "best", "size": )", "not valid JSON"},
        {"not an object", R"(["best", "original", "fast"])", "not a JSON object"},
        {"quality missing", R"({"size": "original", "speed": "fast"})", "\"quality\" is missing"},
        {"quality a number", R"({"quality": 3, "size": "original", "speed": "fast"})", "\"quality\" is not a text"},
        {"size null", R"({"quality": "good", "size": null, "speed": "fast"})", "\"size\" is not a text"},
        {"unknown quality", R"({"quality": "Best", "size": "original", "speed": "fast"})",
         "\"quality\" has an unknown value \"Best\""},
        {"unknown size", R"({"quality": "good", "size": "tiny", "speed": "fast"})",
         "\"size\" has an unknown value \"tiny\""},
        {"unknown speed", R"({"quality": "good", "size": "reduced", "speed": "slow"})",
         "\"speed\" has an unknown value \"slow\""},
        {"folder a number", R"({"quality": "good", "size": "reduced", "speed": "fast", "output_folder": 1})",
         "\"output_folder\" is not a text"},
        {"keep_location a text", R"({"quality": "good", "size": "reduced", "speed": "fast", "keep_location": "no"})",
         "\"keep_location\" is not true or false"},
        {"replace_originals a text", R"({"quality": "good", "size": "max-1920", "speed": "fast", "replace_originals": 1})",
         "\"replace_originals\" is not true or false"},
        {"unknown video format", R"({"quality": "good", "size": "reduced", "speed": "fast", "video_format": "av1"})",
         "\"video_format\" has an unknown value \"av1\""},
        {"use_hardware a text", R"({"quality": "good", "size": "reduced", "speed": "fast", "use_hardware": "no"})",
         "\"use_hardware\" is not true or false"},
        {"good", good, nullptr},
        {"extra keys are ignored",
         R"({"theme": "dark", "quality": "good", "size": "reduced", "speed": "super-fast", "keep_location": true, "x": [1]})",
         nullptr},
    };
    for (const auto& c : cases) {
        // Each case has a folder named after it, so no case sees another's file. Two of these
        // files are read again by name after the loop.
        const fs::path file = dir / c.name / "settings.json";
        if (c.content) write(file, *c.content);
        auto loaded = SettingsStore(file).load();
        // A reason means the file must not load. Loading tells why, while the answer for the page
        // is plain null in every such case, so a broken file looks to the page like a first start.
        if (c.why) {
            EXPECT_FALSE(loaded.saved) << c.name;
            EXPECT_EQ(loaded.why_not, c.why) << c.name;
            EXPECT_TRUE(SettingsStore(file).answer().is_null()) << c.name;
        } else {
            ASSERT_TRUE(loaded.saved) << c.name << ": " << loaded.why_not;
        }
    }
    auto loaded = SettingsStore(dir / "good" / "settings.json").load();
    ASSERT_TRUE(loaded.saved);
    EXPECT_EQ(*loaded.saved, (SavedSettings{{"best", "original", "ultra-fast"}, folder.string()}));
    // Keys the file lacks come back with their defaults and unknown ones such as "theme" are
    // dropped. Comparing the dumped text also fixes the order of the keys.
    EXPECT_EQ(SettingsStore(dir / "extra keys are ignored" / "settings.json").answer().dump(),
              R"({"quality":"good","size":"reduced","speed":"super-fast","keep_location":true,"replace_originals":false,"video_format":"h264","use_hardware":true,"output_folder":null})");
}

TEST(SettingsStore, UnreadableFilesAnswerNull) {
    Scratch dir;
    // A folder where the file should be.
    fs::create_directories(dir / "folder" / "settings.json");
    auto loaded = SettingsStore(dir / "folder" / "settings.json").load();
    EXPECT_FALSE(loaded.saved);
    EXPECT_EQ(loaded.why_not, "not a regular file");
    // Far bigger than any settings a person writes.
    write(dir / "big" / "settings.json", std::string(100000, ' ') + "{}");
    // Spaces before a value are legal JSON, so it is the size that stops this file and not its
    // syntax.
    EXPECT_EQ(SettingsStore(dir / "big" / "settings.json").load().why_not, "larger than 65536 bytes");
    if (geteuid() != 0) {  // root reads it all the same
        const fs::path locked = dir / "locked" / "settings.json";
        write(locked, R"({"quality": "good", "size": "reduced", "speed": "fast"})");
        // Only the file is locked, not its folder, so the store can still find it and fails when
        // it opens it.
        fs::permissions(locked, fs::perms::none);
        auto unreadable = SettingsStore(locked).load();
        EXPECT_FALSE(unreadable.saved);
        EXPECT_EQ(unreadable.why_not, "Permission denied (os error 13)");
    }
}

TEST(SettingsStore, AFolderThatIsGoneAnswersNullForItAlone) {
    Scratch dir;
    const fs::path file = dir / "settings.json";
    const fs::path out = dir / "out";
    fs::create_directories(out);
    const SettingsStore store(file);
    // The folder exists at this point, so the first answer gives it back; the same file is then
    // read again without it.
    ASSERT_TRUE(store.save({{"good", "original", "super-fast"}, out.string()}));
    EXPECT_EQ(store.answer(), nlohmann::ordered_json::parse(R"({"quality":"good","size":"original",
        "speed":"super-fast","keep_location":false,"replace_originals":false,"video_format":"h264","use_hardware":true,
        "output_folder":")" + out.string() + "\"}"));
    fs::remove(out);
    // The file was not written in between. Whether the folder exists is looked up for each answer,
    // and a missing one costs only its own field while the other choices stay.
    EXPECT_EQ(store.answer().dump(),
              R"({"quality":"good","size":"original","speed":"super-fast","keep_location":false,"replace_originals":false,"video_format":"h264","use_hardware":true,"output_folder":null})");
    // A file where the folder was is no folder either.
    write(out, "x");
    EXPECT_TRUE(store.answer()["output_folder"].is_null());
}

TEST(SettingsStore, SavesAtomicallyInAPrivateFolderAndKeepsOtherKeys) {
    Scratch dir;
    const fs::path file = dir / "config" / "parvula" / "settings.json";
    const SettingsStore store(file);
    const SavedSettings first{{"best", "reduced", "fast"}, "/home/u/Downloads/Parvula"};
    // Neither "config" nor "parvula" exists yet, so both are made by this save, and the
    // permissions of both are checked below.
    ASSERT_TRUE(store.save(first));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "config").c_str(), &st), 0);
    // The mask leaves the permission bits and drops the file type that st_mode also holds. 0700
    // means that only the owner can list or enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(store.load().saved, first);

    // Another version's key survives the next save; nothing else is left in the folder.
    auto text = nlohmann::json::parse(read(file));
    // Stands for a setting this program does not know. A save must change its own keys in the file
    // and not write the file anew from them alone.
    text["theme"] = "dark";
    write(file, text.dump());
    // No output folder here means that null is written over the earlier one. Keeping the earlier
    // folder is what the save_settings command adds, as tested further down.
    const SavedSettings second{{"good", "original", "ultra-fast", true}, std::nullopt};
    ASSERT_TRUE(store.save(second));
    EXPECT_EQ(store.load().saved, second);
    auto after = nlohmann::json::parse(read(file));
    EXPECT_EQ(after["theme"], "dark");
    EXPECT_EQ(after["keep_location"], true);
    EXPECT_TRUE(after["output_folder"].is_null());
    // One entry means that only settings.json is there; a temporary file written on the way to an
    // atomic save must be gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    // A broken file is replaced.
    write(file, "{broken");
    // Nothing can be carried over from a file that does not parse, but it must not block saving
    // either, or the settings would stay lost for good.
    ASSERT_TRUE(store.save(first));
    EXPECT_EQ(store.load().saved, first);

    // A value the next start would refuse is not written.
    auto unknown = store.save({{"good", "small", "fast"}, std::nullopt});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text(), "\"size\" has an unknown value \"small\"");
    // The values are checked before the file is touched, so a refused save leaves the earlier
    // settings readable.
    EXPECT_EQ(store.load().saved, first);

    // A folder that cannot be made says why, and leaves nothing behind.
    write(dir / "blocked", "a file");
    // "blocked" is a file, so no folder can be made below it, and the system's own error is passed
    // on.
    auto refused = SettingsStore(dir / "blocked" / "parvula" / "settings.json").save(first);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Not a directory (os error 20)");
}

TEST(SettingsStore, LivesUnderXdgConfigHomeOrElseHomeConfig) {
    {
        // The inner scope restores the variable before the cases below set their own values.
        EnvVar xdg("XDG_CONFIG_HOME", "/tmp/xdg-config");
        EXPECT_EQ(SettingsStore::from_environment().file(), "/tmp/xdg-config/parvula/settings.json");
    }
    EnvVar home("HOME", "/home/someone");
    // Unset, empty and relative values all fall back to the home folder. A relative one would
    // otherwise make the place of the settings depend on where the program was started. The cast
    // gives the list a single type: a bare nullptr next to string literals would not compile.
    for (const char* xdg_value : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        EnvVar xdg("XDG_CONFIG_HOME", xdg_value);
        EXPECT_EQ(SettingsStore::from_environment().file(), "/home/someone/.config/parvula/settings.json");
    }
}

TEST(SettingsStore, AFileRunIsRememberedAndAnsweredBack) {
    Scratch dir;
    const fs::path in = dir / "in";
    const fs::path out = dir / "out";
    fs::create_directories(out);
    write(in / "a.jpg", "not really a photo, but small");
    auto store = std::make_shared<const SettingsStore>(dir / "config" / "parvula" / "settings.json");

    Engine engine;
    // This one has a registry of its own, without a store, on the same engine. It is used only at
    // the end, for comparison.
    test::PageCalls calls(engine, std::make_shared<test::TestApp>("/nonexistent"));
    CallRegistry registry;
    register_commands(registry, engine, std::make_shared<test::TestApp>("/nonexistent"), store);
    // Calls through the registry that has the store. The answer may come from another thread, so
    // it is handed over through a promise and waited for.
    auto call = [&](std::string_view name, std::string_view args) {
        std::promise<test::Answer> answer;
        EXPECT_TRUE(registry.call(name, args, [&](bool ok, std::string json) {
            answer.set_value({ok, nlohmann::json::parse(json)});
        }));
        auto future = answer.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return future.get();
    };

    // No file exists yet, which is a normal first start: the call succeeds with null and is not an
    // error.
    auto nothing = call("get_saved_settings", "{}");
    EXPECT_TRUE(nothing.ok);
    EXPECT_TRUE(nothing.value.is_null());

    // A refused setup remembers nothing.
    auto refused = call("setup_files_compression", R"({"outFolderPath": 3})");
    EXPECT_FALSE(refused.ok);
    // Looks for the file itself: a null answer alone could also come from a file that was written
    // but cannot be used.
    EXPECT_FALSE(fs::exists(store->file()));

    const nlohmann::json setup = {{"outFolderPath", out.string()},
                                  {"filePaths", {(in / "a.jpg").string()}},
                                  {"settings", {{"quality", "best"}, {"size", "original"}, {"speed", "ultra-fast"}, {"keep_location", true}}}};
    // No save command is called here. Accepting the setup is what writes the settings, together
    // with its output folder.
    auto stored = call("setup_files_compression", setup.dump());
    ASSERT_TRUE(stored.ok) << stored.value;
    auto back = call("get_saved_settings", "{}");
    EXPECT_TRUE(back.ok);
    // The setup named four of the settings; the others come back with their defaults, such as
    // "h264" for the video format.
    EXPECT_EQ(back.value, nlohmann::json::parse(R"({"quality": "best", "size": "original", "speed": "ultra-fast",
        "keep_location": true, "replace_originals": false, "video_format": "h264", "use_hardware": true,
        "output_folder": ")" + out.string() + "\"}"));

    // Without a store (as in the other tests) nothing is written and the answer is null.
    auto plain = calls.call("get_saved_settings");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->ok);
    EXPECT_TRUE(plain->value.is_null());
}

// The page offers the graphics card only where one answers: never with an FFmpeg that does
// not run (the real card's detection is in the engine's video format tests).
TEST(VideoEncoders, AnswerNullWithoutACard) {
    Engine engine;
    test::PageCalls calls(engine, std::make_shared<test::TestApp>("/nonexistent"));
    auto answer = calls.call("get_video_encoders");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    // The answer is an object whose "hardware" is null, not a bare null, so the page can read the
    // key whether or not there is a card.
    EXPECT_EQ(answer->value, nlohmann::json::parse(R"({"hardware": null})"));
}

// Choices are remembered as soon as they are made, with or without an output folder, and in
// the order they were made however the saves are scheduled.
TEST(SettingsStore, SaveSettingsRemembersChoicesAtOnce) {
    Scratch dir;
    const fs::path out = dir / "out";
    fs::create_directories(out);
    auto store = std::make_shared<const SettingsStore>(dir / "config" / "parvula" / "settings.json");
    Engine engine;
    CallRegistry registry;
    register_commands(registry, engine, std::make_shared<test::TestApp>("/nonexistent"), store);
    // Takes the arguments as a JSON value and sends them as text, so the parsing of the message is
    // part of what is tested.
    auto call = [&](std::string_view name, const nlohmann::json& args) {
        std::promise<test::Answer> answer;
        EXPECT_TRUE(registry.call(name, args.dump(), [&](bool ok, std::string json) {
            answer.set_value({ok, nlohmann::json::parse(json)});
        }));
        auto future = answer.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return future.get();
    };
    const nlohmann::json chosen = {{"quality", "good"}, {"size", "max-2560"}, {"speed", "fast"},
                                   {"keep_location", true}, {"replace_originals", true}, {"video_format", "hevc"}};
    auto saved = call("save_settings", {{"settings", chosen}, {"outFolderPath", out.string()}});
    ASSERT_TRUE(saved.ok) << saved.value;
    EXPECT_TRUE(saved.value.is_null());
    // What should be read back is the choice as sent, plus the folder, which travels as an
    // argument of its own, and the one setting left out.
    auto expected = chosen;
    expected["output_folder"] = out.string();
    expected["use_hardware"] = true;  // not chosen here: a card is used where it helps
    EXPECT_EQ(call("get_saved_settings", nlohmann::json::object()).value, expected);

    // Without a folder, the one saved before stays.
    auto next = chosen;
    next["size"] = "max-1920";
    // Only the size differs from the save before and no folder is sent. The folder must then be
    // taken from the stored file and not replaced by null.
    ASSERT_TRUE(call("save_settings", {{"settings", next}}).ok);
    expected["size"] = "max-1920";
    EXPECT_EQ(call("get_saved_settings", nlohmann::json::object()).value, expected);

    // What could not be read back is not written; bad arguments are refused before anything runs.
    auto unknown = next;
    unknown["size"] = "huge";
    EXPECT_FALSE(call("save_settings", {{"settings", unknown}}).ok);
    auto nul = call("save_settings", {{"settings", next}, {"outFolderPath", std::string("/a\0b", 4)}});
    EXPECT_FALSE(nul.ok);
    EXPECT_EQ(nul.value, "invalid args `outFolderPath` for command `save_settings`: a path must not contain a NUL byte");
    // Checked after both refusals, so neither the unknown size nor the bad path changed the stored
    // file.
    EXPECT_EQ(call("get_saved_settings", nlohmann::json::object()).value, expected);

    // Many choices in a row: the last one is what stays.
    std::vector<std::future<bool>> answers;
    // These calls are sent without waiting for answers, so several saves can be under way at once.
    // Qualities alternate, and only the last call, i = 39, sends "ultra-fast", so a stored
    // "super-fast" would show that an earlier save was written last. Quality alone could not tell,
    // since every odd call sends "best".
    for (int i = 0; i < 40; ++i) {
        auto settings = chosen;
        settings["quality"] = i % 2 ? "best" : "great";
        settings["speed"] = i == 39 ? "ultra-fast" : "super-fast";
        // Shared because the callback is stored in a function object that must be copyable, which
        // a promise is not, and because it can run after this pass of the loop has ended.
        auto done = std::make_shared<std::promise<bool>>();
        answers.push_back(done->get_future());
        registry.call("save_settings", nlohmann::json{{"settings", settings}}.dump(),
                      [done](bool ok, std::string) { done->set_value(ok); });
    }
    // Every save must have answered before the file is read; otherwise a late one could still
    // change it.
    for (auto& a : answers) EXPECT_TRUE(a.get());
    auto last = call("get_saved_settings", nlohmann::json::object()).value;
    EXPECT_EQ(last["quality"], "best");
    EXPECT_EQ(last["speed"], "ultra-fast");
}
