/*
 * Loads ranges of the file end to end into one buffer and turns the edits remembered there into
 * patches at file offsets.
 */
#include "engine/photo_worker/clean_copy/window.hpp"

namespace parvula::photo::cleaning {

bool Window::add(const ByteSource& file, std::uint64_t at, std::uint64_t length) {
    if (length > kMaxWholeFile - std::min<std::uint64_t>(data_.size(), kMaxWholeFile)) return false;
    if (at > file.size() || length > file.size() - at) return false;
    const std::size_t start = data_.size();
    data_.resize(start + std::size_t(length));
    if (!file.read(at, {data_.data() + start, std::size_t(length)})) {
        // A failed read leaves the window as it was before the call.
        data_.resize(start);
        return false;
    }
    pieces_.push_back({at, start, std::size_t(length)});
    return true;
}

void Window::emit(std::vector<Patch>& out) {
    std::sort(changes_.begin(), changes_.end());
    std::vector<std::pair<std::size_t, std::size_t>> merged;
    for (auto c : changes_) {
        // Touching ranges join too: [4, 8) and [8, 12) become [4, 12).
        if (!merged.empty() && c.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, c.second);
        else
            merged.push_back(c);
    }
    for (auto [from, to] : merged) {
        for (const auto& p : pieces_) {
            // Neighbouring pieces may be far apart in the file, so a range that crosses from one
            // to the next is split into a patch for each.
            const std::size_t a = std::max(from, p.at), b = std::min(to, p.at + p.length);
            if (a >= b) continue;
            out.push_back({p.file_at + (a - p.at), {data_.begin() + std::ptrdiff_t(a), data_.begin() + std::ptrdiff_t(b)}});
        }
    }
}

}  // namespace parvula::photo::cleaning
