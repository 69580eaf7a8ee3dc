#pragma once
// Reading the boxes of ISO base media files (HEIF/HEIC, MP4, MOV), bounds checked throughout:
// a hostile file can only make a read fail.
#include <cstddef>
#include <cstdint>
#include <span>

namespace parvula::photo::isobmff {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

// Big-endian fields of one box body, read front to back.
class Reader {
public:
    explicit Reader(Bytes bytes) : bytes_(bytes) {}

    std::uint64_t left() const { return bytes_.size() - pos_; }
    std::size_t at() const { return pos_; }
    Bytes rest() const { return bytes_.subspan(pos_); }

    // An unsigned field of 0 to 8 bytes (0 reads as 0, as ISOBMFF's optional sizes mean).
    bool uint(std::uint64_t size, std::uint64_t& value) {
        if (size > 8 || size > left()) return false;
        value = 0;
        for (std::uint64_t i = 0; i < size; ++i) value = value << 8 | bytes_[pos_++];
        return true;
    }
    bool skip(std::uint64_t size) {
        if (size > left()) return false;
        pos_ += size;
        return true;
    }
    // version (8 bits) and flags (24 bits) of a FullBox.
    bool full_box(std::uint64_t& version, std::uint64_t& flags) { return uint(1, version) && uint(3, flags); }

private:
    Bytes bytes_;
    std::size_t pos_ = 0;
};

struct Box {
    std::uint32_t type = 0;
    Bytes body;
    std::size_t start = 0;   // where the box's header starts in the container
    std::size_t header = 8;  // bytes of size and type before the body
};

enum class Walk { next, stop, fail };

// Splits a container's payload into its boxes and hands each to `visit`. False when a box is
// malformed or `visit` answers fail.
template <class Visit>
bool for_each_box(Bytes container, Visit&& visit) {
    Reader r(container);
    while (r.left() > 0) {
        const std::size_t start = r.at();
        std::uint64_t size = 0, type = 0, header = 8;
        if (!r.uint(4, size) || !r.uint(4, type)) return false;
        if (size == 1) {
            if (!r.uint(8, size)) return false;
            header = 16;
        } else if (size == 0) {
            size = header + r.left();  // to the end of the container
        }
        if (size < header || size - header > r.left()) return false;
        Box box{std::uint32_t(type), r.rest().first(size - header), start, std::size_t(header)};
        r.skip(size - header);
        switch (visit(box)) {
            case Walk::next: break;
            case Walk::stop: return true;
            case Walk::fail: return false;
        }
    }
    return true;
}

}  // namespace parvula::photo::isobmff
