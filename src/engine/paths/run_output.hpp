#pragma once
// How results reach the output folder. Every result is first written into a private work
// folder inside the output folder, and only a finished one is moved to its name: a failed
// or stopped encode, or a copy cut short by a full disk, leaves nothing behind. The move
// never replaces anything and never goes through a link; a name taken since the queue was
// built gets the next free "_n" name instead.
// Work folders are recorded while they exist (unfinished_work.hpp), so that one left by a
// run that was killed is removed at the next start.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/os/unique_fd.hpp"
#include "engine/types/error.hpp"
#include "engine/types/result.hpp"

namespace parvula {

class RunOutput {
public:
    // `root` is the run's output folder, which must exist; links to it are followed (it
    // is the folder the user chose). Creates the work folder in it, and holds the folder's lock
    // for as long as this object lives.
    static Result<RunOutput> open(const std::string& root);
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
    Result<void> copy_to_scratch(int input_fd, std::size_t index, std::string_view extension,
                                 std::optional<std::uint64_t> length = std::nullopt) const;
    // Size in bytes of a scratch file.
    Result<std::uint64_t> scratch_size(std::size_t index, std::string_view extension) const;
    // Flushes a scratch file's bytes to disk.
    Result<void> sync_scratch(std::size_t index, std::string_view extension) const;
    // Moves the finished scratch file to `wanted`, or to its first free numbered name
    // ("a.jpg", "a_1.jpg", "a_2.jpg"...). Folders between the output folder and `wanted`
    // are created as needed, and none of them may be a link. Returns the path used.
    Result<std::string> place(std::size_t index, std::string_view extension,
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

// Whether a folder's name is one of the application's own work folders: what is inside is a
// run's unfinished work, never a user's media.
inline bool is_private_folder_name(std::string_view name) {
    return name.substr(0, kWorkFolderPrefix.size()) == kWorkFolderPrefix;
}

// A work folder's lock file. Its run holds an exclusive flock() on it from the folder's
// creation to its removal; the lock ends with the process however it ends, so a folder whose
// lock can be taken belongs to no live run, whatever process ids say (they are not unique
// across pid namespaces, and are reused).
inline constexpr std::string_view kWorkLockName = ".lock";

// Deletes the work folder open at `fd`, whose path is `folder`, with what it holds. No link in
// it is followed.
void remove_work_folder_at(int fd, const std::string& folder);

}  // namespace parvula
