#pragma once
// ICC profiles for pictures that say their colours by numbers (a HEIC's nclx box) rather
// than by a profile of their own. A JPEG without a profile is shown as sRGB, so a Display P3
// picture needs one to keep its colours.
#include <string>

namespace parvula {

struct Chromaticities {
    double red_x, red_y, green_x, green_y, blue_x, blue_y, white_x, white_y;
};

enum class ToneCurve {
    srgb,    // IEC 61966-2-1
    bt709,   // BT.709, BT.601, BT.2020 (the camera curve they share)
    linear,
};

// A matrix/curve RGB display profile with these primaries, white point and curve, as the
// bytes of an ICC file; empty if the numbers cannot make one.
std::string rgb_icc_profile(const Chromaticities& c, ToneCurve curve);

}  // namespace parvula
