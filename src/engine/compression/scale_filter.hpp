#pragma once
#include <string_view>

namespace parvula {

// Halves pictures whose longer side is 2560 or more, brings a longer side from 1280 up to
// 2559 down to 1280 (a square counts as portrait), and keeps smaller ones; every side ends
// even. The "\," escape the commas from FFmpeg's filter-graph parser.
inline constexpr std::string_view kReducingFilter =
    R"f(scale='if(gte(max(iw\,ih),2560),trunc(iw/2/2)*2,if(gte(max(iw\,ih),1280),if(gte(ih,iw),-2,1280),trunc(iw/2)*2))':'if(gte(max(iw\,ih),2560),trunc(ih/2/2)*2,if(gte(max(iw\,ih),1280),if(gte(ih,iw),1280,-2),trunc(ih/2)*2))')f";

inline constexpr std::string_view kKeepSizeFilter = "scale=-1:-1";

}  // namespace parvula
