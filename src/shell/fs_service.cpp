// fs.*: existence, folder creation and metadata, confined to the file-system scope. Each acts
// on the path as the scope resolved it.
#include "shell/service_support.hpp"

namespace parvula::shell::detail {

namespace {

// Whole milliseconds, with the rest cut off: 2 s and 345,678,901 ns give 2000 + 345 = 2345.
std::uint64_t millis(const struct timespec& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1000u + static_cast<std::uint64_t>(t.tv_nsec) / 1000000u;
}

void metadata(const ResolvedPath& path, Responder& respond) {
    auto st = path.status();
    if (!st) return refuse(respond, st.error().text());
    nlohmann::ordered_json out;
    out["size"] = static_cast<std::uint64_t>(st->st_size);
    out["isFile"] = S_ISREG(st->st_mode);
    out["isDirectory"] = S_ISDIR(st->st_mode);
    // Asked of the resolved path, since the mode bits above tell only files from folders.
    out["isSymlink"] = path.leaf_was_link();
    out["modified"] = millis(st->st_mtim);
    respond(true, out.dump());
}

}  // namespace

// A path outside the scope is refused, not answered with false, so the page can tell "not allowed"
// from "not there".
void fs_exists(ServiceContext& ctx, const std::string& name, PathArgs a, Responder& respond) {
    auto resolved = ctx.scope.open(a.path);
    if (!resolved) return refuse(respond, not_allowed(name, a.path));
    answer(respond, resolved->exists());
}

// Only the scope check happens here; a path that is allowed but can't be examined is refused in
// metadata() with the system's error text.
void fs_metadata(ServiceContext& ctx, const std::string& name, PathArgs a, Responder& respond) {
    auto resolved = ctx.scope.open(a.path);
    if (!resolved) return refuse(respond, not_allowed(name, a.path));
    metadata(*resolved, respond);
}

void fs_mkdir(ServiceContext& ctx, const std::string& name, MkdirArgs a, Responder& respond) {
    auto resolved = ctx.scope.open(a.path);
    if (!resolved) return refuse(respond, not_allowed(name, a.path));
    // Two refusals are possible: the scope's above, and this one with the reason the folder could
    // not be made. Success answers null.
    auto made = resolved->make_folder(a.recursive);
    if (!made) return refuse(respond, made.error().text());
    answer(respond, nullptr);
}

}  // namespace parvula::shell::detail
