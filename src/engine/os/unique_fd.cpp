/*
 * Closes the descriptor held before taking the next; negative means none.
 */
#include "engine/os/unique_fd.hpp"

#include <unistd.h>

namespace parvula {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
}

}  // namespace parvula
