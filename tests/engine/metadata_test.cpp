// Results keep what their inputs say about when and with what they were taken, but not where;
// they keep the inputs' modification times; and a metadata step that fails costs the file
// nothing. Read back with the exiv2 and ffprobe tools.
#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>

#include "engine/commands/commands.hpp"
#include "support.hpp"
#include "engine/compression/compress.hpp"
#include "engine/compression/input_file.hpp"
#include "engine/compression/metadata.hpp"
#include "engine/compression/tool_runner.hpp"

using namespace parvula;
using namespace parvula::test;

namespace {

const CompressionSettings kReduced{"great", "reduced", "ultra-fast"};

std::string captured_out(const std::string& program, const std::vector<std::string>& args) {
    auto run = run_captured(program, args, true);
    if (!run || !run->exited_zero()) return {};
    return run->out;
}

// The EXIF of a file, key by key, as the exiv2 tool reads it.
std::map<std::string, std::string> exif_of(const fs::path& p) {
    std::map<std::string, std::string> out;
    std::istringstream lines(captured_out("exiv2", {"-q", "-PEkv", p.string()}));
    for (std::string line; std::getline(lines, line);) {
        auto gap = line.find(' ');
        if (gap == std::string::npos) continue;
        auto value = line.find_first_not_of(' ', gap);
        out[line.substr(0, gap)] = value == std::string::npos ? "" : line.substr(value);
    }
    return out;
}

std::vector<std::string> keys_mentioning(const std::map<std::string, std::string>& exif, std::string_view word) {
    std::vector<std::string> out;
    for (auto& [key, value] : exif)
        if (key.find(word) != std::string::npos) out.push_back(key);
    return out;
}

// The container tags of a film, as ffprobe reads them.
std::map<std::string, std::string> format_tags(const fs::path& p) {
    auto text = captured_out("ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of", "json", p.string()});
    std::map<std::string, std::string> out;
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) return out;
    for (auto& [key, value] : json["format"]["tags"].items()) out[key] = value.get<std::string>();
    return out;
}

// How alike two pictures are (dB): the second is scaled to the first's size.
double psnr(const fs::path& picture, const fs::path& reference) {
    auto run = run_captured("ffmpeg", {"-hide_banner", "-nostdin", "-i", picture.string(), "-i", reference.string(),
                                       "-lavfi", "[1:v][0:v]scale2ref[r][p];[p][r]psnr", "-f", "null", "-"},
                            true);
    if (!run) return 0;
    auto at = run->err.find("average:");
    return at == std::string::npos ? 0 : std::stod(run->err.substr(at + 8));
}

UniqueFd open_read(const fs::path& p) { return UniqueFd(open(p.c_str(), O_RDONLY | O_CLOEXEC)); }

std::string compress_failure(const CompressionOutcome& r) { return r.ok() ? "" : debug_form(r.error()); }

// What a camera wrote into every camera.* fixture, and what must come through unchanged.
const char* const kCameraKeys[] = {
    "Exif.Image.Make",          "Exif.Image.Model",         "Exif.Image.DateTime",
    "Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized", "Exif.Photo.LensModel",
    "Exif.Photo.ExposureTime",  "Exif.Photo.FNumber",       "Exif.Photo.ISOSpeedRatings",
    "Exif.Photo.FocalLength",
};

}  // namespace

