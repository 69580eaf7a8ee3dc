// The sentence a desktop notification gives when a run ends.
#include "shell/run_notice.hpp"

#include <gtest/gtest.h>

namespace parvula::shell {
namespace {

// Builds results in which the four counts vary and the folder, size and time stay fixed. Failures
// have no plain number to set here: each goes in through `add_failure` with its own path, so
// `failed` = 2 records `/f0` and `/f1`.
CompressionResults results(int images, int videos, int copied, int failed) {
    CompressionResults r;
    r.compressed_folder = "/o";
    r.original_size = 10;
    r.compressed_images = static_cast<std::uint32_t>(images);
    r.compressed_videos = static_cast<std::uint32_t>(videos);
    r.copied_files = static_cast<std::uint32_t>(copied);
    for (int i = 0; i < failed; ++i) r.add_failure("/f" + std::to_string(i), "x");
    r.time_taken = 3;
    return r;
}

// Takes the counts in the order images, videos, copied, failed, which is also their order in the
// sentence.
std::string counts(int images, int videos, int copied, int failed) {
    return run_counts_text(results(images, videos, copied, failed));
}

// Counts of zero are left out, and the noun is singular only for 1. With no images or videos, the
// first count left carries the word "file": (0, 0, 2, 1) gives "2 files copied, 1 failed", whereas
// after compressed items it is just "2 copied".
TEST(RunNotice, CountsInOneSentence) {
    EXPECT_EQ(counts(12, 3, 2, 1), "12 images and 3 videos compressed, 2 copied, 1 failed");
    EXPECT_EQ(counts(1, 1, 0, 0), "1 image and 1 video compressed");
    EXPECT_EQ(counts(0, 3, 0, 2), "3 videos compressed, 2 failed");
    EXPECT_EQ(counts(5, 0, 1, 0), "5 images compressed, 1 copied");
    EXPECT_EQ(counts(0, 0, 2, 1), "2 files copied, 1 failed");
    EXPECT_EQ(counts(0, 0, 1, 0), "1 file copied");
    EXPECT_EQ(counts(0, 0, 0, 1), "1 file failed");
    EXPECT_EQ(counts(0, 0, 0, 0), "Nothing compressed");
}

// Fields left at their defaults count as zero, so setting only the images gives a full sentence.
TEST(RunNotice, OnlyTheCountsCount) {
    CompressionResults two_images;
    two_images.compressed_images = 2;
    EXPECT_EQ(run_counts_text(two_images), "2 images compressed");
    // Sizes, times and the files' accounts say nothing of the counts.
    CompressionResults other;
    other.original_size = 100;
    other.copied_files_size = 7;
    // One entry in `files` adds nothing, because the sentence isn't worked out from the length of
    // that list.
    other.files.push_back(FileAccount{});
    other.replaced_originals = 1;
    EXPECT_EQ(run_counts_text(other), "Nothing compressed");
    EXPECT_EQ(run_counts_text(CompressionResults{}), "Nothing compressed");
}

// The first argument tells whether the run succeeded and the last whether it was stopped; a
// stopped run is titled "Compression stopped" even though the first is true. The body is the
// counts text passed in, so an empty text leaves it empty.
TEST(RunNotice, TitleFollowsHowTheRunEnded) {
    CompressionResults done;
    done.compressed_images = 1;
    auto finished = run_notice(true, run_counts_text(done), false);
    EXPECT_EQ(finished.summary, "Compression finished");
    EXPECT_EQ(finished.body, "1 image compressed");
    EXPECT_EQ(run_notice(true, run_counts_text(done), true).summary, "Compression stopped");
    auto failed = run_notice(false, "", false);
    EXPECT_EQ(failed.summary, "Compression failed");
    EXPECT_EQ(failed.body, "");
}

}  // namespace
}  // namespace parvula::shell
