#include "shell/window_size.hpp"

#include <algorithm>

namespace parvula::shell::detail {

Size fit_window(Size wanted, Size minimum, Size work_area, Size frame) {
    auto fit = [](int want, int least, int room, int extra) {
        // No work area known: the configured size as it is.
        if (room <= 0) return std::max(want, least);
        return std::max(std::min(want, room - extra), least);
    };
    return {fit(wanted.width, minimum.width, work_area.width, frame.width),
            fit(wanted.height, minimum.height, work_area.height, frame.height)};
}

}  // namespace parvula::shell::detail