TEST(PhotoMetadata, DateAndCameraKeptLocationAndThumbnailLeftOut) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    CompressionSettings chosen = kReduced;
    struct Case {
        const char *input, *size, *orientation;
    } cases[] = {
        // Turned upright by the EXIF orientation: 1600x1200 held sideways is 1200x1600.
        {"camera.jpg", "960x1280", "1"},
        {"camera.png", "960x1280", "1"},
        {"camera.webp", "960x1280", "1"},
        // A HEIC's own rotation (none here) is what counts; its pixels are as shown.
        {"camera.heic", "1280x960", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto input = exif_of(media(c.input));
        ASSERT_EQ(input.at("Exif.Image.Orientation"), "6");
        ASSERT_FALSE(keys_mentioning(input, "GPS").empty());

        auto out = t / (std::string(c.input) + ".jpg");
        auto compressed = encode_photo_file(app, media(c.input).string(), out.string(), stop, chosen);
        ASSERT_TRUE(compressed.ok()) << compress_failure(compressed);

        EXPECT_EQ(dimensions(out), c.size);
        const auto result = exif_of(out);
        for (const char* key : kCameraKeys) EXPECT_EQ(result.count(key) ? result.at(key) : "(missing)", input.at(key)) << key;
        EXPECT_EQ(result.count("Exif.Image.Orientation") ? result.at("Exif.Image.Orientation") : "", c.orientation);
        EXPECT_EQ(keys_mentioning(result, "GPS"), std::vector<std::string>{});
        EXPECT_EQ(keys_mentioning(result, "Thumbnail"), std::vector<std::string>{});
        // The recorded size is the result's.
        EXPECT_EQ(result.count("Exif.Photo.PixelXDimension") ? result.at("Exif.Photo.PixelXDimension") + "x" +
                                                                    result.at("Exif.Photo.PixelYDimension")
                                                              : "",
                  c.size);
    }
    // The sideways photos' results look as a viewer shows the photo.
    for (const char* result : {"camera.jpg.jpg", "camera.png.jpg", "camera.webp.jpg"})
        EXPECT_GT(psnr(t / result, media("camera_upright.png")), 30.0) << result;
}

TEST(PhotoMetadata, NothingOrNothingReadableToKeep) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    // No EXIF at all, and an EXIF block that is garbage: the photo is still compressed, with
    // nothing of a camera in its result, and its colours said to be sRGB (as they are).
    for (const char* input : {"fullhd_1920x1080.png", "broken_exif.jpg"}) {
        SCOPED_TRACE(input);
        const auto out = t / (std::string(input) + ".jpg");
        auto compressed = encode_photo_file(app, media(input).string(), out.string(), stop, kReduced);
        ASSERT_TRUE(compressed.ok()) << compress_failure(compressed);
        const auto exif = exif_of(out);
        for (const char* key : kCameraKeys) EXPECT_EQ(exif.count(key), 0u) << key;
        EXPECT_EQ(exif.count("Exif.Photo.ColorSpace") ? exif.at("Exif.Photo.ColorSpace") : "", "1");
    }
}

TEST(ModificationTime, FailuresComeBackAsReasons) {
    TempDir t;
    copy_media("small_640x480.jpg", t / "result.jpg");
    auto camera = open_read(media("camera.jpg"));
    auto timed = keep_modification_time(camera.get(), (t / "missing.jpg").string());
    ASSERT_FALSE(timed.ok());
    EXPECT_EQ(timed.error().text(), "No such file or directory (os error 2)");
    EXPECT_FALSE(keep_modification_time(-1, (t / "result.jpg").string()).ok());
}

TEST(ModificationTime, CopiedAndEncodedResultsKeepTheInputs) {
    Engine engine;
    TempDir in, out;
    TestApp app;
    struct Case {
        const char *media, *name, *result;
    } cases[] = {
        {"small_640x480.jpg", "copied.jpg", "copied.jpg"},   // already small: copied
        {"camera.jpg", "photo.jpg", "photo.jpg"},            // encoded, EXIF written afterwards
        {"camera.heic", "phone.heic", "phone.jpg"},          // decoded by libheif first
        {"clip_high.mp4", "film.mp4", "film.mp4"},
    };
    // Distinct times with nanoseconds, long ago.
    std::vector<fs::path> inputs;
    std::int64_t seconds = 981'173'106;  // 2001-02-03
    for (const auto& c : cases) {
        copy_media(c.media, in / c.name);
        const timespec times[2] = {{seconds, 0}, {seconds, 123'456'789}};
        ASSERT_EQ(utimensat(AT_FDCWD, (in / c.name).c_str(), times, 0), 0);
        seconds += 86'400;
        inputs.push_back(in / c.name);
    }
    std::vector<std::string> paths;
    for (auto& p : inputs) paths.push_back(p.string());
    ASSERT_TRUE(setup_files_compression(engine, app, out.path().string(), paths, kReduced).ok());
    testing::internal::CaptureStderr();
    auto r = start_compression(engine, app);
    const auto log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->copied_files, 1u);
    EXPECT_EQ(r->compressed_images, 2u);
    EXPECT_EQ(r->compressed_videos, 1u);
    EXPECT_EQ(log, "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fs::exists(out / c.result));
        EXPECT_EQ(fs::last_write_time(out / c.result), fs::last_write_time(in / c.name));
    }
    // The run wrote the EXIF, and the result's size counts it.
    EXPECT_EQ(exif_of(out / "photo.jpg")["Exif.Photo.DateTimeOriginal"], "2021:07:14 10:30:00");
    EXPECT_EQ(r->compressed_size, fs::file_size(out / "photo.jpg") + fs::file_size(out / "phone.jpg") +
                                      fs::file_size(out / "film.mp4"));
}

