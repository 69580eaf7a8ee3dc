/*
 * Swaps a finished scratch result in for the original it was made from. The result is flushed and
 * its identity taken while it is still in the work folder, since both depend on the scratch path.
 * The original is then trashed or left with a note, and only after that is the result placed. An
 * error from placing undoes the trashing, while a refused trashing is reported in the note and is
 * no failure.
 */
#include "engine/paths/replace_original.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/os/log.hpp"
#include "engine/os/unique_fd.hpp"
#include "engine/types/error.hpp"
#include "engine/types/text.hpp"

namespace parvula {

namespace {

std::string folder_of(std::string_view path) {
    auto name = file_name_of(path);
    // The name must be a view into `path`: the distance between the two pointers is the folder's
    // length, slash included. "a/IMG_2.HEIC" gives "a/", a bare name gives "".
    return std::string(path.substr(0, static_cast<std::size_t>(name.data() - path.data())));
}

// The folder's entry for the result on disk too, not only the result's bytes.
void sync_folder_of(const std::string& path) {
    auto folder = folder_of(path);
    UniqueFd fd(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) (void)fsync(fd.get());
}

std::string kept_note(const std::string& why) {
    return "The original stays where it is: " + why + ". Its result was saved beside it.";
}

}  // namespace

FileIdentity identity_of(const struct stat& st) {
    return {st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::optional<FileIdentity> identity_at(const std::string& path) {
    struct stat st;
    // Any lstat failure gives nothing, not only a missing file; errno still holds the reason,
    // which replace_original reports.
    if (lstat(path.c_str(), &st) != 0) return std::nullopt;
    return identity_of(st);
}

std::string in_place_path(std::string_view original_path, std::string_view ext) {
    auto name = file_name_of(original_path);
    auto stem = file_stem_of(original_path).value_or(name);
    return folder_of(original_path) + std::string(stem) + "." + std::string(ext);
}

Result<Replacement> replace_original(const RunOutput& output, std::size_t index, std::string_view ext,
                                     const std::string& original_path, const FileIdentity& original_as_read) {
    if (auto synced = output.sync_scratch(index, ext); !synced) return fail(std::move(synced.error()));
    // A move within one folder keeps the file as it is: this is the placed result's identity.
    auto result = identity_at(output.scratch_path(index, ext));
    if (!result) return fail(Error::io(errno));

    Replacement done;
    std::optional<TrashedFile> trashed;
    // An empty optional differs from every identity, so an original that cannot be looked up is
    // never trashed either.
    if (identity_at(original_path) != original_as_read) {
        done.note = kept_note(kOriginalChangedMeanwhile);
    } else if (auto moved = move_to_trash(original_path)) {
        trashed = std::move(*moved);
    } else {
        done.note = kept_note(moved.error().text());
    }

    // Trashing comes first to free the name: with "a/x.jpg" still there, a jpg result would land
    // at "a/x_1.jpg".
    auto placed = output.place(index, ext, in_place_path(original_path, ext));
    if (!placed) {
        // The result cannot go where it belongs: the original comes back from the Trash.
        if (trashed) {
            // A failed restore is only logged; the caller still gets the placing error.
            if (auto back = restore_from_trash(*trashed); !back)
                log_line(LogStream::err,
                         "Could not put " + original_path + " back from the Trash: " + back.error().text());
        }
        return fail(std::move(placed.error()));
    }
    done.placed = std::move(*placed);
    sync_folder_of(done.placed);
    if (trashed) done.replaced = ReplacedOriginal{std::move(*trashed), done.placed, *result};
    return done;
}

}  // namespace parvula
