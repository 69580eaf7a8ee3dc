#pragma once
// The sizes a photo can come out at besides its own. "reduced": a picture whose longer side is 2560 or
// more is halved; one from 1280 up to 2559 is brought to 1280 on its longer side (a square
// counts as portrait), the other side in proportion; a smaller one keeps its size. Every
// side then ends even. These are the exact sizes FFmpeg's reducing filter gave, down to its
// rounding, so a result is as large as it always was. By long side ("max-1920"...): a
// longer side above the limit becomes the limit, the other side in proportion; a picture
// within it keeps its size.
#include <algorithm>
#include <cstdint>

namespace parvula::photo {

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

namespace detail {
// a * b / c to the nearest whole number, halves away from zero (all positive here).
constexpr std::int64_t rescale(std::int64_t a, std::int64_t b, std::int64_t c) { return (a * b + c / 2) / c; }
// A side that would come out 0 keeps its own length.
constexpr int or_own(std::int64_t side, int own) { return side == 0 ? own : static_cast<int>(side); }
}  // namespace detail

constexpr PictureSize reduced_size(PictureSize in) {
    const std::int64_t w = in.width, h = in.height;
    if (w <= 0 || h <= 0) return in;
    const std::int64_t longer = std::max(w, h);
    if (longer >= 2560) return {detail::or_own(w / 4 * 2, in.width), detail::or_own(h / 4 * 2, in.height)};
    if (longer >= 1280) {
        if (h >= w) return {detail::or_own(detail::rescale(1280, w, h * 2) * 2, in.width), 1280};
        return {1280, detail::or_own(detail::rescale(1280, h, w * 2) * 2, in.height)};
    }
    return {detail::or_own(w / 2 * 2, in.width), detail::or_own(h / 2 * 2, in.height)};
}

constexpr PictureSize long_side_size(PictureSize in, int most) {
    const std::int64_t w = in.width, h = in.height;
    if (w <= 0 || h <= 0 || most <= 0 || std::max(w, h) <= most) return in;
    if (w >= h) return {most, static_cast<int>(std::max<std::int64_t>(1, detail::rescale(h, most, w)))};
    return {static_cast<int>(std::max<std::int64_t>(1, detail::rescale(w, most, h))), most};
}

}  // namespace parvula::photo
