#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/commands/commands.hpp"
#include "engine/engine.hpp"
#include "engine/types/error.hpp"
#include "engine/types/text.hpp"
#include "engine/media/video_measure.hpp"
#include "engine/media/mark.hpp"
#include "engine/media/mediainfo.hpp"
#include "engine/paths/output_path.hpp"
#include "engine/paths/run_output.hpp"
#include "engine/os/walk.hpp"

namespace parvula {

namespace {

// One medium file met by the walk, in walk order; a video's duration comes from a probe.
struct Found {
    std::string path;
    std::uint64_t size = 0;
    bool is_video = false;
    bool settled = false;  // known to be compressed or not (a video once its probe has answered)
    double duration = 0;
    std::uint64_t pixels = 0;
    VideoProbe probe;
    bool marked = false;   // a result of Parvula's: copied as it is, whatever its size
};

// Probes videos side by side, up to probe_parallelism() at a time, while the walk goes on;
// each probe takes its share of the files waiting, up to probe_batch() of them. Threads start
// with the first video.
class ProbePool {
public:
    ProbePool(const AppHandle& app, const std::atomic<bool>& stop) : app_(app), stop_(stop) {}
    ~ProbePool() { finish(); }

    // `found` stays where it is until finish() returns. Waits while many files are waiting
    // already, so that the walk's progress stays near the probes'; a stop ends the wait.
    void probe(Found& found) {
        std::unique_lock lock(m_);
        if (threads_.empty()) {
            workers_ = probe_parallelism();
            batch_ = probe_batch();
            for (std::size_t i = 0; i < workers_; ++i) threads_.emplace_back([this] { work(); });
        }
        while (waiting_.size() >= workers_ * batch_ && !stop_.load())
            room_.wait_for(lock, std::chrono::milliseconds(50));
        waiting_.push_back(&found);
        work_.notify_one();
    }

