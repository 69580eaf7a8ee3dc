#pragma once
// The main window's first size on the screen it opens on. Plain C++ (no GTK), so that it is
// tested without a display.

namespace parvula::shell::detail {

struct Size {
    int width = 0, height = 0;
};

// The configured size, made to fit `work_area` (the monitor's area free of panels, in the
// same logical pixels as the window at the current scale) once `frame` (title bar and borders
// the window manager adds) is counted; never below `minimum`, which wins on a smaller screen.
Size fit_window(Size wanted, Size minimum, Size work_area, Size frame = {});

}  // namespace parvula::shell::detail
