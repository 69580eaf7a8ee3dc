#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "engine/commands/commands.hpp"
#include "engine/engine.hpp"
#include "engine/types/os_error.hpp"
#include "engine/types/text.hpp"
#include "engine/media/duration.hpp"
#include "engine/paths/output_path.hpp"
#include "engine/paths/run_output.hpp"
#include "engine/os/walk.hpp"

namespace parvula {

namespace {

std::error_code os_error(int e) { return {e, std::generic_category()}; }

struct Walk {
    const AppHandle& app;
    std::vector<CompressibleFile>& queue;
    const std::string& root;
    const std::string& output_folder;
    const std::atomic<bool>& stop;
};

void take_file(Walk& w, const std::string& path, std::uint64_t size, FolderStats& stats) {
    std::string text = to_utf8_lossy(path);
    (void)w.app.emit("folder-scan:progress", nlohmann::ordered_json(text));  // a lost event is no error

    auto kind = classify_media(path);
    if (kind == MediaKind::none) return;
    bool is_video = kind == MediaKind::video;
    bool is_compressed;
    double duration = 0;
    if (is_video) {
        duration = get_video_duration(w.app, path).value_or(0.0);
        is_compressed = video_is_compressed(size, duration);
        if (is_compressed) {
            ++stats.compressed_video_count;
        } else {
            ++stats.video_count;
            stats.total_video_size += size;
        }
    } else {
        is_compressed = image_is_compressed(size);
        if (is_compressed) {
            ++stats.compressed_image_count;
        } else {
            ++stats.image_count;
            stats.total_image_size += size;
        }
    }
    auto output = get_output_path(text, w.output_folder, w.root, output_extension(text, is_video, is_compressed));
    CompressibleFile file{text, std::move(output), size, is_video, is_compressed};
    // A name that is not UTF-8 is shown as text but opened by its own bytes.
    if (text != path) file.source_path = path;
    if (duration > 0) file.duration_seconds = duration;
    w.queue.push_back(std::move(file));
}

// The scan's side of the walk: each regular file is taken; links, sockets, pipes and devices
// are passed over.
struct ScanVisitor final : TreeVisitor {
    explicit ScanVisitor(Walk& walk) : w(walk) {}
    bool stopped() override { return w.stop.load(); }
    void file(const TreeEntry& entry) override {
        if (S_ISREG(entry.st.st_mode)) take_file(w, entry.path, static_cast<std::uint64_t>(entry.st.st_size), stats);
    }
    // A run's work folders (an output folder may lie inside the scanned one) hold half-made
    // results, not the user's media: passed over without a word.
    bool enter(const TreeEntry& entry) override { return !is_private_folder_name(entry.name); }
    Walk& w;
    FolderStats stats;
};

// Walks the folder open at dir_fd (taken over), whose path is `path`.
Result<FolderStats, std::error_code> walk_at(int dir_fd, const std::string& path, Walk& w) {
    ScanVisitor scan(w);
    if (int e = walk_tree(dir_fd, path, scan)) return fail(os_error(e));
    return scan.stats;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string compressed_folder_for(const std::string& folder_path) {
    std::string_view p = folder_path;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    std::string_view parent, name;
    if (p != "/") {
        auto slash = p.rfind('/');
        name = slash == std::string_view::npos ? p : p.substr(slash + 1);
        if (slash != std::string_view::npos) {
            parent = p.substr(0, slash);
            while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
            if (parent.empty()) parent = "/";
        }
        if (name == "..") name = {};
    }
    std::string base(parent);
    if (!base.empty() && base.back() != '/') base += '/';
    base += name;
    base += "_compressed";
    std::string candidate = base;
    for (std::int32_t n = 1; exists(candidate); ++n) candidate = base + "_(" + std::to_string(n) + ")";
    return to_utf8_lossy(candidate);
}

Result<FolderStats, std::error_code> walk_folder(const std::string& folder_path, const AppHandle& app,
                                                 std::vector<CompressibleFile>& queue, const std::string& root,
                                                 const std::string& output_folder, const std::atomic<bool>& stop) {
    // The folder itself may be a link to a folder; only here is a link followed.
    int fd = open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(os_error(errno));
    Walk w{app, queue, root, output_folder, stop};
    return walk_at(fd, folder_path, w);
}

Result<FolderStats> scan_folder_action(Engine& engine, const AppHandle& app, const std::string& folder_path,
                                       ScanTicket ticket) {
    const std::atomic<bool>& stop = *ticket.stop;
    std::vector<CompressibleFile> queue;
    auto output_folder = compressed_folder_for(folder_path);
    auto stats = walk_folder(folder_path, app, queue, folder_path, output_folder, stop);
    if (!stats) return fail(os_error_text(stats.error()));
    if (stop.load()) return *stats;

    make_output_paths_distinct(queue, Numbering::in_place, output_folder);
    engine.store_prepared_queue(ticket.preparation, std::move(output_folder), std::move(queue));
    return *stats;
}

Result<FolderStats> scan_folder(Engine& engine, const AppHandle& app, const std::string& folder_path,
                                ScanTicket ticket) {
    return scan_folder_action(engine, app, folder_path, std::move(ticket));
}

}  // namespace parvula