    // Waits for every probe asked for; after a stop, those not started are not run and a
    // running one is ended (within about 100 ms).
    void finish() {
        {
            std::lock_guard lock(m_);
            done_ = true;
        }
        work_.notify_all();
        for (auto& t : threads_) t.join();
        threads_.clear();
    }

private:
    void work() {
        std::unique_lock lock(m_);
        std::vector<Found*> taken;
        std::vector<std::string> paths;
        for (;;) {
            work_.wait(lock, [this] { return done_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            // A share, so that every probe has work while files wait.
            const std::size_t share = std::clamp<std::size_t>((waiting_.size() + workers_ - 1) / workers_, 1, batch_);
            taken.assign(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(share));
            waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(share));
            room_.notify_one();
            if (stop_.load()) continue;  // left unsettled
            paths.clear();
            for (auto* f : taken) paths.push_back(f->path);
            lock.unlock();
            auto measures = measure_videos(app_, paths, &stop_);
            lock.lock();
            for (std::size_t i = 0; i < taken.size(); ++i) {
                // A probe cut short by the stop says nothing about the file.
                if (measures[i].duration || !stop_.load()) {
                    taken[i]->duration = measures[i].duration.value_or(0.0);
                    taken[i]->pixels = measures[i].pixels;
                    taken[i]->probe = measures[i].probe;
                    taken[i]->settled = true;
                }
            }
        }
    }

    const AppHandle& app_;
    const std::atomic<bool>& stop_;
    std::mutex m_;
    std::condition_variable work_, room_;
    std::deque<Found*> waiting_;
    std::size_t workers_ = 1, batch_ = 1;
    bool done_ = false;
    std::vector<std::thread> threads_;
};

struct Walk {
    const AppHandle& app;
    const std::atomic<bool>& stop;
    std::deque<Found> found;  // a deque: the probes hold on to its elements while it grows
    ProbePool probes;
};

void take_file(Walk& w, const TreeEntry& entry) {
    const std::string& path = entry.path;
    (void)w.app.emit("folder-scan:progress", nlohmann::ordered_json(to_utf8_lossy(path)));  // a lost event is no error

    auto kind = classify_media(path);
    if (kind == MediaKind::none) return;
    auto& found = w.found.emplace_back(Found{path, static_cast<std::uint64_t>(entry.st.st_size), kind == MediaKind::video});
    // A result of an earlier run needs no probe: it is copied as it is.
    found.marked = has_parvula_mark_at(entry.folder, entry.name);
    if (found.is_video && !found.marked) {
        w.probes.probe(found);
    } else {
        found.settled = true;
    }
}

// Counts and queues the files the walk found, in walk order, once their probes have answered;
// files left unsettled by a stop are left out.
FolderStats settle(std::deque<Found>& found, std::vector<CompressibleFile>& queue, const std::string& root,
                   const std::string& output_folder) {
    FolderStats stats;
    for (auto& f : found) {
        if (!f.settled) continue;
        bool is_compressed;
        if (f.is_video) {
            is_compressed = f.marked || video_is_compressed(f.size, f.duration);
            if (is_compressed) {
                ++stats.compressed_video_count;
            } else {
                ++stats.video_count;
                stats.total_video_size += f.size;
            }
        } else {
            is_compressed = f.marked || image_is_compressed(f.size);
            if (is_compressed) {
                ++stats.compressed_image_count;
            } else {
                ++stats.image_count;
                stats.total_image_size += f.size;
            }
        }
        std::string text = to_utf8_lossy(f.path);
        auto output = get_output_path(text, output_folder, root, output_extension(text, f.is_video, is_compressed));
        CompressibleFile file{text, std::move(output), f.size, f.is_video, is_compressed};
        // A name that is not UTF-8 is shown as text but opened by its own bytes.
        if (text != f.path) file.source_path = f.path;
        if (f.duration > 0) file.duration_seconds = f.duration;
        file.pixels = f.pixels;
        file.probe = f.probe;
        file.marked = f.marked;
        queue.push_back(std::move(file));
    }
    return stats;
}

// The scan's side of the walk: each regular file is taken; links, sockets, pipes and devices
// are passed over.
struct ScanVisitor final : TreeVisitor {
    explicit ScanVisitor(Walk& walk) : w(walk) {}
    bool stopped() override { return w.stop.load(); }
    void file(const TreeEntry& entry) override {
        if (S_ISREG(entry.st.st_mode)) take_file(w, entry);
    }
    // A run's work folders (an output folder may lie inside the scanned one) hold half-made
    // results, not the user's media: passed over without a word.
    bool enter(const TreeEntry& entry) override { return !is_private_folder_name(entry.name); }
    Walk& w;
};

// Walks the folder open at dir_fd (taken over), whose path is `path`.
Result<FolderStats> walk_at(int dir_fd, const std::string& path, const AppHandle& app,
                            std::vector<CompressibleFile>& queue, const std::string& root,
                            const std::string& output_folder, const std::atomic<bool>& stop) {
    Walk w{app, stop, {}, ProbePool(app, stop)};
    ScanVisitor scan(w);
    int e = walk_tree(dir_fd, path, scan);
    w.probes.finish();
    if (e) return fail(Error::io(e));
    return settle(w.found, queue, root, output_folder);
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

Result<FolderStats> walk_folder(const std::string& folder_path, const AppHandle& app,
                                std::vector<CompressibleFile>& queue, const std::string& root,
                                const std::string& output_folder, const std::atomic<bool>& stop) {
    // The folder itself may be a link to a folder; only here is a link followed.
    int fd = open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(Error::io(errno));
    return walk_at(fd, folder_path, app, queue, root, output_folder, stop);
}

Result<FolderStats> scan_folder_action(Engine& engine, const AppHandle& app, const std::string& folder_path,
                                       ScanTicket ticket) {
    const std::atomic<bool>& stop = *ticket.stop;
    std::vector<CompressibleFile> queue;
    auto output_folder = compressed_folder_for(folder_path);
    auto stats = walk_folder(folder_path, app, queue, folder_path, output_folder, stop);
    if (!stats) return fail(std::move(stats.error()));
    if (stop.load()) return *stats;

    make_output_paths_distinct(queue, Numbering::in_place, output_folder);
    FolderStats found = *stats;
    found.output_folder = output_folder;
    engine.store_prepared_queue(ticket.preparation, std::move(output_folder), std::move(queue));
    return found;
}

Result<FolderStats> scan_folder(Engine& engine, const AppHandle& app, const std::string& folder_path,
                                ScanTicket ticket) {
    return scan_folder_action(engine, app, folder_path, std::move(ticket));
}

}  // namespace parvula
