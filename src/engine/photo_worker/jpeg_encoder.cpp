#include "engine/photo_worker/jpeg_encoder.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// The encoder's own API, under the names its archive was given (see cmake/mozjpeg.cmake).
#include <mozjpeg/names.h>
#include <mozjpeg/jpeglib.h>

namespace parvula::photo {
namespace {

constexpr std::size_t kMarkerBytes = 65533;  // what one marker segment can hold
constexpr std::string_view kXmpHeader{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kIccHeader{"ICC_PROFILE\0", 12};
constexpr std::size_t kIccChunk = kMarkerBytes - kIccHeader.size() - 2;

// The library reports errors by calling error_exit, which must not return: it jumps back to
// write_jpeg. Nothing between the jump and its target owns anything, so nothing leaks.
struct Errors {
    jpeg_error_mgr mgr;
    std::jmp_buf back;
};

[[noreturn]] void on_error(j_common_ptr c) { std::longjmp(reinterpret_cast<Errors*>(c->err)->back, 1); }
void quiet(j_common_ptr, int) {}

// Writes the encoder's output to the libvips target in 64 KiB pieces.
struct ToTarget {
    jpeg_destination_mgr mgr;
    VipsTarget* target;
    JOCTET buffer[64 * 1024];
};

void begin(j_compress_ptr c) {
    auto* d = reinterpret_cast<ToTarget*>(c->dest);
    d->mgr.next_output_byte = d->buffer;
    d->mgr.free_in_buffer = sizeof d->buffer;
}

boolean flush_full(j_compress_ptr c) {
    auto* d = reinterpret_cast<ToTarget*>(c->dest);
    if (vips_target_write(d->target, d->buffer, sizeof d->buffer) != 0) c->err->error_exit(reinterpret_cast<j_common_ptr>(c));
    begin(c);
    return TRUE;
}

void finish(j_compress_ptr c) {
    auto* d = reinterpret_cast<ToTarget*>(c->dest);
    const std::size_t used = sizeof d->buffer - d->mgr.free_in_buffer;
    if (used > 0 && vips_target_write(d->target, d->buffer, used) != 0)
        c->err->error_exit(reinterpret_cast<j_common_ptr>(c));
}

std::string_view blob(VipsImage* image, const char* name) {
    const void* data = nullptr;
    std::size_t size = 0;
    if (!vips_image_get_typeof(image, name) || vips_image_get_blob(image, name, &data, &size) != 0 || !data)
        return {};
    return {static_cast<const char*>(data), size};
}

void write_marker(j_compress_ptr c, int marker, std::string_view head, std::string_view body) {
    std::vector<JOCTET> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    jpeg_write_marker(c, marker, bytes.data(), static_cast<unsigned int>(bytes.size()));
}

// The metadata the pipeline left on the picture, in the order cameras write it.
void write_metadata(j_compress_ptr c, VipsImage* image) {
    if (auto exif = blob(image, VIPS_META_EXIF_NAME); !exif.empty() && exif.size() <= kMarkerBytes)
        write_marker(c, JPEG_APP0 + 1, {}, exif);
    if (auto xmp = blob(image, VIPS_META_XMP_NAME); !xmp.empty() && xmp.size() + kXmpHeader.size() <= kMarkerBytes)
        write_marker(c, JPEG_APP0 + 1, kXmpHeader, xmp);
    // A profile too big for one marker is cut into numbered pieces, which readers join in order.
    if (auto icc = blob(image, VIPS_META_ICC_NAME); !icc.empty()) {
        const std::size_t pieces = (icc.size() + kIccChunk - 1) / kIccChunk;
        if (pieces > 255) return;
        for (std::size_t i = 0; i < pieces; ++i) {
            std::string head(kIccHeader);
            head += static_cast<char>(i + 1);
            head += static_cast<char>(pieces);
            write_marker(c, JPEG_APP0 + 2, head, icc.substr(i * kIccChunk, kIccChunk));
        }
    }
}

// Rows of pixels as libvips hands them over, strip by strip and in order, on its write-behind
// thread: decoding the next strip goes on while this one is encoded. An error in the encoder
// jumps back here, in the thread that called it, and ends the sink.
struct Rows {
    jpeg_compress_struct* c;
    Errors* errors;
};

int write_rows(VipsRegion* region, VipsRect* area, void* a) {
    auto* rows = static_cast<Rows*>(a);
    if (setjmp(rows->errors->back) != 0) return -1;
    for (int y = area->top; y < area->top + area->height; ++y) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(VIPS_REGION_ADDR(region, area->left, y));
        jpeg_write_scanlines(rows->c, &row, 1);
    }
    return 0;
}

}  // namespace

bool write_jpeg(VipsImage* image, int quality, VipsTarget* target) {
    if (image->BandFmt != VIPS_FORMAT_UCHAR || (image->Bands != 1 && image->Bands != 3)) return false;

    jpeg_compress_struct c{};
    Errors errors{};
    ToTarget dest{};
    c.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = on_error;
    errors.mgr.emit_message = quiet;
    if (setjmp(errors.back) != 0) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    dest.target = target;
    dest.mgr.init_destination = begin;
    dest.mgr.empty_output_buffer = flush_full;
    dest.mgr.term_destination = finish;
    c.dest = &dest.mgr;

    c.image_width = static_cast<JDIMENSION>(image->Xsize);
    c.image_height = static_cast<JDIMENSION>(image->Ysize);
    c.input_components = image->Bands;
    c.in_color_space = image->Bands == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The library's own defaults are its best for size: trellis quantisation, its quantisation
    // tables, 4:2:0, progressive scans with optimised Huffman tables. Only its search for the
    // scan layout is left out, for its fixed progressive layout: the search encodes each
    // picture many times over, and took about 15 % more CPU time per photo for 5 % fewer
    // bytes at the same butteraugli score (bench/photo_butteraugli.sh).
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, std::clamp(quality, 1, 100), TRUE);
    jpeg_c_set_bool_param(&c, JBOOLEAN_OPTIMIZE_SCANS, FALSE);
    jpeg_simple_progression(&c);
    c.density_unit = 1;  // dots per inch, from libvips's pixels per millimetre
    c.X_density = static_cast<UINT16>(std::clamp(image->Xres * 25.4 + 0.5, 1.0, 65535.0));
    c.Y_density = static_cast<UINT16>(std::clamp(image->Yres * 25.4 + 0.5, 1.0, 65535.0));

    jpeg_start_compress(&c, TRUE);
    write_metadata(&c, image);
    Rows rows{&c, &errors};
    if (vips_sink_disc(image, write_rows, &rows) != 0) {
        jpeg_destroy_compress(&c);
        return false;
    }
    // Errors jump back to this thread again.
    if (setjmp(errors.back) != 0) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return vips_target_end(target) == 0;
}

}  // namespace parvula::photo
