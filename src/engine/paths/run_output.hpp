#pragma once
// How results reach the output folder. Every result is first written into a private work
// folder inside the output folder, and only a finished one is moved to its name: a failed
// or stopped encode, or a copy cut short by a full disk, leaves nothing behind. The move
// never replaces anything and never goes through a link; a name taken since the queue was
// built gets the next free "_n" name instead.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/os/unique_fd.hpp"
#include "engine/types/result.hpp"

namespace parvula {

class RunOutput {
public:
    // `root` is the run's output folder, which must exist; links to it are followed (it
    // is the folder the user chose). Creates the work folder in it, and holds the folder's lock
    // for as long as this object lives.
    static Result<RunOutput, std::error_code> open(const std::string& root);
    RunOutput(RunOutput&&) noexcept = default;
    RunOutput& operator=(RunOutput&&) = delete;
    // Deletes the work folder with whatever is left in it.
    ~RunOutput();

    // A path in the work folder for the result of the queue's `index`-th file, with the
    // given extension. Nothing is there yet.
    std::string scratch_path(std::size_t index, std::string_view extension) const;
    // Copies the open file to the scratch path of `index`: its first `length` bytes, or all it
    // holds now when no length is given. Only the file's data is written: a hole stays a hole,
    // so a sparse file of gigabytes costs no more disk than what it really holds.
    Result<void, std::error_code> copy_to_scratch(int input_fd, std::size_t index, std::string_view extension,
                                                  std::optional<std::uint64_t> length = std::nullopt) const;
    // Size in bytes of a scratch file.
    Result<std::uint64_t, std::error_code> scratch_size(std::size_t index, std::string_view extension) const;
    // Flushes a scratch file's bytes to disk.
    Result<void, std::error_code> sync_scratch(std::size_t index, std::string_view extension) const;
    // Moves the finished scratch file to `wanted`, or to its first free numbered name
    // ("a.jpg", "a_1.jpg", "a_2.jpg"...). Folders between the output folder and `wanted`
    // are created as needed, and none of them may be a link. Returns the path used.
    Result<std::string, std::error_code> place(std::size_t index, std::string_view extension,
                                               const std::string& wanted) const;
    // Deletes a scratch file, if there is one.
    void discard(std::size_t index, std::string_view extension) const;

    const std::string& work_folder() const { return work_path_; }

private:
    RunOutput(std::string root, UniqueFd root_fd, std::string work_path, UniqueFd work_fd, UniqueFd lock_fd)
        : root_(std::move(root)), root_fd_(std::move(root_fd)), work_path_(std::move(work_path)),
          work_fd_(std::move(work_fd)), lock_fd_(std::move(lock_fd)) {}
    std::string root_;
    UniqueFd root_fd_;
    std::string work_path_;
    UniqueFd work_fd_;
    UniqueFd lock_fd_;  // holds the work folder's lock until the folder is gone
};

// The work folders' name prefix, so that one left by a run that never finished (the
// machine lost power) is recognisable for what it is.
inline constexpr std::string_view kWorkFolderPrefix = ".parvula-work-";
// The private folder of one HEIC decoding, beside its result.
inline constexpr std::string_view kHeicFolderPrefix = ".parvula-heic-";

// Whether a folder's name is one of the application's own private folders: what is inside
// is a run's unfinished work, never a user's media.
inline bool is_private_folder_name(std::string_view name) {
    return name.substr(0, kWorkFolderPrefix.size()) == kWorkFolderPrefix ||
           name.substr(0, kHeicFolderPrefix.size()) == kHeicFolderPrefix;
}

// A work folder's lock file. Its run holds an exclusive flock() on it from the folder's
// creation to its removal; the lock ends with the process however it ends, so a folder whose
// lock can be taken belongs to no live run, whatever process ids say (they are not unique
// across pid namespaces, and are reused).
inline constexpr std::string_view kWorkLockName = ".lock";

// Work folders are noted, with the process that made them, in a small record file (by
// default ~/.cache/parvula/unfinished-work) while they exist. The application calls
// discard_unfinished_work() when it quits mid-run, and clean_unfinished_work() at start to
// remove what an application that was killed or crashed left behind: a recorded folder whose
// lock it can take. A recorded folder without a lock file was made by an older version: it is
// removed only when its recorded process is gone.
//
// The record holds one JSON object per line: {"pid":123,"folder":"/out/.parvula-work-ab12Cd"},
// or, for a path that is not valid UTF-8, {"pid":123,"folder_hex":"2f6f7574..."} with the
// path's bytes in hexadecimal, so any byte, a newline included, round-trips exactly. A line
// that cannot be read is dropped. Lines of the older form "<pid> <folder>" are still read, and
// written back in the new form.
void set_work_record_file(std::string path);

void discard_unfinished_work();
void clean_unfinished_work();

}  // namespace parvula
