// The sentence a desktop notification gives when a run ends.
#include "shell/run_notice.hpp"

#include <gtest/gtest.h>

namespace parvula::shell {
namespace {

std::string counts(int images, int videos, int copied, int failed) {
    std::string failures = "[";
    for (int i = 0; i < failed; ++i) failures += (i ? ",\"/f" : "\"/f") + std::to_string(i) + "\"";
    failures += "]";
    return run_counts_text("{\"compressed_folder\":\"/o\",\"original_size\":10,\"compressed_images\":" +
                           std::to_string(images) + ",\"compressed_videos\":" + std::to_string(videos) +
                           ",\"copied_files\":" + std::to_string(copied) + ",\"failed_files\":" + failures +
                           ",\"failed_reasons\":[\"x\"],\"time_taken\":3}");
}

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

TEST(RunNotice, MissingOrMalformedCountsAreZero) {
    EXPECT_EQ(run_counts_text("{\"compressed_images\":2}"), "2 images compressed");
    EXPECT_EQ(run_counts_text("{\"compressed_images\":\"2\",\"copied_files\":-1,\"failed_files\":{\"a\":1}}"),
              "Nothing compressed");
    EXPECT_EQ(run_counts_text("not json"), "Nothing compressed");
    EXPECT_EQ(run_counts_text("\"No files selected for compression\""), "Nothing compressed");
}

TEST(RunNotice, TitleFollowsHowTheRunEnded) {
    const char* done = "{\"compressed_images\":1,\"compressed_videos\":0,\"copied_files\":0,\"failed_files\":[]}";
    auto finished = run_notice(true, done, false);
    EXPECT_EQ(finished.summary, "Compression finished");
    EXPECT_EQ(finished.body, "1 image compressed");
    EXPECT_EQ(run_notice(true, done, true).summary, "Compression stopped");
    auto failed = run_notice(false, "\"No files selected for compression\"", false);
    EXPECT_EQ(failed.summary, "Compression failed");
    EXPECT_EQ(failed.body, "");
}

}  // namespace
}  // namespace parvula::shell
