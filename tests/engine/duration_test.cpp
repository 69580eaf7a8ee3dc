/*
 * Checks how a video's length in seconds is obtained from MediaInfo's text, first with the parser
 * on bare strings, then with whole lookups on clips, unusable files and a tool made to fail. Every
 * failure is expected as an empty result, not as a length of zero.
 */
#include <cmath>

#include "support.hpp"
#include "engine/media/duration.hpp"

using namespace parvula;
using namespace parvula::test;

TEST(VideoDuration, ParsesMediaInfoMilliseconds) {
    // Milliseconds become seconds and the blanks around the number are ignored: 12345.5 / 1000 =
    // 12.3455.
    EXPECT_DOUBLE_EQ(*parse_mediainfo_duration("  12345.5 \n"), 12.3455);
    EXPECT_DOUBLE_EQ(*parse_mediainfo_duration("1000"), 1.0);
    EXPECT_FALSE(parse_mediainfo_duration(""));
    EXPECT_FALSE(parse_mediainfo_duration("\n"));
    EXPECT_FALSE(parse_mediainfo_duration("12 ms"));
}

TEST(VideoDuration, RealMediaInfo) {
    TestApp app;
    for (auto name : {"clip_low.mp4", "clip.avi", "clip.mov", "clip.mpg", "clip.mkv", "clip.webm"}) {
        auto d = get_video_duration(app, media(name).string());
        ASSERT_TRUE(d) << name;
        EXPECT_NEAR(*d, 1.0, 0.05) << name;
    }
    TempDir t;
    write_file(t / "empty.mp4", "");
    write_file(t / "text.mp4", "not a video");
    EXPECT_FALSE(get_video_duration(app, (t / "empty.mp4").string()));
    EXPECT_FALSE(get_video_duration(app, (t / "text.mp4").string()));
    EXPECT_FALSE(get_video_duration(app, "/no/such/file.mp4"));
    // No valid UTF-8 contains the byte 0xFF, and this file is never created.
    EXPECT_FALSE(get_video_duration(app, (t / "bad\xff.mp4").string()));
    TestApp unresolved;
    unresolved.resolve_error = "none";
    EXPECT_FALSE(get_video_duration(unresolved, media("clip_low.mp4").string()));
}

TEST(VideoDuration, FailingProgramWritesItsLine) {
    TempDir t;
    fake_tool(t.path(), "mediainfo", "echo 'cannot open' >&2; exit 3");
    TestApp app(t.path());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(get_video_duration(app, "/x.mp4"));
    // The tool's echo supplies one line break and the report adds the other.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mediainfo failed: cannot open\n\n");
}

TEST(VideoDuration, RelativeNameWithALeadingDashIsAFile) {
    TempDir t;
    copy_media("clip_low.mp4", t / "-clip.mp4");
    auto old = fs::current_path();
    fs::current_path(t.path());
    TestApp app;
    auto d = get_video_duration(app, "-clip.mp4");
    // Restored before the assertions, because a failing ASSERT_TRUE leaves the test at once and
    // the process would stay in the temporary directory.
    fs::current_path(old);
    ASSERT_TRUE(d);
    EXPECT_NEAR(*d, 1.0, 0.05);
}
