/*
 * Decodes the primary picture of a HEIC file with libheif and writes it as a binary PPM, handing
 * back a colour profile if the caller asks for one. HeicScratch supplies a private folder beside
 * the output and a path for that PPM inside it. The folder goes with remove(), which reports a
 * failure to delete the picture, or else silently with the destructor.
 */
#include "engine/compression/heic.hpp"

#include <fcntl.h>
#include <libheif/heif.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "engine/types/text.hpp"
#include "engine/compression/compress.hpp"
#include "engine/compression/icc.hpp"
#include "engine/os/private_folder.hpp"
#include "engine/paths/run_output.hpp"

namespace parvula {

namespace {

std::error_code os_error(int e) { return {e, std::generic_category()}; }

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};

CompressionOutcome heif_failure(const heif_error& e) {
    return fail(CompressionError(CommandFailed{to_utf8_lossy(e.message ? e.message : "HEIC decoding failed")}));
}

// write may take only part of the data, so the loop goes on from where it stopped, and a call
// interrupted by a signal is repeated. After false, errno still holds the reason, which
// heic_to_jpg reads.
bool write_all(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The colours the picture is meant in, as an ICC profile: its own, or one made from its nclx
// numbers. Empty for sRGB (what a JPEG without a profile is taken to be) and when unknown.
std::string colour_profile_of(const heif_image_handle* handle) {
    // An embedded profile wins over the nclx numbers; if it cannot be read, the nclx numbers are
    // tried instead.
    if (std::size_t size = heif_image_handle_get_raw_color_profile_size(handle); size > 0) {
        std::string icc(size, '\0');
        if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok) return icc;
    }
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx) return {};
    std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> owned(nclx,
                                                                                        heif_nclx_color_profile_free);
    const auto primaries = nclx->color_primaries;
    const auto transfer = nclx->transfer_characteristics;
    ToneCurve curve = ToneCurve::srgb;
    switch (transfer) {
        case heif_transfer_characteristic_ITU_R_BT_709_5:
        case heif_transfer_characteristic_ITU_R_BT_601_6:
        case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
        case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit: curve = ToneCurve::bt709; break;
        case heif_transfer_characteristic_linear: curve = ToneCurve::linear; break;
        default: break;  // sRGB, unspecified, and curves a display profile cannot hold
    }
    // Unspecified primaries count as sRGB only together with the sRGB curve. With a linear curve
    // they pass the first test but end at the second, since there are no primaries to build a
    // profile from; BT.709 primaries with a linear curve do get a profile.
    const bool srgb_primaries = primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                                primaries == heif_color_primaries_unspecified;
    if (srgb_primaries && curve == ToneCurve::srgb) return {};
    if (primaries == heif_color_primaries_unspecified) return {};
    return rgb_icc_profile({nclx->color_primary_red_x, nclx->color_primary_red_y, nclx->color_primary_green_x,
                            nclx->color_primary_green_y, nclx->color_primary_blue_x, nclx->color_primary_blue_y,
                            nclx->color_primary_white_x, nclx->color_primary_white_y},
                           curve);
}

}  // namespace

