#pragma once
#include <string>
#include <string_view>

#include "engine/types/choices.hpp"

namespace parvula {

// Halves pictures whose longer side is 2560 or more, brings a longer side from 1280 up to
// 2559 down to 1280 (a square counts as portrait), and keeps smaller ones; every side ends
// even. The "\," escape the commas from FFmpeg's filter-graph parser.
inline constexpr std::string_view kReducingFilter =
    R"f(scale='if(gte(max(iw\,ih),2560),trunc(iw/2/2)*2,if(gte(max(iw\,ih),1280),if(gte(ih,iw),-2,1280),trunc(iw/2)*2))':'if(gte(max(iw\,ih),2560),trunc(ih/2/2)*2,if(gte(max(iw\,ih),1280),if(gte(ih,iw),1280,-2),trunc(ih/2)*2))')f";

inline constexpr std::string_view kKeepSizeFilter = "scale=-1:-1";

// The longest side a size by long side allows ("max-3840", "max-2560", "max-1920"); 0 for
// every other size, which keeps its own rule.
constexpr int long_side_limit(SizeChoice size) {
    switch (size) {
        case SizeChoice::max_3840: return 3840;
        case SizeChoice::max_2560: return 2560;
        case SizeChoice::max_1920: return 1920;
        default: return 0;
    }
}

// Brings a longer side above `most` down to `most` (a square counts as landscape), the other
// side in proportion; a picture within it keeps its size. Never enlarges; every side ends even,
// as 4:2:0 frames need.
inline std::string long_side_filter(int most) {
    const std::string n = std::to_string(most);
    return "scale='if(gt(max(iw\\,ih)," + n + "),if(gte(iw\\,ih)," + n + ",-2),trunc(iw/2)*2)':'if(gt(max(iw\\,ih)," +
           n + "),if(gte(iw\\,ih),-2," + n + "),trunc(ih/2)*2)'";
}

}  // namespace parvula
