#include "engine/photo_worker/pipeline.hpp"

#include <libheif/heif.h>
#include <malloc.h>
#include <vips/vips.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include "engine/media/mark.hpp"
#include "engine/photo_worker/exif.hpp"
#include "engine/photo_worker/heif_canvas.hpp"
#include "engine/photo_worker/icc.hpp"
#include "engine/photo_worker/jpeg_encoder.hpp"
#include "engine/photo_worker/size_rule.hpp"

namespace parvula::photo {

namespace {

// Owns one reference to a GObject (an image, a source, a target).
template <class T>
struct Unref {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using Ref = std::unique_ptr<T, Unref<T>>;
using Image = Ref<VipsImage>;

enum class Format { jpeg, png, webp, heif, unknown };

Format sniff(std::span<const std::uint8_t> in) {
    auto starts = [&](std::size_t at, std::string_view magic) {
        return in.size() >= at + magic.size() && std::memcmp(in.data() + at, magic.data(), magic.size()) == 0;
    };
    if (starts(0, "\xff\xd8\xff")) return Format::jpeg;
    if (starts(0, "\x89PNG\r\n\x1a\n")) return Format::png;
    if (starts(0, "RIFF") && starts(8, "WEBP")) return Format::webp;
    if (starts(4, "ftyp")) return Format::heif;
    return Format::unknown;
}

Error library_failure(std::string_view what) {
    std::string detail = vips_error_buffer();
    vips_error_clear();
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    if (detail.empty()) detail = what;
    return Error::unreadable_photo(std::move(detail));
}

// Opens the picture (its header only; pixels are decoded as the encoder asks for them). A
// picture that is cut short or damaged fails rather than leaving part of it to chance. One
// read out of order is decoded whole into memory: the worker may not make a temporary file.
// `shrink` (JPEG only) halves the picture as it is decoded, in the JPEG's own terms: far less
// work than decoding every pixel and scaling them afterwards.
Image open_picture(Format format, VipsSource* source, VipsAccess access, int shrink = 1) {
    VipsImage* out = nullptr;
    int rc = -1;
    switch (format) {
        case Format::jpeg:
            rc = vips_jpegload_source(source, &out, "access", access, "memory", access == VIPS_ACCESS_RANDOM, "fail_on",
                                      VIPS_FAIL_ON_TRUNCATED, "shrink", shrink, nullptr);
            break;
        case Format::png:
            rc = vips_pngload_source(source, &out, "access", access, "memory", access == VIPS_ACCESS_RANDOM, "fail_on",
                                     VIPS_FAIL_ON_TRUNCATED, nullptr);
            break;
        case Format::webp:
            rc = vips_webpload_source(source, &out, "access", access, "memory", access == VIPS_ACCESS_RANDOM, "fail_on",
                                      VIPS_FAIL_ON_TRUNCATED, nullptr);
            break;
        case Format::heif:
            rc = vips_heifload_source(source, &out, "access", access, "memory", access == VIPS_ACCESS_RANDOM, "fail_on",
                                      VIPS_FAIL_ON_TRUNCATED, nullptr);
            break;
        case Format::unknown: break;
    }
    if (rc != 0) {
        if (out) g_object_unref(out);
        return nullptr;
    }
    return Image(out);
}

struct HeifContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};

// A profile made from a HEIC's nclx numbers, for one that states its colours only that
// way; empty for sRGB and when unknown. The photo library reads only a HEIC's own profile.
std::string nclx_profile(std::span<const std::uint8_t> file) {
    std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
    if (!context ||
        heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr).code !=
            heif_error_Ok)
        return {};
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok) return {};
    std::unique_ptr<heif_image_handle, HeifHandleFree> handle(raw);
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle.get(), &nclx).code != heif_error_Ok || !nclx) return {};
    std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> owned(nclx,
                                                                                        heif_nclx_color_profile_free);
    ToneCurve curve = ToneCurve::srgb;
    switch (nclx->transfer_characteristics) {
        case heif_transfer_characteristic_ITU_R_BT_709_5:
        case heif_transfer_characteristic_ITU_R_BT_601_6:
        case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
        case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit: curve = ToneCurve::bt709; break;
        case heif_transfer_characteristic_linear: curve = ToneCurve::linear; break;
        default: break;  // sRGB, unspecified, and curves a display profile cannot hold
    }
    const auto primaries = nclx->color_primaries;
    if (primaries == heif_color_primaries_unspecified) return {};
    if (primaries == heif_color_primaries_ITU_R_BT_709_5 && curve == ToneCurve::srgb) return {};
    return rgb_icc_profile({nclx->color_primary_red_x, nclx->color_primary_red_y, nclx->color_primary_green_x,
                            nclx->color_primary_green_y, nclx->color_primary_blue_x, nclx->color_primary_blue_y,
                            nclx->color_primary_white_x, nclx->color_primary_white_y},
                           curve);
}

