// Clean copies whatever the format: a file without a location is copied byte for byte, one
// whose location cannot be taken out is refused, and a copy writes only the file's data.
// Each format's own places are in clean_copy_FORMAT_test.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "photo_worker_support.hpp"

using namespace parvula;
using namespace parvula::test;

TEST(PhotoWorker, ACopyWithoutALocationIsTheFileByteForByte) {
    TempDir t;
    TestApp app;
    for (const char* input : {"small_640x480.jpg", "small_png.png", "small.webp", "small.HEIC", "camera.heic",
                              "clip_low.mp4", "clip.mov", "clip.avi", "clip.mkv", "clip.webm", "clip.mpg",
                              "corrupt.jpg"}) {
        SCOPED_TRACE(input);
        auto done = clean_copy(app, media(input), t / input);
        if (std::string_view(input) == "camera.heic") {
            // Its GPS goes; nothing else changes.
            ASSERT_TRUE(done.outcome.ok()) << text_of(done.outcome) << " " << detail_of(done.outcome);
            EXPECT_EQ(done.result.size(), fs::file_size(media(input)));
            continue;
        }
        ASSERT_TRUE(done.outcome.ok()) << text_of(done.outcome) << " " << detail_of(done.outcome);
        EXPECT_TRUE(done.result == read_file(media(input)));
    }
}

TEST(PhotoWorker, ACopyWhoseLocationCannotBeRemovedFailsAndWritesNothing) {
    TempDir t;
    TestApp app;
    // A JPEG whose first segment claims more than the file holds, before its EXIF and XMP;
    // and a Matroska film with a place tag, a container that is not cleaned in place.
    std::string broken = read_file(media("place.jpg"));
    ASSERT_EQ(broken.substr(2, 2), "\xFF\xE0");
    broken[4] = '\xFF';
    broken[5] = '\xFF';
    write_file(t / "broken.jpg", broken);
    for (const fs::path& input : {t / "broken.jpg", media("place.mkv")}) {
        SCOPED_TRACE(input.filename().string());
        auto done = clean_copy(app, input, t / ("copy-" + input.filename().string()));
        ASSERT_FALSE(done.outcome.ok());
        EXPECT_EQ(plain_reason(done.outcome.error(), false), kLocationNotRemoved);
        EXPECT_NE(detail_of(done.outcome), "");
        EXPECT_EQ(done.result, "");
    }
}

TEST(PhotoWorker, ACleanCopyWritesOnlyTheFilesRealData) {
    TempDir t;
    TestApp app;
    // 64 MB of which one block is data: the copy keeps the hole.
    {
        UniqueFd f(open((t / "sparse.mp4").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_TRUE(f);
        ASSERT_EQ(pwrite(f.get(), "data", 4, 64'000'000), 4);
    }
    auto done = clean_copy(app, t / "sparse.mp4", t / "copy.mp4");
    ASSERT_TRUE(done.outcome.ok()) << text_of(done.outcome) << " " << detail_of(done.outcome);
    struct stat st;
    ASSERT_EQ(stat((t / "copy.mp4").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 64'000'004);
    EXPECT_LT(st.st_blocks * 512, 1'000'000);
    EXPECT_TRUE(done.result == read_file(t / "sparse.mp4"));
}
