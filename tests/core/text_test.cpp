/*
 * Checks the path and text helpers on literal inputs: how a path's last component decides its
 * media kind, how malformed UTF-8 is replaced or rejected, and how a file name splits into stem
 * and extension.
 */
#include <gtest/gtest.h>

#include "engine/types/records.hpp"
#include "engine/types/text.hpp"

using namespace parvula;

TEST(MediaClassification, ByLowerCasedExtensionOfTheLastComponent) {
    struct Case {
        const char* path;
        MediaKind kind;
    } cases[] = {
        {"/a/photo.JPG", MediaKind::image},   {"/a/b.heic", MediaKind::image},
        {"/a/clip.MOV", MediaKind::video},    {"/a/x.y.webp", MediaKind::image},
        {"/a/.jpg", MediaKind::none},         {"/a/notes.txt", MediaKind::none},
        {"/a.jpg/file", MediaKind::none},     {"/a/noext", MediaKind::none},
        // the Kelvin sign lower-cases to an ASCII k
        {"/a/film.M\xE2\x84\xAAV", MediaKind::video},
        {"/a/bad.\xff", MediaKind::none},     {"/a/dir.mp4/", MediaKind::video},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_media(c.path), c.kind) << c.path;
}

TEST(Text, LossyConversionReplacesEachInvalidByte) {
    // 0xFF can't occur in UTF-8, so it becomes U+FFFD (EF BF BD); splitting the literal keeps b
    // from being read as a hex digit.
    EXPECT_EQ(to_utf8_lossy("a\xff" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(to_utf8_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_FALSE(is_valid_utf8("\xC3"));
}

TEST(Text, StemAndExtension) {
    EXPECT_EQ(file_stem_of("/x/IMG.edit.png").value(), "IMG.edit");
    // A leading dot starts no extension.
    EXPECT_EQ(file_stem_of("/x/.jpg").value(), ".jpg");
    EXPECT_FALSE(file_stem_of("/").has_value());
    EXPECT_EQ(extension_of("/x/a.").value(), "");
}
