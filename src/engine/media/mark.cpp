/*
 * Builds, finds and checks the mark. On the writing side, a packet of fixed width is made from the
 * mark; a JPEG in memory then gets its length stamped over the digits, while an MP4 gets a whole
 * box appended with the final length worked out beforehand. On the reading side, the first bytes
 * choose a JPEG or MP4 walker, which hands each candidate packet to one parser. The walkers see
 * the file only through a ReadAt callback, so memory and open descriptors share the same code.
 */
#include "engine/media/mark.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "engine/types/error.hpp"

namespace parvula {

namespace {

// The explicit count of 29 keeps the NUL that ends the identifier (28 characters and the NUL);
// built from the literal alone, the view would stop before it.
constexpr std::string_view kXmpSegmentId("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr std::array<std::uint8_t, 16> kXmpUuid = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                                   0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};
constexpr std::string_view kProperty = "parvula:Made=\"";
// The parser refuses any other width, so the digits can be overwritten in place without moving a
// byte.
constexpr std::size_t kLengthDigits = 12;

// How far a reader looks: a mark is where the writer put it, or it is not there.
constexpr std::uint64_t kJpegReach = 256 * 1024;
// Counts steps of the walk, so fill bytes and markers without a length use it up too.
constexpr int kMostSegments = 64;
constexpr int kMostBoxes = 64;
// Bounds the memory one MP4 box can claim; a larger box is stepped over. A JPEG segment needs no
// such limit, its length being 16 bits.
constexpr std::uint64_t kMostPacket = 64 * 1024;

// A packet with its mark, and where in the file the packet starts.
struct Found {
    Mark mark;
    std::uint64_t packet_at = 0;
    std::size_t length_at = 0;  // the length digits, within the packet
};

// One to 16 lowercase letters, digits or hyphens, so "max-3840" and a twelve-digit length both
// pass, and no quote or separator can.
bool plain_word(std::string_view v) {
    if (v.empty() || v.size() > 16) return false;
    for (char c : v)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

// The mark and where its length digits are, in a packet.
std::optional<std::pair<Mark, std::size_t>> parse(std::string_view packet) {
    // The namespace and the property are searched for as plain text, not parsed as XML, so the
    // prefix and the double quote must be exactly as mark_packet writes them.
    if (packet.find(kMarkNamespace) == std::string_view::npos) return std::nullopt;
    const auto start = packet.find(kProperty);
    if (start == std::string_view::npos) return std::nullopt;
    const auto value_at = start + kProperty.size();
    const auto end = packet.find('"', value_at);
    if (end == std::string_view::npos || end - value_at > 200) return std::nullopt;
    std::string_view value = packet.substr(value_at, end - value_at);
    Mark mark;
    bool has_length = false;
    std::size_t length_at = 0;
    std::size_t at = 0;
    // With <=, a trailing semicolon or an empty value yields one more, empty pair, which is
    // refused for want of "=". After a normal last pair, `at` is size + 1 and the loop ends.
    while (at <= value.size()) {
        auto semicolon = value.find(';', at);
        if (semicolon == std::string_view::npos) semicolon = value.size();
        const auto pair = value.substr(at, semicolon - at);
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const auto key = pair.substr(0, equals);
        const auto v = pair.substr(equals + 1);
        if (!plain_word(v)) return std::nullopt;
        // Unknown keys are passed over if their value is a plain word; when a key is repeated, the
        // last one wins.
        if (key == "quality") mark.quality = v;
        else if (key == "size") mark.size = v;
        else if (key == "format") mark.format = v;
        else if (key == "length") {
            if (v.size() != kLengthDigits) return std::nullopt;
            std::uint64_t n = 0;
            for (char c : v) {
                if (c < '0' || c > '9') return std::nullopt;
                // Cannot overflow: twelve digits are at most 999,999,999,999.
                n = n * 10 + static_cast<std::uint64_t>(c - '0');
            }
            mark.length = n;
            has_length = true;
            // Counted from the packet's start. In
            // "quality=great;size=reduced;format=jpeg;length=000001234567" the last pair starts at
            // 39 and its "=" is 6 further, so the digits are at value_at + 46.
            length_at = value_at + at + equals + 1;
        }
        at = semicolon + 1;
    }
    if (mark.quality.empty() || mark.size.empty() || mark.format.empty() || !has_length) return std::nullopt;
    return std::pair{std::move(mark), length_at};
}

bool read_text(const ReadAt& read, std::uint64_t at, std::uint64_t n, std::string& out) {
    out.resize(static_cast<std::size_t>(n));
    return read(at, {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
}

std::optional<Found> packet_found(std::string_view packet, std::uint64_t at) {
    auto parsed = parse(packet);
    if (!parsed) return std::nullopt;
    return Found{std::move(parsed->first), at, parsed->second};
}

// The JPEG's APP1 XMP segments before its picture data.
std::optional<Found> find_in_jpeg(const ReadAt& read, std::uint64_t size) {
    // Starts just past the two-byte start-of-image marker. The reach limits where a segment may
    // begin, not where it ends.
    std::uint64_t at = 2;
    std::string packet;
    for (int seen = 0; seen < kMostSegments && at < kJpegReach && at + 4 <= size; ++seen) {
        std::uint8_t head[4];
        if (!read(at, head)) return std::nullopt;
        if (head[0] != 0xFF) return std::nullopt;
        const std::uint8_t marker = head[1];
        if (marker == 0xFF) {  // fill byte
            // Moves one byte only, as the second FF may itself begin the real marker.
            at += 1;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length of their own
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // the picture's data: no more metadata
        const std::uint64_t length = (std::uint64_t{head[2]} << 8) | head[3];
        // The length counts its own two bytes but not the marker, so 2 means an empty body and the
        // next marker is at `at + 2 + length`.
        if (length < 2 || at + 2 + length > size) return std::nullopt;
        const std::uint64_t body = at + 4, body_length = length - 2;
        if (marker == 0xE1 && body_length > kXmpSegmentId.size()) {
            std::string id;
            if (!read_text(read, body, kXmpSegmentId.size(), id)) return std::nullopt;
            if (id == kXmpSegmentId) {
                const auto packet_at = body + kXmpSegmentId.size();
                if (!read_text(read, packet_at, body_length - kXmpSegmentId.size(), packet)) return std::nullopt;
                // An XMP packet without a valid mark does not end the search; a later segment may
                // hold it.
                if (auto found = packet_found(packet, packet_at)) return found;
            }
        }
        at += 2 + length;
    }
    return std::nullopt;
}

std::uint64_t big_endian(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// The MP4's top-level XMP boxes.
std::optional<Found> find_in_mp4(const ReadAt& read, std::uint64_t size) {
    std::uint64_t at = 0;
    std::string packet;
    // `size - at` cannot wrap: locate ensures size is at least 8, and each box is checked to fit
    // in what remains before `at` moves past it.
    for (int seen = 0; seen < kMostBoxes && size - at >= 8; ++seen) {
        std::uint8_t head[16];
        if (!read(at, {head, 8})) return std::nullopt;
        std::uint64_t box = big_endian(head, 4);
        std::uint64_t header = 8;
        // A size of 1 means the real one is in the 64 bits after the type, making the header 16
        // bytes. Either size includes the header.
        if (box == 1) {
            if (size - at < 16 || !read(at + 8, {head + 8, 8})) return std::nullopt;
            box = big_endian(head + 8, 8);
            header = 16;
        } else if (box == 0) {
            box = size - at;  // to the end of the file
        }
        if (box < header || box > size - at) return std::nullopt;
        // The order matters: the subtraction is reached only once the box is known to hold its
        // header and the UUID, so it cannot wrap.
        if (std::memcmp(head + 4, "uuid", 4) == 0 && box >= header + 16 && box - header - 16 <= kMostPacket) {
            std::uint8_t uuid[16];
            if (!read(at + header, uuid)) return std::nullopt;
            if (std::memcmp(uuid, kXmpUuid.data(), 16) == 0) {
                const auto packet_at = at + header + 16;
                if (!read_text(read, packet_at, box - header - 16, packet)) return std::nullopt;
                if (auto found = packet_found(packet, packet_at)) return found;
            }
        }
        at += box;
    }
    return std::nullopt;
}

// Tells the container by content, never by file name: FF D8 FF for a JPEG, "ftyp" as the first
// box's type for an MP4.
std::optional<Found> locate(const ReadAt& read, std::uint64_t size) {
    std::uint8_t start[8];
    if (size < 8 || !read(0, start)) return std::nullopt;
    if (start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF) return find_in_jpeg(read, size);
    if (std::memcmp(start + 4, "ftyp", 4) == 0) return find_in_mp4(read, size);
    return std::nullopt;
}

// Captures the span, not the bytes, so the memory must outlive the reader. The bounds test
// subtracts instead of adding, so a huge `at` cannot overflow it.
ReadAt memory_reader(std::span<const std::uint8_t> file) {
    return [file](std::uint64_t at, std::span<std::uint8_t> out) {
        if (at > file.size() || out.size() > file.size() - at) return false;
        std::memcpy(out.data(), file.data() + at, out.size());
        return true;
    };
}

// Fills from the right over zeros: 1234567 becomes "000001234567".
std::string digits(std::uint64_t n) {
    std::string s(kLengthDigits, '0');
    for (std::size_t i = kLengthDigits; i-- > 0 && n > 0; n /= 10) s[i] = static_cast<char>('0' + n % 10);
    return s;
}

// Carries on after short writes and interrupts. A write of zero bytes is reported as EIO, as
// retrying it could loop for ever; `err` is set only on failure.
bool write_all_at(int fd, const std::string& bytes, std::uint64_t at, int& err) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Mark mark_for(Quality quality, SizeChoice size, std::string_view format) {
    Mark mark;
    mark.quality = word_of(quality);
    mark.size = word_of(size);
    mark.format = format;
    return mark;
}

// The words go in without XML escaping, so they must be ones plain_word accepts, or the mark will
// not read back.
std::string mark_packet(const Mark& mark) {
    // The xpacket wrapper lets programs that rewrite XMP in place find it; the BOM is UTF-8's.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:parvula=\"" +
           std::string(kMarkNamespace) + "\" " + std::string(kProperty) + "quality=" + mark.quality +
           ";size=" + mark.size + ";format=" + mark.format + ";length=" + digits(mark.length) +
           "\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"r\"?>";
}

std::optional<Mark> parse_mark_packet(std::string_view packet) {
    auto parsed = parse(packet);
    if (!parsed) return std::nullopt;
    return std::move(parsed->first);
}

std::optional<Mark> find_mark(const ReadAt& read, std::uint64_t size) {
    auto found = locate(read, size);
    if (!found) return std::nullopt;
    return std::move(found->mark);
}

std::optional<Mark> find_mark(std::span<const std::uint8_t> file) { return find_mark(memory_reader(file), file.size()); }

bool has_parvula_mark(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    auto mark = find_mark(
        [fd](std::uint64_t at, std::span<std::uint8_t> out) {
            std::size_t done = 0;
            while (done < out.size()) {
                const ssize_t n = pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(at + done));
                if (n < 0 && errno == EINTR) continue;
                // Zero means the file ended early, for example because it shrank after fstat.
                if (n <= 0) return false;
                done += static_cast<std::size_t>(n);
            }
            return true;
        },
        size);
    // If the mark says 1234567, one byte more or less in the file makes this false.
    return mark && mark->length == size;
}

namespace {
bool marked_at(int folder_fd, const char* name, int flags) {
    // Non-blocking: a file that turned into a pipe since it was listed must not hold the walk.
    const int fd = openat(folder_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
    if (fd < 0) return false;
    const bool marked = has_parvula_mark(fd);
    close(fd);
    return marked;
}
}  // namespace

bool has_parvula_mark(const std::string& path) { return marked_at(AT_FDCWD, path.c_str(), 0); }

bool has_parvula_mark_at(int folder_fd, const char* name) { return marked_at(folder_fd, name, O_NOFOLLOW); }

// Call it on the finished file: bytes added or removed afterwards make the stamped length wrong.
bool stamp_jpeg_length(std::span<std::uint8_t> jpeg) {
    auto found = locate(memory_reader(jpeg), jpeg.size());
    if (!found) return false;
    const auto text = digits(jpeg.size());
    std::memcpy(jpeg.data() + found->packet_at + found->length_at, text.data(), text.size());
    return true;
}

Result<void> append_mp4_mark(int fd, Mark mark) {
    struct stat st;
    if (fstat(fd, &st) != 0) return fail(Error::io(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The packet is built once just to measure it, since the length it must state includes the
    // packet itself. A 1,000,000-byte file given a 500-byte box is marked 1,000,500.
    const std::uint64_t box = 8 + kXmpUuid.size() + mark_packet(mark).size();  // the same for any length
    mark.length = size + box;
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((box >> shift) & 0xFF);
    bytes += "uuid";
    bytes.append(reinterpret_cast<const char*>(kXmpUuid.data()), kXmpUuid.size());
    bytes += mark_packet(mark);
    int err = 0;
    if (!write_all_at(fd, bytes, size, err)) return fail(Error::io(err));
    return {};
}

}  // namespace parvula
