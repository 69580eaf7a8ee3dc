#pragma once
// What a photo worker gives up before it reads its first photo.

namespace parvula::photo {

// Address space and core dumps limited: a decoder that runs away fails its photo with an
// allocation failure (or the worker dies), and never takes the machine's memory.
void limit_resources();

// Closes every descriptor above the socket to the application.
void close_other_descriptors();

// From here on every thread of the process (those running now, and those started later) can
// only use the descriptors it has: read and write them, map memory, start threads, wait and
// tell the time. Opening, making, renaming or deleting anything, sockets, new processes,
// signals to other processes and the like fail with EPERM (see the list in sandbox.cpp).
// False when the kernel would not take the filter.
bool seal_process();

}  // namespace parvula::photo