TEST(PhotoMetadata, BrokenExifStillCompresses) {
    Engine engine;
    TempDir in, out;
    TestApp app;
    copy_media("broken_exif.jpg", in / "broken.jpg");
    ASSERT_TRUE(setup_files_compression(engine, app, out.path().string(), {(in / "broken.jpg").string()}, kReduced).ok());
    auto r = start_compression(engine, app);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->compressed_images, 1u);
    EXPECT_TRUE(r->failed_files.empty());
    EXPECT_EQ(dimensions(out / "broken.jpg"), "1024x768");
    EXPECT_EQ(fs::last_write_time(out / "broken.jpg"), fs::last_write_time(in / "broken.jpg"));
}

TEST(VideoMetadata, CreationTimeKeptLocationLeftOut) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    CompressionSettings chosen = kReduced;
    for (const char* input : {"clip_tagged.mp4", "clip_tagged.mov"}) {
        SCOPED_TRACE(input);
        const auto before = format_tags(media(input));
        ASSERT_EQ(before.count("location"), 1u);
        auto out = t / (std::string(input) + ".mp4");
        auto compressed = encode_video_file(app, media(input).string(), out.string(), stop, chosen);
        ASSERT_TRUE(compressed.ok()) << compress_failure(compressed);
        const auto after = format_tags(out);
        EXPECT_EQ(after.count("creation_time") ? after.at("creation_time") : "", "2019-05-04T12:34:56.000000Z");
        for (auto& [key, value] : after) EXPECT_EQ(key.find("location"), std::string::npos) << key << "=" << value;
        // Nor in the file's bytes: the MP4 writer keeps a position as a binary box.
        auto bytes = read_file(out);
        EXPECT_EQ(bytes.find("loci"), std::string::npos);
        EXPECT_EQ(bytes.find("\xa9xyz"), std::string::npos);
        EXPECT_EQ(bytes.find("ISO6709"), std::string::npos);
    }
}

namespace {

// What exiv2 reads of where a photo was made: GPS, the maker's notes (where a camera names
// the place), XMP and IPTC place fields. Keys, with their values.
std::vector<std::string> location_keys(const fs::path& p) {
    std::vector<std::string> out;
    std::istringstream lines(captured_out("exiv2", {"-q", "-PEXIkv", p.string()}));
    for (std::string line; std::getline(lines, line);) {
        const std::string key = line.substr(0, line.find(' '));
        for (const char* word : {"GPS", "MakerNote", "Nikon", "City", "Country", "Location", "Sublocation", "State"})
            if (key.find(word) != std::string::npos) {
                out.push_back(line);
                break;
            }
    }
    return out;
}

std::string big_endian(std::initializer_list<std::uint32_t> values) {
    std::string out;
    for (auto v : values)
        for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((v >> shift) & 0xFF));
    return out;
}

// The place and its coordinates as tests/media/location_media.py writes them, in text and
// in binary (EXIF rationals, 3GPP fixed point), found in a file's bytes.
std::vector<std::string> place_bytes_in(const fs::path& p) {
    const std::string bytes = read_file(p);
    const std::pair<const char*, std::string> marks[] = {
        {"the place's name", "Eiffel Tower"},
        {"the city", "Paris"},
        {"the country", "France"},
        {"XMP's latitude", "48,51.48N"},
        {"a film's position", "+48.8584+002.2945"},
        {"EXIF's latitude", big_endian({48, 1, 51, 1, 29, 1})},
        {"EXIF's longitude", big_endian({2, 1, 17, 1, 40, 1})},
        {"3GPP's latitude", big_endian({static_cast<std::uint32_t>(48.8584 * 65536)})},
    };
    std::vector<std::string> out;
    for (const auto& [what, mark] : marks)
        if (bytes.find(mark) != std::string::npos) out.push_back(what);
    return out;
}

