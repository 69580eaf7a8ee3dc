#pragma once
// What the desktop notification says when a compression run ends. Plain C++: the shell
// sends it, tests read it without a display.
#include <string>

#include "engine/types/records.hpp"

namespace parvula::shell {

struct RunNotice {
    std::string summary;  // the notification's title
    std::string body;     // the counts, or empty
};

// The counts of a run's results (compressed images and videos, copied and failed files) in
// one sentence:
//
//   "12 images and 3 videos compressed, 2 copied, 1 failed"
//
// A zero count is left out; "image" and "video" are singular for 1. Without a compressed part
// the first remaining part names "file(s)" ("2 files copied, 1 failed"); with no count at all
// the sentence is "Nothing compressed".
std::string run_counts_text(const CompressionResults& results);

// The notice for a run that ended: `ok` tells whether start_compression gave results, and
// `counts` is their run_counts_text; `stopped` tells whether a stop was asked for while the
// run went on.
RunNotice run_notice(bool ok, std::string counts, bool stopped);

}  // namespace parvula::shell
