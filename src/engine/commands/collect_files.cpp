// collect_files: the photos and videos among dropped or handed-over paths, folders walked as a
// scan walks them.
#include <fcntl.h>
#include <sys/stat.h>

#include <set>

#include "engine/commands/commands.hpp"
#include "engine/os/walk.hpp"
#include "engine/paths/run_output.hpp"
#include "engine/types/text.hpp"

namespace parvula {

namespace {

struct Collector final : TreeVisitor {
    CollectedFiles& out;
    std::set<std::string>& seen;
    Collector(CollectedFiles& o, std::set<std::string>& s) : out(o), seen(s) {}

    void take(const std::string& path, const struct stat& st) {
        if (!S_ISREG(st.st_mode) || classify_media(path) == MediaKind::none) {
            ++out.skipped;
            return;
        }
        auto text = to_utf8_lossy(path);
        if (seen.insert(text).second) out.files.push_back({std::move(text), static_cast<std::uint64_t>(st.st_size)});
    }
    // Links, sockets and the like are not followed, and count as skipped, as other files do.
    void file(const TreeEntry& entry) override { take(entry.path, entry.st); }
    // A run's work folders hold half-made results, not the user's media.
    bool enter(const TreeEntry& entry) override { return !is_private_folder_name(entry.name); }
};

}  // namespace

Result<CollectedFiles> collect_files(const std::vector<std::string>& paths) {
    CollectedFiles out;
    std::set<std::string> seen;
    Collector collector(out, seen);
    for (const auto& path : paths) {
        // The path itself may be a link, as a chosen file or folder may be.
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            out.unreadable.push_back(to_utf8_lossy(path));
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            collector.take(path, st);
            continue;
        }
        int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::string root = path;
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        if (fd < 0 || walk_tree(fd, root, collector) != 0) out.unreadable.push_back(to_utf8_lossy(path));
    }
    return out;
}

nlohmann::ordered_json to_json(const CollectedFiles& c) {
    auto files = nlohmann::ordered_json::array();
    for (const auto& f : c.files) files.push_back(nlohmann::ordered_json{{"path", f.path}, {"size", f.size}});
    return nlohmann::ordered_json{{"files", std::move(files)}, {"skipped", c.skipped}, {"unreadable", c.unreadable}};
}

}  // namespace parvula
