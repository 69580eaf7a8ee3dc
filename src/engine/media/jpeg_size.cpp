#include "engine/media/jpeg_size.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace parvula {

namespace {

bool read_at(int fd, unsigned char* into, std::size_t n, off_t at) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = pread(fd, into + got, n - got, at + static_cast<off_t>(got));
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// Start-of-frame markers: C0-CF less DHT (C4), JPG (C8) and DAC (CC).
bool is_frame_header(unsigned char marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

std::optional<PixelSize> whole_jpeg_size(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 4) return std::nullopt;
    unsigned char b[9];
    if (!read_at(fd, b, 2, 0) || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
    if (!read_at(fd, b, 2, st.st_size - 2) || b[0] != 0xFF || b[1] != 0xD9) return std::nullopt;
    // Marker segments up to the frame header, each "FF xx" and a big-endian length that
    // counts itself.
    off_t at = 2;
    while (at + 4 <= st.st_size) {
        if (!read_at(fd, b, 4, at) || b[0] != 0xFF) return std::nullopt;
        if (b[1] == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        const unsigned length = (b[2] << 8) | b[3];
        if (length < 2) return std::nullopt;
        if (is_frame_header(b[1])) {
            if (!read_at(fd, b, 9, at) ) return std::nullopt;
            PixelSize size{static_cast<std::uint32_t>((b[7] << 8) | b[8]), static_cast<std::uint32_t>((b[5] << 8) | b[6])};
            if (size.width == 0 || size.height == 0) return std::nullopt;
            return size;
        }
        if (b[1] == 0xDA || b[1] == 0xD9) return std::nullopt;  // scan data or the end before any frame
        at += 2 + static_cast<off_t>(length);
    }
    return std::nullopt;
}

}  // namespace parvula
