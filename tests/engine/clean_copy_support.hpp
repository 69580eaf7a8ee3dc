#pragma once
// The checks each format's table of place-carrying photos and films goes through: the copy
// made by the real worker, then read by exiv2 or exiftool as any reader would.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "photo_worker_support.hpp"

namespace parvula::test {

// Big-endian 32-bit values, as EXIF's rationals: {48, 1, 51, 1, 29, 1} is 48 deg 51' 29".
inline std::string rationals(std::initializer_list<std::uint32_t> values) {
    std::string out;
    for (auto v : values)
        for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((v >> shift) & 0xFF));
    return out;
}

// Photos with the place in their EXIF in ways their bytes may not show: the copy keeps the
// size, shows no place in its bytes nor a GPS, maker's note or city to exiv2, and still has
// the camera's own EXIF.
inline void expect_exif_place_gone(std::initializer_list<const char*> inputs) {
    TempDir t;
    TestApp app;
    const std::string place[] = {"Eiffel Tower", "Paris", "48,51.48N", rationals({48, 1, 51, 1, 29, 1})};
    auto exif_of = [](const fs::path& p) {
        auto run = run_captured("exiv2", {"-q", "-PEXkv", p.string()}, true);
        return run.ok() ? run->out : std::string();
    };
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        const std::string before = read_file(media(input));
        ASSERT_NE(exif_of(media(input)).find("GPSLatitude"), std::string::npos);
        auto done = clean_copy(app, media(input), t / input);
        ASSERT_TRUE(done.outcome.ok()) << text_of(done.outcome) << " " << detail_of(done.outcome);
        EXPECT_EQ(done.result.size(), before.size());
        for (const auto& p : place) EXPECT_EQ(done.result.find(p), std::string::npos) << p;
        const auto after = exif_of(t / input);
        for (const char* key : {"GPS", "MakerNote", "Nikon", "City"}) EXPECT_EQ(after.find(key), std::string::npos) << key;
        // The camera's EXIF is still there to read.
        EXPECT_NE(after.find("NIKON CORPORATION"), std::string::npos);
        EXPECT_NE(after.find("2022:04:01 09:15:00"), std::string::npos);
    }
}

// What exiftool reads of a file: every group, every track's samples.
inline std::string exiftool_listing(const fs::path& p) {
    auto run = run_captured("exiftool", {"-a", "-G1", "-ee", p.string()}, true);
    return run.ok() ? run->out : std::string();
}

// The lines of that listing whose tag names a position or a place.
inline std::vector<std::string> location_tags_in(const std::string& listing) {
    std::vector<std::string> out;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::string name = line.substr(0, line.find(" : "));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        for (const char* word : {"gps", "location", "latitude", "longitude", "position", "city", "country"})
            if (name.find(word) != std::string::npos) {
                out.push_back(line);
                break;
            }
    }
    return out;
}

// A position written out: decimal degrees in pairs, degrees and minutes (as exiftool prints
// them too), XMP's "48,51.48N".
inline bool coordinate_text_in(const std::string& text) {
    static const std::regex forms(
        R"(\d{1,3}\.\d{3,}\s*[NSEW]?\s*[,;/ ]\s*[NSEW]?\s*[-+]?\d{1,3}\.\d{3,})"
        R"(|\d{1,3}\s*(deg|°)\s*\d{1,2}(\.\d+)?\s*')"
        R"(|\d{1,3},\d{1,2}(\.\d+)?[NSEW])");
    return std::regex_search(text, forms);
}

struct PlaceCase {
    const char* media;
    const char* kept;  // what exiftool still shows in a cleaned copy; nullptr: refused
};

// Each file shows exiftool a place; its copy is refused, or shows none and keeps `kept`.
inline void expect_cleaned_or_refused(std::initializer_list<PlaceCase> cases) {
    TempDir t;
    TestApp app;
    const std::string eiffel_rationals = rationals({48, 1, 51, 1, 29, 1});  // EXIF's 48 deg 51' 29" in binary
    for (const auto& c : cases) {
        SCOPED_TRACE(c.media);
        const std::string before = exiftool_listing(media(c.media));
        ASSERT_TRUE(!location_tags_in(before).empty() || coordinate_text_in(before)) << before;
        const fs::path copy = t / c.media;
        auto done = clean_copy(app, media(c.media), copy);
        if (!c.kept) {
            ASSERT_FALSE(done.outcome.ok());
            EXPECT_EQ(plain_reason(done.outcome.error(), false), kLocationNotRemoved);
            EXPECT_EQ(done.result, "");
            continue;
        }
        ASSERT_TRUE(done.outcome.ok()) << text_of(done.outcome) << " " << detail_of(done.outcome);
        EXPECT_EQ(done.result.size(), fs::file_size(media(c.media)));
        const std::string after = exiftool_listing(copy);
        EXPECT_EQ(location_tags_in(after), std::vector<std::string>{}) << after;
        EXPECT_FALSE(coordinate_text_in(after)) << after;
        EXPECT_FALSE(coordinate_text_in(done.result));
        EXPECT_EQ(done.result.find(eiffel_rationals), std::string::npos);
        EXPECT_NE(after.find(c.kept), std::string::npos) << after;
    }
}

}  // namespace parvula::test
