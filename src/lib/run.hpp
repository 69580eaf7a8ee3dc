#pragma once

namespace parvula {

// Starts the application and runs its event loop until the window closes, then ends the
// process without waiting for running jobs. Every start-up failure ends the process with
// status 101. Arguments are read only by automation builds.
void run(int argc, char** argv);

}  // namespace parvula
