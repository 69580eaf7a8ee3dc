// fs.*: existence, folder creation and metadata, confined to the file-system scope.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "shell/service_support.hpp"
#include "types/os_error.hpp"

namespace parvula::shell::detail {

namespace {

std::uint64_t millis(const struct timespec& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1000u + static_cast<std::uint64_t>(t.tv_nsec) / 1000000u;
}

void exists(const std::string& path, Responder& respond) {
    struct stat st;
    answer(respond, ::stat(path.c_str(), &st) == 0);
}

void mkdir(const std::string& path, bool recursive, Responder& respond) {
    if (recursive) {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        if (ec) return refuse(respond, os_error_text(ec));
    } else if (::mkdir(path.c_str(), 0777) != 0) {
        return refuse(respond, os_error_text(errno));
    }
    answer(respond, nullptr);
}

void metadata(const std::string& path, Responder& respond) {
    struct stat st, lst;
    if (::stat(path.c_str(), &st) != 0) return refuse(respond, os_error_text(errno));
    bool is_link = ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    nlohmann::ordered_json out;
    out["size"] = static_cast<std::uint64_t>(st.st_size);
    out["isFile"] = S_ISREG(st.st_mode);
    out["isDirectory"] = S_ISDIR(st.st_mode);
    out["isSymlink"] = is_link;
    out["modified"] = millis(st.st_mtim);
    respond(true, out.dump());
}

}  // namespace

void fs_service(ServiceContext& ctx, const std::string& name, std::string_view op, ServiceArgs& args,
                Responder& respond) {
    if (op != "exists" && op != "mkdir" && op != "metadata") return refuse(respond, not_allowed(name));
    auto path = args.path("path");
    if (!path) return;
    if (!ctx.scope.allows(*path)) return refuse(respond, not_allowed(name, *path));
    auto normal = FsScope::normalise(*path)->string();
    if (op == "exists") return exists(normal, respond);
    if (op == "metadata") return metadata(normal, respond);
    auto recursive = args.flag("recursive");
    if (!recursive) return;
    mkdir(normal, *recursive, respond);
}

}  // namespace parvula::shell::detail
