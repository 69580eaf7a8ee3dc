/*
 * Reads, checks and rewrites the settings file, and builds the answer the page gets from it.
 * Loading is all or nothing: one bad value rejects the whole file and gives the reason as text.
 * Saving applies the same test to the choices, merges in foreign keys from the file on disk, and
 * replaces the file through a temporary one. An empty reason stands for a file that does not
 * exist, and it passes from the reader through loading to the answer, which then logs nothing.
 */
#include "app/settings_store.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "engine/types/error.hpp"
#include "engine/os/log.hpp"

namespace parvula {

namespace {

// A hand-edited file is read whole; anything bigger is not ours.
constexpr std::uintmax_t kMaxFileBytes = 64 * 1024;

// An empty HOME counts as unset; the user database is asked next, and the root folder is the last
// resort, so the result is never empty.
std::filesystem::path home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::string unknown_value(const char* key, const nlohmann::json& value) {
    // The replace handler matters: by default dump throws on text that is not valid UTF-8, and
    // this text may come from a damaged value.
    return std::string("\"") + key + "\" has an unknown value " +
           value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Why a choice cannot be saved: its word names no choice.
template <typename E>
std::optional<std::string> unknown_choice(const char* key, const Choice<E>& choice) {
    if (choice.known()) return std::nullopt;
    return unknown_value(key, choice.text());
}

// Reads one of our choices into `out`; a wrong type or a word that names no choice says why.
template <typename E>
std::optional<std::string> read_choice(const nlohmann::json& object, const char* key, Choice<E>& out) {
    auto it = object.find(key);
    if (it == object.end()) return std::string("\"") + key + "\" is missing";
    if (!it->is_string()) return std::string("\"") + key + "\" is not a text";
    // Built in a local first, so that `out` keeps its old value when the word is unknown.
    Choice<E> read(it->get<std::string>());
    if (!read.known()) return unknown_value(key, *it);
    out = std::move(read);
    return std::nullopt;
}

// The settings as they are saved and answered.
nlohmann::ordered_json settings_object(const CompressionSettings& s) {
    // The ordered type keeps keys in the order they are set here, which is also their order in the
    // file.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["quality"] = s.quality.text();
    out["size"] = s.size.text();
    out["speed"] = s.speed.text();
    out["keep_location"] = s.keep_location;
    out["replace_originals"] = s.replace_originals;
    out["video_format"] = s.video_format.text();
    out["use_hardware"] = s.use_hardware;
    return out;
}

// The file's JSON object, or why there is none (an empty message: no file).
Result<nlohmann::json> read_object(const std::filesystem::path& file) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    // A missing file may show up as an error code or as a status without one, so both ways lead to
    // the empty message; other errors, such as a denied folder, keep their text.
    if (ec || !std::filesystem::exists(status)) {
        if (ec && ec != std::errc::no_such_file_or_directory) return fail(Error::io(ec));
        return fail(Error::invalid({}));
    }
    // Checked before opening, since opening a named pipe for reading would block until a writer
    // came.
    if (!std::filesystem::is_regular_file(status)) return fail(Error::invalid("not a regular file"));
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return fail(Error::io(ec));
    if (size > kMaxFileBytes) return fail(Error::invalid("larger than " + std::to_string(kMaxFileBytes) + " bytes"));
    // Close-on-exec, as every descriptor of ours: programs started meanwhile get none of them.
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(Error::io(errno));
    std::string text;
    char buf[8192];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        // The limit is tested again while reading because the file can grow after its size was
        // taken. A negative count is caught first, so the cast only sees real lengths.
        if (n < 0 || text.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {
            close(fd);
            return fail(Error::invalid("cannot be read"));
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    // With exceptions off, bad JSON gives a discarded value, which has to be tested before
    // anything else is asked of it.
    auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return fail(Error::invalid("not valid JSON"));
    if (!parsed.is_object()) return fail(Error::invalid("not a JSON object"));
    return parsed;
}

}  // namespace

SettingsStore SettingsStore::from_environment() {
    std::filesystem::path base;
    // A relative value is passed over: "conf" leads to the home folder's .config, while "/x" gives
    // /x/parvula/settings.json.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') base = xdg;
    else base = home_folder() / ".config";
    return SettingsStore(base / "parvula" / "settings.json");
}

LoadedSettings SettingsStore::load() const {
    auto object = read_object(file_);
    if (!object) return {std::nullopt, object.error().text()};
    SavedSettings saved;
    // The three required choices are all read before the loop starts; the first failure in this
    // order is the one reported.
    for (auto why : {read_choice(*object, "quality", saved.settings.quality),
                     read_choice(*object, "size", saved.settings.size),
                     read_choice(*object, "speed", saved.settings.speed)})
        if (why) return {std::nullopt, *why};
    // Absent from files older versions wrote: off, as for a first start.
    if (auto it = object->find("keep_location"); it != object->end()) {
        if (!it->is_boolean()) return {std::nullopt, "\"keep_location\" is not true or false"};
        saved.settings.keep_location = it->get<bool>();
    }
    if (auto it = object->find("replace_originals"); it != object->end()) {
        if (!it->is_boolean()) return {std::nullopt, "\"replace_originals\" is not true or false"};
        saved.settings.replace_originals = it->get<bool>();
    }
    // An absent key leaves the default of the settings struct, but a present one must be a real
    // boolean: 1 or "true" rejects the file.
    if (auto it = object->find("use_hardware"); it != object->end()) {
        if (!it->is_boolean()) return {std::nullopt, "\"use_hardware\" is not true or false"};
        saved.settings.use_hardware = it->get<bool>();
    }
    if (object->contains("video_format"))
        if (auto why = read_choice(*object, "video_format", saved.settings.video_format))
            return {std::nullopt, *why};
    // Null counts as absent, because save() writes null when no folder is chosen.
    if (auto it = object->find("output_folder"); it != object->end() && !it->is_null()) {
        if (!it->is_string()) return {std::nullopt, "\"output_folder\" is not a text"};
        saved.output_folder = it->get<std::string>();
    }
    return {std::move(saved), {}};
}

Result<void> SettingsStore::save(const SavedSettings& saved) const {
    // Never write what the next start would refuse to read.
    const auto& s = saved.settings;
    // Any unknown word stops the save before the disk is touched, so the existing file stays as it
    // was.
    for (auto why : {unknown_choice("quality", s.quality), unknown_choice("size", s.size),
                     unknown_choice("speed", s.speed), unknown_choice("video_format", s.video_format)})
        if (why) return fail(Error::invalid(*why));
    const auto folder = file_.parent_path();
    // Each missing folder is made private to the user; existing ones are left as they are.
    std::filesystem::path made;
    // Goes from the root down, one part at a time, since mkdir makes only the last folder of a
    // path. A part that exists gives EEXIST and is passed over.
    for (const auto& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return fail(Error::io(errno));
    }
    // Keys that are not ours survive; a file that cannot be used is replaced.
    auto object = read_object(file_);
    // Our values go in first and the old file only fills keys still free: with "quality" and
    // "theme" in the file, the new quality wins and theme is carried over.
    nlohmann::ordered_json out = settings_object(saved.settings);
    out["output_folder"] = saved.output_folder ? nlohmann::ordered_json(*saved.output_folder) : nullptr;
    if (object)
        for (const auto& [key, value] : object->items())
            if (!out.contains(key)) out[key] = value;
    const std::string text = out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

    // The temporary file has to be in the same folder, because a rename cannot cross file systems.
    // mkstemp writes the final name over the X's in place, so `temp` then holds the real path.
    std::string temp = (folder / ".settings.json.XXXXXX").string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail(Error::io(errno));
    // The error number is passed by value, so the close and unlink in here cannot overwrite it.
    auto give_up = [&](int e) {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(Error::io(e));
    };
    // One write may take only part of the text; `done` marks where the next one starts.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return give_up(errno);
        done += static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename, so that the final name does not come to stand for
    // content that has not reached the disk.
    if (::fsync(fd) != 0) return give_up(errno);
    // Does not use give_up, which would close the descriptor a second time; by then its number
    // could belong to a file another thread opened.
    if (::close(fd) != 0) {
        // Saved first because unlink may change errno.
        const int e = errno;
        ::unlink(temp.c_str());
        return fail(Error::io(e));
    }
    if (::rename(temp.c_str(), file_.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        return fail(Error::io(e));
    }
    return {};
}

nlohmann::ordered_json SettingsStore::answer() const {
    auto loaded = load();
    if (!loaded.saved) {
        // Only a file that exists but was rejected is logged; both cases answer null.
        if (!loaded.why_not.empty())
            log_line(LogStream::err, "saved settings in " + file_.string() + " are not used: " + loaded.why_not);
        return nullptr;
    }
    const auto& saved = *loaded.saved;
    nlohmann::ordered_json out = settings_object(saved.settings);
    std::error_code ec;
    // The error code form keeps is_directory from throwing, so a folder that cannot be examined is
    // answered as null. The saved file itself is not changed.
    const bool folder = saved.output_folder && !saved.output_folder->empty() &&
                        std::filesystem::is_directory(*saved.output_folder, ec);
    out["output_folder"] = folder ? nlohmann::ordered_json(*saved.output_folder) : nullptr;
    return out;
}

}  // namespace parvula
