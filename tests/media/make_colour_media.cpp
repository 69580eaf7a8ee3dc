// Writes what the wide-gamut test photos are made with: ICC profiles for Display P3 and
// Adobe RGB (1998), plain matrix/curve display profiles; and a HEIC that says it is Display
// P3 by its nclx numbers alone (no profile), as some phones write them.
// Usage: make_colour_media P3.icc ADOBE.icc P3_NCLX.heic
#include <lcms2.h>
#include <libheif/heif.h>

#include <cstdint>
#include <cstdio>
#include <random>

namespace {

bool write_profile(bool p3, const char* path) {
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = p3 ? cmsCIExyYTRIPLE{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}
                                         : cmsCIExyYTRIPLE{{0.640, 0.330, 1}, {0.210, 0.710, 1}, {0.150, 0.060, 1}};
    // Gamma, a, b, c, d of the sRGB curve: (aX + b)^gamma from d upwards and cX below it. The
    // pieces meet at d: 0.04045 / 12.92 and ((0.04045 + 0.055) / 1.055)^2.4 both give about
    // 0.00313.
    const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    // 563 / 256 is 2.19921875, which an ICC curve's 8.8 fixed-point gamma holds exactly.
    cmsToneCurve* curve = p3 ? cmsBuildParametricToneCurve(nullptr, 4, srgb) : cmsBuildGamma(nullptr, 563.0 / 256);
    // One curve serves all three channels, so it is freed once, not three times.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsMLU* name = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(name, "en", "US", p3 ? "Display P3 (test)" : "Adobe RGB 1998 (test)");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, name);
    // The result is kept so that the handles below are released whether or not the save worked.
    const bool ok = cmsSaveProfileToFile(profile, path);
    cmsMLUfree(name);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    return ok;
}

// Eight saturated bars with a little noise, tagged Display P3 by nclx.
bool write_nclx_heic(const char* path) {
    const int w = 1280, h = 720;
    heif_image* image = nullptr;
    if (heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code != heif_error_Ok)
        return false;
    heif_image_add_plane(image, heif_channel_interleaved, w, h, 8);
    int stride = 0;
    // Rows may be padded, so pixels are addressed by stride and not by w * 3.
    uint8_t* p = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    static const uint8_t bars[8][3] = {{255, 0, 0}, {0, 255, 0},   {0, 0, 255},   {255, 255, 0},
                                       {0, 255, 255}, {255, 0, 255}, {255, 128, 0}, {128, 128, 128}};
    // A fixed seed gives the same noise on each run.
    std::mt19937 noise(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Each bar is 160 pixels wide: x = 159 gives 1272 / 1280 = 0, x = 160 gives 1. The
                // noise runs from -6 to 6.
                int v = bars[x * 8 / w][c] + static_cast<int>(noise() % 13) - 6;
                // Without the clamp, 255 + 6 = 261 would wrap to 5 and leave dark specks in a
                // saturated bar.
                p[y * stride + x * 3 + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    // These primaries are P3 with a D65 white, and the next line picks the sRGB curve. The matrix
    // only governs the conversion between RGB and YCbCr, so BT.601 there does not change the
    // gamut.
    nclx->color_primaries = heif_color_primaries_SMPTE_EG_432_1;
    nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
    nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
    nclx->full_range_flag = 1;
    heif_image_set_nclx_color_profile(image, nclx);

    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    // Fails where libheif has no HEVC encoder; the block below is then skipped and the shared
    // releases still run.
    bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok;
    if (ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        heif_encoding_options* options = heif_encoding_options_alloc();
        // The options only point at nclx, so it has to outlive the encoding and is freed after it.
        options->output_nclx_profile = nclx;
        options->macOS_compatibility_workaround_no_nclx_profile = 0;  // on by default: no nclx box
        // The file is written only once the encoding has succeeded.
        ok = heif_context_encode_image(context, image, encoder, options, nullptr).code == heif_error_Ok &&
             heif_context_write_to_file(context, path).code == heif_error_Ok;
        heif_encoding_options_free(options);
        heif_encoder_release(encoder);
    }
    heif_nclx_color_profile_free(nclx);
    heif_context_free(context);
    heif_image_release(image);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_colour_media P3.icc ADOBE.icc P3_NCLX.heic\n");
        return 2;
    }
    heif_init(nullptr);
    // Stops at the first failure, leaving the files already written in place.
    bool ok = write_profile(true, argv[1]) && write_profile(false, argv[2]) && write_nclx_heic(argv[3]);
    heif_deinit();
    return ok ? 0 : 1;
}