// The EXIF block the picture carries: in its own place, or (PNG) in a text chunk where some
// programs keep it.
std::string exif_block(VipsImage* image) {
    if (vips_image_get_typeof(image, VIPS_META_EXIF_NAME)) {
        const void* blob = nullptr;
        std::size_t size = 0;
        if (vips_image_get_blob(image, VIPS_META_EXIF_NAME, &blob, &size) == 0 && blob && size > 0)
            return std::string(static_cast<const char*>(blob), size);
    }
    struct Found {
        std::string exif;
    } found;
    vips_image_map(
        image,
        [](VipsImage* im, const char* name, GValue*, void* a) -> void* {
            std::string_view n(name);
            auto* f = static_cast<Found*>(a);
            if (f->exif.empty() && n.starts_with("png-comment-") && n.ends_with("Raw profile type exif")) {
                const char* text = nullptr;
                if (vips_image_get_string(im, name, &text) == 0 && text) f->exif = exif_from_raw_profile(text);
            }
            return nullptr;
        },
        &found);
    return found.exif;
}

// How the picture must be turned to stand upright (EXIF Orientation), 1 when it need not.
int orientation_of(VipsImage* image, const std::string& exif) {
    int orientation = 0;
    if (vips_image_get_typeof(image, VIPS_META_ORIENTATION) &&
        vips_image_get_int(image, VIPS_META_ORIENTATION, &orientation) != 0)
        orientation = 0;
    if (orientation < 1 || orientation > 8)
        orientation = exif_orientation({reinterpret_cast<const std::uint8_t*>(exif.data()), exif.size()});
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// Every metadata field but the picture's profile and EXIF block: the encoder would write
// XMP and IPTC (which can hold where a photo was taken), put each parsed "exif-ifd" field
// back into the EXIF, GPS included, and the old embedded thumbnail with them.
void forget_metadata(VipsImage* image) {
    struct Names {
        std::vector<std::string> list;
    } names;
    vips_image_map(
        image,
        [](VipsImage*, const char* name, GValue*, void* a) -> void* {
            std::string_view n(name);
            if (n.starts_with("exif-") || n == VIPS_META_XMP_NAME || n == VIPS_META_IPTC_NAME ||
                n == VIPS_META_PHOTOSHOP_NAME || n.starts_with("png-comment") || n == "jpeg-thumbnail-data" ||
                n == "heif-primary" ||
                n == "heif-compression" || n == VIPS_META_ORIENTATION)
                static_cast<Names*>(a)->list.emplace_back(n);
            return nullptr;
        },
        &names);
    for (const auto& n : names.list) vips_image_remove(image, n.c_str());
}

// Turns any picture the loaders give into what a JPEG holds: 8-bit sRGB or greyscale, no
// alpha (flattened onto white, as a page shows a transparent picture).
Image to_jpeg_pixels(Image image) {
    VipsImage* out = nullptr;
    if (vips_image_hasalpha(image.get())) {
        const bool wide = image->Type == VIPS_INTERPRETATION_RGB16 || image->Type == VIPS_INTERPRETATION_GREY16;
        const double full = wide ? 65535.0 : 255.0;
        VipsArrayDouble* white = vips_array_double_newv(1, full);
        int rc = vips_flatten(image.get(), &out, "background", white, "max_alpha", full, nullptr);
        vips_area_unref(VIPS_AREA(white));
        if (rc != 0) return nullptr;
        image.reset(out);
    }
    const bool grey = image->Bands == 1 || image->Type == VIPS_INTERPRETATION_B_W ||
                      image->Type == VIPS_INTERPRETATION_GREY16;
    const bool cmyk = image->Type == VIPS_INTERPRETATION_CMYK;
    if (cmyk) {
        // Printing inks, not screen colours: convert with the picture's own profile (or a
        // standard one), which then no longer describes the pixels.
        if (vips_icc_transform(image.get(), &out, "srgb", "embedded", TRUE, "input_profile", "cmyk", nullptr) != 0)
            return nullptr;
        image.reset(out);
        vips_image_remove(image.get(), VIPS_META_ICC_NAME);
    }
    const VipsInterpretation wanted = grey && !cmyk ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
    if (image->Type != wanted || image->BandFmt != VIPS_FORMAT_UCHAR) {
        if (vips_colourspace(image.get(), &out, wanted, nullptr) != 0) return nullptr;
        image.reset(out);
        if (image->BandFmt != VIPS_FORMAT_UCHAR) {
            if (vips_cast_uchar(image.get(), &out, nullptr) != 0) return nullptr;
            image.reset(out);
        }
    }
    return image;
}

// The size the settings ask for, from the picture's upright size; `otherwise` when they keep it.
PictureSize wanted_size(const EncodeSettings& settings, PictureSize upright, PictureSize otherwise) {
    if (settings.reduce) return reduced_size(upright);
    if (settings.long_side > 0) return long_side_size(upright, settings.long_side);
    return otherwise;
}

// The picture at the size the settings ask for: the same, the reducing rule's exact size or the
// long side's, counted from the picture's own upright size (`upright`: the decoder may have halved it).
Image resized(Image image, const EncodeSettings& settings, PictureSize upright) {
    const PictureSize want = wanted_size(settings, upright, {image->Xsize, image->Ysize});
    if (want.width == image->Xsize && want.height == image->Ysize) return image;
    VipsImage* out = nullptr;
    const double h = static_cast<double>(want.width) / image->Xsize;
    const double v = static_cast<double>(want.height) / image->Ysize;
    if (vips_resize(image.get(), &out, h, "vscale", v, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) != 0) return nullptr;
    image.reset(out);
    if (image->Xsize != want.width || image->Ysize != want.height) {
        // Rounding left a pixel over or short: take the exact size from the top left.
        if (vips_embed(image.get(), &out, 0, 0, want.width, want.height, "extend", VIPS_EXTEND_COPY, nullptr) != 0)
            return nullptr;
        image.reset(out);
    }
    return image;
}

// The whole way from the file's bytes to the encoder's target.
Result<void> encode(std::span<const std::uint8_t> input, VipsTarget* target, const EncodeSettings& settings) {
    const Format format = sniff(input);
    if (format == Format::unknown)
        return fail(Error::unreadable_photo("Not a JPEG, PNG, WebP or HEIC picture"));
    auto too_many = [&](std::uint64_t w, std::uint64_t h) { return w * h > settings.max_pixels; };
    if (format == Format::heif) {
        // A grid's canvas can be far larger than the size its header states, and the decoder
        // allocates it before it looks at a tile: a HEIC whose layout cannot be read here is
        // not handed to it.
        auto canvas = heif_primary_canvas(input);
        if (!canvas) return fail(Error::unreadable_photo("The HEIC file's layout could not be read"));
        if (too_many(canvas->width, canvas->height)) return fail(Error::too_many_pixels());
    }

    Ref<VipsSource> source(vips_source_new_from_memory(input.data(), input.size()));
    if (!source) return fail(library_failure("The picture could not be read"));
    Image image = open_picture(format, source.get(), VIPS_ACCESS_SEQUENTIAL);
    if (!image) return fail(library_failure("The picture could not be read"));
    if (too_many(static_cast<std::uint64_t>(image->Xsize), static_cast<std::uint64_t>(image->Ysize)))
        return fail(Error::too_many_pixels());

    // The decoder already turns a HEIC upright; other formats say how in their EXIF. Turning
    // reads the picture out of order, so it is then decoded whole, in memory.
    const std::string original_exif = exif_block(image.get());
    const int orientation = format == Format::heif ? 1 : orientation_of(image.get(), original_exif);
    // A JPEG that comes out at half its size or less is halved as it is decoded; what is left
    // to scale is a pixel or two, or nothing.
    const bool sideways = orientation >= 5;
    const PictureSize upright{sideways ? image->Ysize : image->Xsize, sideways ? image->Xsize : image->Ysize};
    int shrink = 1;
    if (format == Format::jpeg && (settings.reduce || settings.long_side > 0)) {
        const PictureSize want = wanted_size(settings, upright, upright);
        if (want.width * 2 <= upright.width && want.height * 2 <= upright.height) shrink = 2;
    }
    if (shrink != 1 && orientation == 1) {
        source.reset(vips_source_new_from_memory(input.data(), input.size()));
        image = open_picture(format, source.get(), VIPS_ACCESS_SEQUENTIAL, shrink);
        if (!image) return fail(library_failure("The picture could not be read"));
    }
    if (orientation != 1) {
        source.reset(vips_source_new_from_memory(input.data(), input.size()));
        image = open_picture(format, source.get(), VIPS_ACCESS_RANDOM, shrink);
        VipsImage* out = nullptr;
        if (image) vips_image_set_int(image.get(), VIPS_META_ORIENTATION, orientation);
        if (!image || vips_autorot(image.get(), &out, nullptr) != 0)
            return fail(library_failure("The picture could not be turned upright"));
        image.reset(out);
    }

    std::string nclx;
    if (format == Format::heif && !vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME)) nclx = nclx_profile(input);

    image = to_jpeg_pixels(std::move(image));
    std::string exif;
    if (image) {
        const bool profiled = !nclx.empty() || vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME);
        if (!original_exif.empty())
            exif = kept_exif({reinterpret_cast<const std::uint8_t*>(original_exif.data()), original_exif.size()}, profiled,
                             settings.keep_location);
        // The encoder writes an EXIF block whatever happens; without a colour space of ours
        // it would say "uncalibrated".
        if (exif.empty()) exif = colour_space_exif(profiled);
    }
    if (image) image = resized(std::move(image), settings, upright);
    if (!image) return fail(library_failure("The picture could not be converted"));

    // A copy of the header, so that the metadata changes touch nothing the loader shares.
    VipsImage* own = nullptr;
    if (vips_copy(image.get(), &own, nullptr) != 0) return fail(library_failure("The picture could not be converted"));
    image.reset(own);
    forget_metadata(image.get());
    vips_image_remove(image.get(), VIPS_META_EXIF_NAME);
    if (!exif.empty()) exif = exif_for_picture(exif, image->Xsize, image->Ysize, image->Xres, image->Yres);
    if (!exif.empty()) vips_image_set_blob_copy(image.get(), VIPS_META_EXIF_NAME, exif.data(), exif.size());
    if (!nclx.empty()) vips_image_set_blob_copy(image.get(), VIPS_META_ICC_NAME, nclx.data(), nclx.size());
    vips_image_set_int(image.get(), VIPS_META_ORIENTATION, 1);
    if (!settings.mark_packet.empty())
        vips_image_set_blob_copy(image.get(), VIPS_META_XMP_NAME, settings.mark_packet.data(),
                                 settings.mark_packet.size());

    if (!write_jpeg(image.get(), settings.quality, target)) return fail(library_failure("The picture could not be encoded"));
    return {};
}

}  // namespace