CompressionOutcome heic_to_jpg(int input_fd, const std::string& image_path, std::string* colour_profile) {
    static const bool initialised = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)initialised;

    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    // Opening through /proc reads the very file that is already open, even if its name now leads
    // elsewhere, and starts at its beginning wherever input_fd's own offset stands.
    std::string source = "/proc/self/fd/" + std::to_string(input_fd);
    if (auto e = heif_context_read_from_file(context.get(), source.c_str(), nullptr); e.code != heif_error_Ok)
        return heif_failure(e);
    heif_image_handle* raw_handle = nullptr;
    if (auto e = heif_context_get_primary_image_handle(context.get(), &raw_handle); e.code != heif_error_Ok)
        return heif_failure(e);
    std::unique_ptr<heif_image_handle, HandleFree> handle(raw_handle);
    // This comes before the size check and the decoding, so the caller's string may be filled even
    // when the call then fails.
    if (colour_profile) *colour_profile = colour_profile_of(handle.get());
    // The product is taken in 64 bits so that large sides cannot overflow it, and checked before
    // decoding allocates the pixels. 10000 x 10000 is exactly the limit and passes; 16000 x 16000
    // gives 256,000,000 and is refused.
    auto pixels_wanted = static_cast<std::uint64_t>(heif_image_handle_get_width(handle.get())) *
                         static_cast<std::uint64_t>(heif_image_handle_get_height(handle.get()));
    if (pixels_wanted > kMaxImagePixels) return fail(CompressionError(CommandFailed{kTooManyPixels}));
    heif_image* raw_image = nullptr;
    // Interleaved RGB has three bytes to a pixel in the order P6 expects, so rows can be written
    // without conversion.
    if (auto e = heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
        e.code != heif_error_Ok)
        return heif_failure(e);
    std::unique_ptr<heif_image, ImageFree> image(raw_image);

    int stride = 0;
    const std::uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!pixels || width <= 0 || height <= 0)
        return fail(CompressionError(CommandFailed{"The HEIC file holds no picture that can be decoded"}));

    // O_EXCL and O_NOFOLLOW make this fail if anything, even a link, already has the name; nothing
    // existing is overwritten.
    int out = open(image_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return fail(CompressionError(IoError{os_error(errno)}));
    std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    bool written = write_all(out, reinterpret_cast<const unsigned char*>(header.data()), header.size());
    // Rows are written one by one because the stride may be longer than the pixels. At width 101 a
    // row is 303 bytes; with a stride of 304, writing the plane whole would shift each following
    // row by one more byte.
    const auto row = static_cast<std::size_t>(width) * 3;
    for (int y = 0; written && y < height; ++y)
        written = write_all(out, pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride), row);
    // errno is saved before close can change it. A failing close counts as a failed write too,
    // since some errors only show up there, but the first error is the one reported.
    int err = written ? 0 : errno;
    if (close(out) != 0 && err == 0) err = errno;
    if (err != 0) return fail(CompressionError(IoError{os_error(err)}));
    return {};
}

Result<HeicScratch, std::error_code> HeicScratch::create(std::string_view output_path) {
    // The name must be a view into output_path, as the pointer difference gives the parent's
    // length: "/out/a.jpg" yields 5 and "/out/", while a bare "a.jpg" yields 0 and becomes "./".
    auto name = file_name_of(output_path);
    std::string parent(output_path.substr(0, static_cast<std::size_t>(name.data() - output_path.data())));
    if (parent.empty()) parent = "./";
    // mkdtemp creates the folder with O_EXCL semantics under a fresh random name.
    std::string templ = parent + (parent.back() == '/' ? "" : "/") + std::string(kHeicFolderPrefix) + "XXXXXX";
    // mkdtemp replaces the X's inside templ itself, so from here on templ is the real folder name.
    // The folder is open to its owner only.
    if (!mkdtemp(templ.data())) return fail(os_error(errno));
    return HeicScratch(templ, templ + "/primary.ppm");
}

HeicScratch::HeicScratch(HeicScratch&& other) noexcept
    : folder_(std::move(other.folder_)), image_(std::move(other.image_)) {
    // A moved-from string may keep its text; without clearing it, the old object's destructor
    // would remove the folder now in use by the new one.
    other.folder_.clear();
}

HeicScratch::~HeicScratch() {
    if (!folder_.empty()) remove_private_folder(folder_);
}

Result<void, std::error_code> HeicScratch::remove() {
    // The folder is given up first, so the destructor has nothing left to remove. The result of
    // unlink is kept before the folder's removal can change errno, and the folder is removed even
    // when unlink fails.
    std::string folder = std::move(folder_);
    folder_.clear();
    int err = unlink(image_.c_str()) == 0 ? 0 : errno;
    remove_private_folder(folder);
    if (err != 0) return fail(os_error(err));
    return {};
}

}  // namespace parvula
