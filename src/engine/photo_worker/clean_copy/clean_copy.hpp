#pragma once
// Where a photo or film was made, taken out of a copy of it without touching anything else:
// every change keeps the file's length and every offset in it, and a file without a location
// is copied byte for byte. Runs in a photo worker: the file is a hostile one until read.
//
//   JPEG  the EXIF's GPS directory and maker's notes, XMP location properties, IPTC location
//         datasets (in the main picture and in any picture stored after it)
//   PNG   the same in eXIf, in an XMP text chunk and in "Raw profile type ..." text chunks
//         (EXIF, IPTC or XMP in hexadecimal); compressed ones of those, out of reach in
//         place, become private chunks of zeros that readers pass over
//   WebP  the EXIF and XMP chunks
//   HEIC  the Exif and XMP items, wherever iloc puts them
//   TIFF  known by its bytes whatever the file is called: its directories as an EXIF block's
//   MP4/MOV  '©xyz', 'loci', the location keys of a 'keys' table and their 'ilst' values
//         ('free' boxes of the same size), XMP in 'XMP_' and XMP 'uuid' boxes
//
// In EXIF every directory is followed (the IFD0 chain, IFD1 and after, and what each points
// to); a position written out in numbers is emptied wherever text is (XMP values, EXIF and
// IPTC text, JPEG comments, PNG text, with chunks after IEND); a PNG text named for a place
// goes whole.
//
// Other formats, and parts of these that cannot be read, are searched for signs of a
// location (words, an EXIF block, a position in numbers); a file that shows one cannot be
// cleaned, nor can a film whose subtitle, timed-metadata or data tracks carry a position.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace parvula::photo {

// Random access to the file being cleaned.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly `out.size()` bytes from `at`; false when they cannot all be read.
    virtual bool read(std::uint64_t at, std::span<std::uint8_t> out) const = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool read(std::uint64_t at, std::span<std::uint8_t> out) const override;

private:
    std::span<const std::uint8_t> bytes_;
};

// New bytes for the copy at `at`, as many as were there.
struct Patch {
    std::uint64_t at = 0;
    std::vector<std::uint8_t> bytes;
};

struct LocationPlan {
    // Written over a byte-for-byte copy, in order, they leave no location in it. Never past
    // the file's end.
    std::vector<Patch> patches;
    // False when the file holds a location (or shows a sign of one) that the patches do not
    // remove: a part that cannot be read, or a format not known here. `why` says which.
    bool removable = true;
    std::string why;
};

LocationPlan plan_location_removal(const ByteSource& file);

// The patches applied to a copy of `bytes`.
std::vector<std::uint8_t> apply_patches(std::span<const std::uint8_t> bytes, const std::vector<Patch>& patches);

}  // namespace parvula::photo