// What a file shows or plays, apart from its metadata: the MD5 of its decoded pixels, or of
// every packet of every stream of a film.
std::string content_of(const fs::path& p, bool film) {
    if (film)
        return captured_out("ffmpeg", {"-hide_banner", "-nostdin", "-loglevel", "error", "-i", p.string(), "-map", "0",
                                       "-c", "copy", "-f", "streamhash", "-hash", "md5", "-"});
    fs::path picture = p;
    TempDir t;
    if (p.extension() == ".heic") {
        picture = t / "decoded.png";
        (void)run_captured("heif-convert", {p.string(), picture.string()}, true);
    }
    return captured_out("ffmpeg", {"-hide_banner", "-nostdin", "-loglevel", "error", "-i", picture.string(),
                                   "-pix_fmt", "rgb24", "-f", "md5", "-"});
}

struct CopyCase {
    const char* media;
    const char* name;
    bool film;
};
// Each small enough to be copied as it is, each saying where it was made.
const CopyCase kPlaceCopies[] = {
    {"place.jpg", "photo.jpg", false},   // EXIF GPS and maker note, XMP GPS and places, IPTC city
    {"place.png", "photo.png", false},   // EXIF in eXIf, XMP in iTXt
    {"place.webp", "photo.webp", false}, // EXIF and XMP chunks
    {"place.heic", "phone.heic", false}, // Exif and XMP items
    {"place.mp4", "film.mp4", true},     // '\xa9xyz', 'loci', XMP uuid
    {"clip_tagged.mov", "phone.mov", true},  // a phone's location key
};

Result<CompressionResults> run_copies(Engine& engine, const TempDir& in, const TempDir& out, bool keep_location) {
    TestApp app;
    std::vector<std::string> paths;
    for (const auto& c : kPlaceCopies) {
        copy_media(c.media, in / c.name);
        paths.push_back((in / c.name).string());
    }
    CompressionSettings settings = kReduced;
    settings.keep_location = keep_location;
    auto set = setup_files_compression(engine, app, out.path().string(), paths, settings);
    if (!set) return fail(set.error());
    return start_compression(engine, app);
}

}  // namespace

TEST(CopiedLocation, CopiesLoseWhereTheyWereMadeAndNothingElse) {
    Engine engine;
    TempDir in, out;
    auto r = run_copies(engine, in, out, false);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->failed_files, std::vector<std::string>{});
    EXPECT_EQ(r->copied_files, std::size(kPlaceCopies));
    for (const auto& c : kPlaceCopies) {
        SCOPED_TRACE(c.name);
        const auto input = in / c.name, result = out / c.name;
        ASSERT_TRUE(fs::exists(result));
        if (!c.film) {
            ASSERT_FALSE(location_keys(input).empty());
        }
        // The user's file is as it was.
        EXPECT_TRUE(read_file(input) == read_file(media(c.media)));
        // Cleaned in place: the same length, the same pictures or samples.
        EXPECT_EQ(fs::file_size(result), fs::file_size(input));
        EXPECT_FALSE(content_of(input, c.film).empty());
        EXPECT_EQ(content_of(result, c.film), content_of(input, c.film));
        EXPECT_NE(read_file(result), read_file(input));
        EXPECT_EQ(location_keys(result), std::vector<std::string>{});
        EXPECT_EQ(place_bytes_in(result), std::vector<std::string>{});
        if (c.film) {
            for (auto& [key, value] : format_tags(result))
                EXPECT_EQ(key.find("location"), std::string::npos) << key << "=" << value;
            EXPECT_EQ(format_tags(result)["creation_time"], "2019-05-04T12:34:56.000000Z");
        } else {
            // When and with what stay, and what the photo is called.
            auto kept = exif_of(result);
            EXPECT_EQ(kept["Exif.Image.Make"], "NIKON CORPORATION");
            EXPECT_EQ(kept["Exif.Photo.DateTimeOriginal"], "2022:04:01 09:15:00");
            EXPECT_EQ(kept["Exif.Photo.ExposureTime"], "1/250");
            EXPECT_NE(captured_out("exiv2", {"-q", "-PXkv", result.string()}).find("Spring holiday"), std::string::npos);
        }
    }
    EXPECT_NE(captured_out("exiv2", {"-q", "-PIkv", (out / "photo.jpg").string()}).find("A tower in spring"),
              std::string::npos);
    for (const auto& f : r->files) EXPECT_EQ(f.outcome, FileOutcome::copied) << f.input;
}

