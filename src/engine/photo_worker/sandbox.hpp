#pragma once
// What a photo worker gives up before it reads its first photo.

namespace parvula::photo {

// Address space and core dumps limited: a decoder that runs away fails its photo with an
// allocation failure (or the worker dies), and never takes the machine's memory.
void limit_resources();

// From here on the process can no longer open a file, make a socket or start a program (nor
// fork, rename or delete anything): it can only use the descriptors it has. Those calls fail
// with EPERM. False when the kernel would not take the filter.
bool seal_process();

}  // namespace parvula::photo
