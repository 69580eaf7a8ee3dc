// put_originals_back: the last run's originals come back from the Trash to their paths, and
// the results that took their places go. A result is removed only while it is still the very
// file the run wrote; an original comes back only where nothing is in its way.
#include <unistd.h>

#include "engine/commands/commands.hpp"
#include "engine/os/log.hpp"

namespace parvula {

namespace {

// Removes the run's result at its path if it is still the file the run wrote (a person may
// have edited it, or put another file there since).
bool remove_result(const ReplacedOriginal& r) {
    if (identity_at(r.result_path) != r.result) return false;
    return unlink(r.result_path.c_str()) == 0;
}

Result<void> put_back(const ReplacedOriginal& r) {
    const auto& original = r.original;
    auto in_trash = identity_at(original.trash_file);
    if (!in_trash || in_trash->device != original.device || in_trash->inode != original.inode)
        return fail(Error::command(kNoLongerInTrash));
    // The result has the original's very name ("IMG_1.jpg" for "IMG_1.jpg"): it goes first.
    if (r.result_path == original.original_path) {
        if (!remove_result(r)) return fail(Error::command("Its result was changed since, so it was left as it is"));
        return restore_from_trash(original);
    }
    auto restored = restore_from_trash(original);
    if (restored && !remove_result(r))
        log_line(LogStream::out, "Left the result changed since the run: " + r.result_path);
    return restored;
}

}  // namespace

Result<PutBackResult> put_originals_back(Engine& engine) {
    auto replaced = engine.take_replaced();
    if (replaced.empty()) return fail(Error::invalid(kNothingToPutBack));
    PutBackResult out;
    for (const auto& r : replaced) {
        if (auto done = put_back(r)) ++out.restored;
        else out.not_restored.push_back({r.original.original_path, done.error().text()});
    }
    return out;
}

}  // namespace parvula
