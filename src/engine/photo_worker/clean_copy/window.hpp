#pragma once
// What every cleaner edits and reports through: bytes of the file held in memory, parts of them
// whose every change is remembered, and what could not be cleaned.
//
// Every read is bounds checked, and every loop consumes input or has a fixed bound: a hostile
// file can only make a part unreadable, which then counts against it if it shows a sign of a
// location.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/photo_worker/clean_copy/clean_copy.hpp"

namespace parvula::photo::cleaning {

// A photo is read whole; anything larger than this is not a photo a run copies.
constexpr std::uint64_t kMaxWholeFile = 1ull << 30;

// Bytes of the file held in memory to be edited: one or more ranges of the file laid end to
// end. What changes is remembered, to become patches.
class Window {
public:
    struct Piece {
        std::uint64_t file_at;
        std::size_t at, length;
    };

    bool add(const ByteSource& file, std::uint64_t at, std::uint64_t length);

    std::span<std::uint8_t> bytes() { return data_; }
    std::size_t size() const { return data_.size(); }
    bool edited() const { return !changes_.empty(); }
    void changed(std::size_t at, std::size_t length) {
        if (length > 0) changes_.emplace_back(at, at + length);
    }

    void emit(std::vector<Patch>& out);

private:
    std::vector<std::uint8_t> data_;
    std::vector<Piece> pieces_;
    std::vector<std::pair<std::size_t, std::size_t>> changes_;
};

// A part of a window, edited through the window so that every change is remembered.
class Area {
public:
    Area(Window& w, std::size_t at, std::size_t size) : w_(&w), at_(at), size_(size) {}
    explicit Area(Window& w) : Area(w, 0, w.size()) {}

    std::size_t size() const { return size_; }
    const std::uint8_t* data() const { return w_->bytes().data() + at_; }
    std::uint8_t operator[](std::size_t i) const { return data()[i]; }
    std::string_view text() const { return {reinterpret_cast<const char*>(data()), size_}; }
    Area sub(std::size_t at, std::size_t size) const {
        at = std::min(at, size_);
        return Area(*w_, at_ + at, std::min(size, size_ - at));
    }
    Area from(std::size_t at) const { return sub(at, size_); }
    bool starts_with(std::string_view s) const { return text().substr(0, s.size()) == s; }

    void fill(std::size_t at, std::size_t length, std::uint8_t value) {
        if (at >= size_) return;
        length = std::min(length, size_ - at);
        std::uint8_t* p = w_->bytes().data() + at_ + at;
        if (std::all_of(p, p + length, [&](std::uint8_t b) { return b == value; })) return;
        std::fill_n(p, length, value);
        w_->changed(at_ + at, length);
    }
    void put(std::size_t at, std::span<const std::uint8_t> bytes) {
        if (at >= size_) return;
        const std::size_t length = std::min(bytes.size(), size_ - at);
        std::uint8_t* p = w_->bytes().data() + at_ + at;
        if (std::equal(bytes.begin(), bytes.begin() + std::ptrdiff_t(length), p)) return;
        std::copy_n(bytes.begin(), length, p);
        w_->changed(at_ + at, length);
    }
    void put_be32(std::size_t at, std::uint32_t v) {
        const std::uint8_t b[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
        put(at, b);
    }

private:
    Window* w_;
    std::size_t at_, size_;
};

inline std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// What cleaning found that it could not clean.
struct Findings {
    bool removable = true;
    std::string why;
    void refuse(std::string reason) {
        if (!removable) return;
        removable = false;
        why = std::move(reason);
    }
};

}  // namespace parvula::photo::cleaning
