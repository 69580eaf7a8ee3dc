#pragma once
// How results reach the output folder. Every result is first written into a private work
// folder inside the output folder, and only a finished one is moved to its name: a failed
// or stopped encode, or a copy cut short by a full disk, leaves nothing behind. The move
// never replaces anything and never goes through a link; a name taken since the queue was
// built gets the next free "_n" name instead.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/os/unique_fd.hpp"
#include "engine/types/result.hpp"

namespace parvula {

class RunOutput {
public:
    // `root` is the run's output folder, which must exist; links to it are followed (it
    // is the folder the user chose). Creates the work folder in it.
    static Result<RunOutput, std::error_code> open(const std::string& root);
    RunOutput(RunOutput&&) noexcept = default;
    RunOutput& operator=(RunOutput&&) = delete;
    // Deletes the work folder with whatever is left in it.
    ~RunOutput();

    // A path in the work folder for the result of the queue's `index`-th file, with the
    // given extension. Nothing is there yet.
    std::string scratch_path(std::size_t index, std::string_view extension) const;
    // Copies the open file to the scratch path of `index`.
    Result<void, std::error_code> copy_to_scratch(int input_fd, std::size_t index, std::string_view extension) const;
    // Size in bytes of a scratch file.
    Result<std::uint64_t, std::error_code> scratch_size(std::size_t index, std::string_view extension) const;
    // Moves the finished scratch file to `wanted`, or to its first free numbered name
    // ("a.jpg", "a_1.jpg", "a_2.jpg"...). Folders between the output folder and `wanted`
    // are created as needed, and none of them may be a link. Returns the path used.
    Result<std::string, std::error_code> place(std::size_t index, std::string_view extension,
                                               const std::string& wanted) const;
    // Deletes a scratch file, if there is one.
    void discard(std::size_t index, std::string_view extension) const;

    const std::string& work_folder() const { return work_path_; }

private:
    RunOutput(std::string root, UniqueFd root_fd, std::string work_path, UniqueFd work_fd)
        : root_(std::move(root)), root_fd_(std::move(root_fd)), work_path_(std::move(work_path)),
          work_fd_(std::move(work_fd)) {}
    std::string root_;
    UniqueFd root_fd_;
    std::string work_path_;
    UniqueFd work_fd_;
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

// Work folders are noted, with the process that owns them, in a small record file (by
// default ~/.cache/parvula/unfinished-work) while they exist. The application calls
// discard_unfinished_work() when it quits mid-run, and clean_unfinished_work() at start to
// remove what an application that was killed or crashed left behind.
void set_work_record_file(std::string path);

void discard_unfinished_work();
void clean_unfinished_work();

}  // namespace parvula
