#pragma once
// Deleting the folders the application makes for itself (a run's work folder). No link in
// them is followed, so nothing outside them can go.

namespace parvula {

// Deletes everything in the folder open at `folder_fd` (which stays open and is not itself
// removed), walking into folders down to `depth` levels below it.
void clear_folder_at(int folder_fd, int depth);

}  // namespace parvula
