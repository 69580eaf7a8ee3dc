#pragma once
// The JPEG encoder of the photo workers: mozjpeg's trellis quantisation and progressive scans,
// 4:2:0 chroma, with the picture's EXIF, ICC profile and XMP written as markers.
#include <vips/vips.h>

namespace parvula::photo {

// Encodes `image` (8-bit sRGB or grey, upright, without alpha) at `quality` (1-100) into
// `target`, reading the pixels top to bottom. The EXIF block (VIPS_META_EXIF_NAME, with its
// "Exif\0\0" header), the ICC profile and the XMP packet the image carries are written as
// they are. False when the pixels could not be read or the target refused them.
bool write_jpeg(VipsImage* image, int quality, VipsTarget* target);

}  // namespace parvula::photo