bool start_photo_library() {
    // Every buffer is filled on the way in and out, so memory that a decoder leaves unwritten
    // shows nothing that was there before. Freed memory is kept for the photo's next buffers,
    // in one heap on huge pages (the worker is started with glibc.malloc.hugetlb): a fresh
    // mapping for every large buffer cost a page fault per 4 KiB touched, a fifth of a photo's
    // CPU time. Each photo has a decoder process of its own, and its heap ends with it.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);  // the most glibc allows
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_PERTURB, 0x5a);
    if (VIPS_INIT("parvula-photo-worker") != 0) return false;
    heif_init(nullptr);
    // Only the four formats a run sends here; the library's other loaders (documents, raw
    // scientific formats, anything through ImageMagick) stay shut.
    vips_block_untrusted_set(TRUE);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char* name : {"VipsForeignLoadJpeg", "VipsForeignLoadPng", "VipsForeignLoadWebp", "VipsForeignLoadHeif"})
        vips_operation_block_set(name, FALSE);
    // One photo per worker at a time, one thread for it: the run already keeps every core busy.
    vips_concurrency_set(1);
    // No result is ever reused from one photo for the next.
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    return true;
}

Result<std::vector<std::uint8_t>> encode_photo_to_memory(std::span<const std::uint8_t> input,
                                                         const EncodeSettings& settings) {
    Ref<VipsTarget> target(vips_target_new_to_memory());
    if (!target) return fail(library_failure("No memory for the result"));
    auto done = encode(input, target.get(), settings);
    vips_error_clear();
    if (!done) return fail(std::move(done.error()));
    VipsBlob* blob = nullptr;
    g_object_get(target.get(), "blob", &blob, nullptr);
    std::vector<std::uint8_t> out;
    if (blob) {
        std::size_t size = 0;
        const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(blob, &size));
        if (data) out.assign(data, data + size);
        vips_area_unref(VIPS_AREA(blob));
    }
    if (!settings.mark_packet.empty() && !stamp_jpeg_length(out))
        return fail(Error::unreadable_photo("The result could not be marked"));
    return out;
}

}  // namespace parvula::photo
