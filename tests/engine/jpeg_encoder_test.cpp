// The photo workers' JPEG encoder and the header reader that decides when a JPEG needs no
// second encode.
#include <atomic>

#include "support.hpp"
#include "engine/compression/compress.hpp"
#include "engine/media/jpeg_header.hpp"

using namespace parvula;
using namespace parvula::test;

namespace {

std::vector<std::uint8_t> bytes_of(const fs::path& p) {
    const auto text = read_file(p);
    return {text.begin(), text.end()};
}

// Marker segments of a JPEG, in order, up to the first scan: {marker, body}.
std::vector<std::pair<int, std::string>> segments(const std::string& jpeg) {
    std::vector<std::pair<int, std::string>> out;
    for (std::size_t at = 2; at + 4 <= jpeg.size();) {
        const int marker = static_cast<std::uint8_t>(jpeg[at + 1]);
        const std::size_t length = static_cast<std::uint8_t>(jpeg[at + 2]) << 8 | static_cast<std::uint8_t>(jpeg[at + 3]);
        out.emplace_back(marker, jpeg.substr(at + 4, length - 2));
        if (marker == 0xda) break;
        at += 2 + length;
    }
    return out;
}

}  // namespace

TEST(JpegHeader, ReadsSizeAndBrightnessTableOrNothing) {
    const auto small = bytes_of(media("small_640x480.jpg"));
    auto header = read_jpeg_header(small);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 640);
    EXPECT_EQ(header->height, 480);
    EXPECT_GT(header->luma[0], 1);

    // Not a JPEG, or one cut before its frame and tables: nothing, never a guess.
    const auto png = bytes_of(media("small_png.png"));
    std::vector<std::uint8_t> cut(small.begin(), small.begin() + 100);
    std::vector<std::uint8_t> bad_length = small;
    bad_length[4] = 0xff;  // the first segment claims more bytes than there are
    bad_length[5] = 0xff;
    for (const auto& [name, b] : std::vector<std::pair<const char*, std::vector<std::uint8_t>>>{
             {"png", png}, {"cut", cut}, {"bad length", bad_length}, {"empty", {}}, {"soi only", {0xff, 0xd8}}})
        EXPECT_FALSE(read_jpeg_header(b)) << name;
}

// Each grade's result is a progressive JPEG quantised with exactly the table the header reader
// compares against, and carries the EXIF and colour profile as before.
TEST(JpegEncoder, GradesUseTheEncodersTablesAndKeepTheMetadata) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    for (const char* grade : {"best", "great", "good"}) {
        SCOPED_TRACE(grade);
        const auto out = t / (std::string(grade) + ".jpg");
        CompressionSettings s;
        s.quality = grade;
        s.size = "original";
        ASSERT_TRUE(encode_photo_file(app, media("camera.jpg").string(), out.string(), stop, s).ok());
        const auto jpeg = read_file(out);
        auto header = read_jpeg_header(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->luma, encoder_luma_table(photo_quality(s.quality.value())));
        EXPECT_EQ(dimensions(out), "1200x1600") << "turned upright";
        bool progressive = false, exif = false;
        for (const auto& [marker, body] : segments(jpeg)) {
            progressive = progressive || marker == 0xc2;
            exif = exif || (marker == 0xe1 && body.starts_with(std::string("Exif\0\0", 6)));
        }
        EXPECT_TRUE(progressive);
        EXPECT_TRUE(exif);
    }
}

// A JPEG as coarse as the grade or coarser, at a size the run keeps, is not encoded again.
TEST(JpegHeader, CoarseEnoughAtItsOwnSizeNeedsNoEncode) {
    for (int q : {kPhotoQualityGood, kPhotoQualityGreat, kPhotoQualityBest}) {
        JpegHeader same;
        same.luma = encoder_luma_table(q);
        EXPECT_TRUE(coarser_than_encoder(same, q)) << q;
        JpegHeader finer;
        finer.luma = encoder_luma_table(q + 10);
        EXPECT_FALSE(coarser_than_encoder(finer, q)) << q;
        JpegHeader coarser;
        coarser.luma = encoder_luma_table(q - 10);
        EXPECT_TRUE(coarser_than_encoder(coarser, q)) << q;
    }
}
