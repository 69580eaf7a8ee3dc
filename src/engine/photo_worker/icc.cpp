/*
 * Builds an RGB profile in memory with Little CMS from primaries, a white point and one tone
 * curve, then serialises it to a string. Each library object sits in a unique_ptr, so every early
 * return releases it.
 */
#include "engine/photo_worker/icc.hpp"

#include <lcms2.h>

#include <memory>

namespace parvula {

namespace {
struct ProfileClose {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct CurveFree {
    void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
}  // namespace

std::string rgb_icc_profile(const Chromaticities& c, ToneCurve curve) {
    const cmsCIExyY white{c.white_x, c.white_y, 1.0};
    const cmsCIExyYTRIPLE primaries{{c.red_x, c.red_y, 1.0}, {c.green_x, c.green_y, 1.0}, {c.blue_x, c.blue_y, 1.0}};
    std::unique_ptr<cmsToneCurve, CurveFree> tone;
    switch (curve) {
        case ToneCurve::srgb: {
            // In lcms2's type 4 order, {g, a, b, c, d}: (a*x + b)^g from d upwards and c*x below.
            // An input of 0.04 is under 0.04045, so it gives 0.04 / 12.92, about 0.0031.
            const cmsFloat64Number p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
            tone.reset(cmsBuildParametricToneCurve(nullptr, 4, p));
            break;
        }
        case ToneCurve::bt709: {
            const cmsFloat64Number p[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
            tone.reset(cmsBuildParametricToneCurve(nullptr, 4, p));
            break;
        }
        case ToneCurve::linear: tone.reset(cmsBuildGamma(nullptr, 1.0)); break;
    }
    if (!tone) return {};
    cmsToneCurve* curves[3] = {tone.get(), tone.get(), tone.get()};
    std::unique_ptr<void, ProfileClose> profile(cmsCreateRGBProfile(&white, &primaries, curves));
    if (!profile) return {};
    cmsUInt32Number size = 0;
    // With a null buffer the call only reports the size needed; the second call fills the string.
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
    std::string bytes(size, '\0');
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
    bytes.resize(size);
    return bytes;
}

}  // namespace parvula
