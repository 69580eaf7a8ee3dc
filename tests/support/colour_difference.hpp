#pragma once
// How far apart two pictures look: both decoded to 8-bit RGB by FFmpeg, each read through its
// own ICC profile (sRGB when it has none) into CIE Lab, and compared pixel by pixel with
// CIEDE2000. Used by the colour tests and the colour benchmark.
#include <lcms2.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/os/process.hpp"

namespace parvula::test {

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // width * height * 3
};

// The ICC profile embedded in a photo, as exiv2 prints it; empty when there is none.
inline std::string icc_profile_of(const std::string& path) {
    auto run = run_captured("exiv2", {"-q", "-pC", path}, true);
    return run && run->exited_zero() ? run->out : std::string();
}

// The picture at `path` as 8-bit RGB, through FFmpeg (JPEG, PNG, WebP), made `shrink` times
// smaller by averaging (area scaling), or to `width` x `height` when given.
inline std::optional<Picture> decode_rgb(const std::string& path, int shrink = 1, int width = 0, int height = 0) {
    auto size = run_captured("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "stream=width,height", "-of", "csv=p=0:s=x", path},
                             true);
    if (!size || !size->exited_zero()) return std::nullopt;
    Picture p;
    if (std::sscanf(size->out.c_str(), "%dx%d", &p.width, &p.height) != 2) return std::nullopt;
    if (width > 0) {
        p.width = width;
        p.height = height;
    } else {
        p.width /= shrink;
        p.height /= shrink;
    }
    const auto scale = "scale=" + std::to_string(p.width) + ":" + std::to_string(p.height) + ":flags=area";
    auto raw = run_captured("ffmpeg", {"-v", "error", "-i", path, "-frames:v", "1", "-vf", scale, "-f", "rawvideo",
                                       "-pix_fmt", "rgb24", "-"},
                            true);
    if (!raw || !raw->exited_zero()) return std::nullopt;
    if (raw->out.size() != static_cast<std::size_t>(p.width) * p.height * 3) return std::nullopt;
    p.rgb.assign(raw->out.begin(), raw->out.end());
    return p;
}

inline std::vector<cmsCIELab> to_lab(const Picture& p, const std::string& icc) {
    cmsHPROFILE from = icc.empty() ? cmsCreate_sRGBProfile()
                                   : cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (!from) from = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::vector<cmsCIELab> out(static_cast<std::size_t>(p.width) * p.height);
    cmsDoTransform(t, p.rgb.data(), out.data(), static_cast<cmsUInt32Number>(out.size()));
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(from);
    return out;
}

// Mean CIEDE2000 between a picture and its result, each read through its own profile, the
// original scaled to the result's size. With `block` above 1 both are first averaged over
// blocks of that many pixels a side: what is left is how the colours moved, not the grain
// that any lossy encode adds. Nothing when either cannot be read.
inline std::optional<double> mean_delta_e(const std::string& original, const std::string& original_icc,
                                          const std::string& result, int block = 1) {
    auto b = decode_rgb(result, block);
    if (!b) return std::nullopt;
    auto a = decode_rgb(original, 1, b->width, b->height);
    if (!a) return std::nullopt;
    auto la = to_lab(*a, original_icc);
    auto lb = to_lab(*b, icc_profile_of(result));
    double sum = 0;
    for (std::size_t i = 0; i < la.size(); ++i) sum += cmsCIE2000DeltaE(&la[i], &lb[i], 1, 1, 1);
    return la.empty() ? 0.0 : sum / static_cast<double>(la.size());
}

}  // namespace parvula::test
