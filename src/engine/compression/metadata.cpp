#include "engine/compression/metadata.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>

// Exiv2 0.27's interface still hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "engine/types/os_error.hpp"
#include "engine/types/text.hpp"
#include "engine/compression/input_file.hpp"

namespace parvula {

namespace {

std::mutex xmp_mutex;

void lock_xmp(void* mutex, bool lock) {
    auto* m = static_cast<std::mutex*>(mutex);
    if (lock)
        m->lock();
    else
        m->unlock();
}

void prepare_exiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Exiv2 would write its own warnings about odd files to standard error; the one line
        // the caller logs is enough.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // Reading a photo parses its XMP too, with a toolkit that is not safe across threads
        // without a lock.
        Exiv2::XmpParser::initialize(lock_xmp, &xmp_mutex);
        // Exiv2 reads HEIC files only once this is switched on.
        Exiv2::enableBMFF(true);
    });
}

// The name under which Exiv2 reads and writes an open file. Exiv2 takes some names for web
// addresses ("http://...") or standard input ("-"); this one is always the file itself.
std::string name_of(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool mentions(const std::string& text, std::string_view word) {
    auto lower = to_lower_utf8(text);
    return lower && lower->find(word) != std::string::npos;
}

// Every GPS tag and the pointer to them, wherever they sit (the GPS folder, or a maker's
// own GPS block inside its maker note).
bool is_location(const Exiv2::Exifdatum& d) { return mentions(d.groupName(), "gps") || mentions(d.tagName(), "gps"); }

// A JPEG's orientation is applied by FFmpeg when it decodes the picture, and a HEIC's by
// libheif: their results are upright. PNG and WebP pictures reach the result as stored.
bool turned_upright(int image_type) {
    return image_type == Exiv2::ImageType::jpeg || image_type == Exiv2::ImageType::bmff;
}

void set_if_present(Exiv2::ExifData& exif, const char* key, int value) {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it != exif.end() && value > 0) it->setValue(std::to_string(value));
}

template <class F>
Result<PhotoMetadata> guarded(F&& f) {
    try {
        return f();
    } catch (const Exiv2::AnyError& e) {
        return fail(to_utf8_lossy(e.what()));
    } catch (const std::exception& e) {
        return fail(to_utf8_lossy(e.what()));
    } catch (...) {
        return fail(std::string("unknown failure"));
    }
}

}  // namespace

Result<PhotoMetadata> keep_photo_metadata(int input_fd, const std::string& result_path) {
    return guarded([&]() -> Result<PhotoMetadata> {
        prepare_exiv2();
        // Read through the descriptor: the very file that was compressed.
        auto input = Exiv2::ImageFactory::open(name_of(input_fd), false);
        input->readMetadata();
        Exiv2::ExifData exif = input->exifData();

        std::optional<Exiv2::DataBuf> icc;
        if (input->iccProfileDefined()) icc.emplace(input->iccProfile()->pData_, input->iccProfile()->size_);

        Exiv2::ExifThumb(exif).erase();
        for (auto it = exif.begin(); it != exif.end();) it = is_location(*it) ? exif.erase(it) : std::next(it);
        if (exif.empty() && !icc) return PhotoMetadata::none;

        if (turned_upright(input->imageType())) set_if_present(exif, "Exif.Image.Orientation", 1);

        UniqueFd result_fd(open(result_path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (!result_fd) return fail(os_error_text(errno));
        auto result = Exiv2::ImageFactory::open(name_of(result_fd.get()), false);
        result->readMetadata();
        if (icc && !result->iccProfileDefined()) result->setIccProfile(*icc);
        if (exif.empty()) {
            result->writeMetadata();
            return PhotoMetadata::none;
        }
        const int width = result->pixelWidth();
        const int height = result->pixelHeight();
        set_if_present(exif, "Exif.Photo.PixelXDimension", width);
        set_if_present(exif, "Exif.Photo.PixelYDimension", height);
        set_if_present(exif, "Exif.Image.ImageWidth", width);
        set_if_present(exif, "Exif.Image.ImageLength", height);
        result->setExifData(exif);
        result->writeMetadata();
        return PhotoMetadata::kept;
    });
}

Result<void> embed_colour_profile(const std::string& result_path, const std::string& icc) {
    auto done = guarded([&]() -> Result<PhotoMetadata> {
        prepare_exiv2();
        UniqueFd result_fd(open(result_path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (!result_fd) return fail(os_error_text(errno));
        auto result = Exiv2::ImageFactory::open(name_of(result_fd.get()), false);
        result->readMetadata();
        Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte*>(icc.data()), static_cast<long>(icc.size()));
        result->setIccProfile(profile);
        result->writeMetadata();
        return PhotoMetadata::kept;
    });
    if (!done) return fail(std::move(done.error()));
    return {};
}

Result<void> keep_modification_time(int input_fd, const std::string& result_path) {
    struct stat st;
    if (fstat(input_fd, &st) != 0) return fail(os_error_text(errno));
    const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (utimensat(AT_FDCWD, result_path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return fail(os_error_text(errno));
    return {};
}

}  // namespace parvula
