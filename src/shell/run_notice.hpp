#pragma once
// What the desktop notification says when a compression run ends. Plain C++: the shell
// sends it, tests read it without a display.
#include <string>
#include <string_view>

namespace parvula::shell {

struct RunNotice {
    std::string summary;  // the notification's title
    std::string body;     // the counts, or empty
};

// The counts of a run from the JSON text of its results (`compressed_images`,
// `compressed_videos`, `copied_files`, `failed_files`; other keys are ignored, and a missing
// or malformed count is 0), in one sentence:
//
//   "12 images and 3 videos compressed, 2 copied, 1 failed"
//
// A zero count is left out; "image" and "video" are singular for 1. Without a compressed part
// the first remaining part names "file(s)" ("2 files copied, 1 failed"); with no count at all
// the sentence is "Nothing compressed".
std::string run_counts_text(std::string_view results_json);

// The notice for a run that ended: `ok` and `answer_json` are the answer of start_compression;
// `stopped` tells whether a stop was asked for while the run went on.
RunNotice run_notice(bool ok, std::string_view answer_json, bool stopped);

}  // namespace parvula::shell