TEST(CopiedLocation, KeptWhenAskedCopiesAreByteForByte) {
    Engine engine;
    TempDir in, out;
    auto r = run_copies(engine, in, out, true);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->copied_files, std::size(kPlaceCopies));
    for (const auto& c : kPlaceCopies) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(read_file(out / c.name) == read_file(in / c.name));
    }
}

TEST(EncodedLocation, MakerNotesAndGpsGoUnlessKept) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    struct Case {
        bool keep;
    } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep ? "kept" : "left out");
        CompressionSettings settings = kReduced;
        settings.keep_location = c.keep;
        const auto out = t / (c.keep ? "kept.jpg" : "dropped.jpg");
        auto compressed = encode_photo_file(app, media("place_large.jpg").string(), out.string(), stop, settings);
        ASSERT_TRUE(compressed.ok()) << compress_failure(compressed);
        auto exif = exif_of(out);
        EXPECT_EQ(exif["Exif.Image.Make"], "NIKON CORPORATION");
        EXPECT_EQ(exif["Exif.Photo.DateTimeOriginal"], "2022:04:01 09:15:00");
        EXPECT_EQ(exif["Exif.Photo.ExposureTime"], "1/250");
        // Never the photo's XMP or IPTC, nor a thumbnail: the one XMP property is Parvula's mark.
        const auto xmp_iptc = captured_out("exiv2", {"-q", "-PXIkv", out.string()});
        EXPECT_EQ(xmp_iptc.substr(0, xmp_iptc.find(' ')), "Xmp.parvula.Made") << xmp_iptc;
        EXPECT_EQ(std::count(xmp_iptc.begin(), xmp_iptc.end(), '\n'), 1) << xmp_iptc;
        EXPECT_EQ(keys_mentioning(exif, "Thumbnail"), std::vector<std::string>{});
        if (c.keep) {
            EXPECT_EQ(exif["Exif.GPSInfo.GPSLatitude"], "48/1 51/1 29/1");
            EXPECT_EQ(exif["Exif.Nikon3.Version"], "48 50 49 49");
            EXPECT_NE(read_file(out).find("Eiffel Tower, Paris"), std::string::npos);
        } else {
            EXPECT_EQ(location_keys(out), std::vector<std::string>{});
            EXPECT_EQ(place_bytes_in(out), std::vector<std::string>{});
        }
    }
}

TEST(EncodedLocation, FilmsKeepTheirPlaceOnlyWhenAsked) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "left out");
        CompressionSettings settings = kReduced;
        settings.keep_location = keep;
        const auto out = t / (keep ? "kept.mp4" : "dropped.mp4");
        auto compressed = encode_video_file(app, media("place.mp4").string(), out.string(), stop, settings);
        ASSERT_TRUE(compressed.ok()) << compress_failure(compressed);
        const auto tags = format_tags(out);
        if (keep) {
            EXPECT_EQ(tags.count("location") ? tags.at("location").substr(0, 17) : "", "+48.8584+002.2945");
        } else {
            for (auto& [key, value] : tags) EXPECT_EQ(key.find("location"), std::string::npos) << key << "=" << value;
            EXPECT_EQ(place_bytes_in(out), std::vector<std::string>{});
            const auto bytes = read_file(out);
            for (const char* box : {"loci", "\xa9xyz", "XMP_", "GPSLatitude", "ISO6709"})
                EXPECT_EQ(bytes.find(box), std::string::npos) << box;
        }
    }
}
