#pragma once
// The records exchanged between the page and the back end, or between parts of the engine.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/types/choices.hpp"
#include "engine/types/error.hpp"
#include "engine/types/result.hpp"
#include "engine/types/video_facts.hpp"

namespace parvula {

// The three choices of a run. Values are stored as given and compared byte for byte
// by the compression steps; unknown values fall back to the middle grade.
struct CompressionSettings {
    Choice<Quality> quality = Quality::great;
    Choice<SizeChoice> size = SizeChoice::reduced;
    Choice<Speed> speed = Speed::fast;
    // Where a photo or film was taken travels into its result only when the user asks:
    // otherwise location is taken out of every result, copies included.
    bool keep_location = false;
    // Each result takes its original's place (same folder, same base name), and the original
    // goes to the Trash once the result is written and checked.
    bool replace_originals = false;
    // "h264" (plays everywhere) or "hevc" (about half the bytes).
    Choice<VideoFormat> video_format = VideoFormat::h264;
    // Videos are encoded on the graphics card where one that can was found (and fall back to
    // the processor file by file when it fails).
    bool use_hardware = true;

    bool operator==(const CompressionSettings&) const = default;
};

// Reads {"quality","size","speed"}: each must be present exactly once and be a string;
// "keep_location" and "replace_originals", booleans, may be left out (false), and so may
// "video_format", a string ("h264"), and "use_hardware", a boolean (true). Other members are ignored. The error names the offending key.
Result<CompressionSettings> settings_from_json(const nlohmann::json& j);


struct CompressibleFile {
    std::string input_path;  // as text: what the page is shown and what failed_files lists
    std::string output_path;
    std::uint64_t size = 0;
    bool is_video = false;
    bool is_compressed = false;
    // The name to open when it differs from `input_path`: a folder-run file whose name is not
    // valid UTF-8 keeps its exact bytes here, so the run reads that very file.
    std::string source_path;
    // Set when the file was refused at intake; the run lists it as failed with this reason.
    std::optional<std::string> refusal;
    // A video's duration in seconds as probed at intake; 0 when unknown. Lets the run tell
    // how far into the video its encode is.
    double duration_seconds = 0;
    // Its picture's width × height as probed at intake; 0 when unknown. With the duration, it
    // weighs how much of a run's time the video takes.
    std::uint64_t pixels = 0;
    // What its encode depends on (HDR, frame rate, sound, bit depth), probed with the duration.
    VideoProbe probe;
    // Judged already compressed because it carries Parvula's mark: a result of an earlier run.
    bool marked = false;

    const std::string& open_path() const { return source_path.empty() ? input_path : source_path; }

    bool operator==(const CompressibleFile&) const = default;
};

struct FolderStats {
    std::uint32_t image_count = 0;
    std::uint32_t video_count = 0;
    std::uint64_t total_image_size = 0;
    std::uint64_t total_video_size = 0;
    std::uint32_t compressed_image_count = 0;
    std::uint32_t compressed_video_count = 0;
    // Where a run of the scanned folder writes: beside it, "<name>_compressed", numbered when
    // taken. Set by a scan that ran to its end; counting leaves it alone.
    std::string output_folder;

    FolderStats& operator+=(const FolderStats& o);
    bool operator==(const FolderStats&) const = default;
};

// What became of one queued file.
enum class FileOutcome {
    compressed,     // encoded, and the result is smaller
    copied,         // judged already compressed at intake: copied as it is
    kept_original,  // encoded, but the result was not smaller: the input was copied instead
    failed,
    stopped,        // under way when the run was stopped; nothing of it was kept
    not_started,    // the run was stopped before its turn
};
std::string_view outcome_name(FileOutcome o);

// One line of a run's account of each file.
struct FileAccount {
    std::string input;
    std::optional<std::string> output;  // where the result was placed; none when nothing was written
    std::uint64_t original_size = 0;
    std::optional<std::uint64_t> result_size;
    FileOutcome outcome = FileOutcome::not_started;
    // For a failed file: why, in words a person understands; for a copied one, why it was
    // copied when that is worth saying ("Already compressed by Parvula").
    std::optional<std::string> reason;
    // "Replace originals": the original went to the Trash and the result took its place.
    bool replaced = false;
    // "Replace originals": why the original had to stay where it was, in words for people.
    std::optional<std::string> note;

    bool operator==(const FileAccount&) const = default;
};

struct CompressionResults {
    std::string compressed_folder;
    std::uint64_t original_size = 0;
    std::uint64_t compressed_size = 0;
    std::uint32_t compressed_images = 0;
    std::uint32_t compressed_videos = 0;
    std::uint32_t copied_files = 0;
    std::uint64_t copied_files_size = 0;
    std::vector<std::string> failed_files;
    std::uint64_t time_taken = 0;
    // Why each file of failed_files failed, in the same order.
    std::vector<std::string> failed_reasons;
    // Every queued file, in queue order.
    std::vector<FileAccount> files;
    // "Replace originals": how many originals went to the Trash, the drop in the library's
    // own size (each replaced original's size less its result's), and whether
    // put_originals_back has anything to restore.
    std::uint32_t replaced_originals = 0;
    std::uint64_t space_freed = 0;
    bool can_put_back = false;

    void add_failure(std::string input_path, std::string reason) {
        failed_files.push_back(std::move(input_path));
        failed_reasons.push_back(std::move(reason));
    }

    bool operator==(const CompressionResults&) const = default;
};

// What put_originals_back did: how many originals are back, and which not, with why.
struct NotRestored {
    std::string path;
    std::string reason;
    bool operator==(const NotRestored&) const = default;
};
struct PutBackResult {
    std::uint32_t restored = 0;
    std::vector<NotRestored> not_restored;
    bool operator==(const PutBackResult&) const = default;
};

struct CompressionProgress {
    std::string file_name;
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    // The share of the whole run's work done as this file starts, from 0 to 1.
    double work_done = 0;
};

// JSON in the field order above (nlohmann::ordered_json keeps insertion order).
nlohmann::ordered_json to_json(const FolderStats& s);
nlohmann::ordered_json to_json(const CompressionResults& r);
nlohmann::ordered_json to_json(const CompressionProgress& p);
nlohmann::ordered_json to_json(const NotRestored& n);
nlohmann::ordered_json to_json(const PutBackResult& r);
void to_json(nlohmann::ordered_json& j, const FileAccount& f);

// The error as a sentence for someone who does not know the tools: "The disk is full",
// "This file is damaged or is not a photo".
std::string plain_reason(const Error& e, bool is_video);

// Reasons of our own, written to be shown as they are.
// For a chosen file whose name reached the list only as text with replacement characters.
inline constexpr const char* kUndecodableNameInList =
    "The file's name is not valid UTF-8, so it cannot be opened from a list of files; add its folder instead";
// For a photo whose worker crashed, ran out of memory or time, or answered nonsense.
inline constexpr const char* kUnsafeToRead = "This file is damaged or could not be read safely";
// For a copy that would have carried where the file was made, in a part that could not be
// cleaned: it fails rather than leak it.
inline constexpr const char* kLocationNotRemoved =
    "Where this file was made could not be removed from its copy. Turn on \"Keep location\" to copy it as it is";
// For an input that is no longer a regular file when its turn comes.
inline constexpr const char* kNotARegularFile = "Not a regular file";

using CompressionOutcome = Result<void>;

// Media classification by extension, shared by both queue builders.
enum class MediaKind { none, image, video };
// Extension of the last path component: text after its last '.', none when the only
// dot is the first character or there is no dot. Returns the lower-cased extension's kind.
MediaKind classify_media(std::string_view path);

inline constexpr std::uint64_t kCompressedImageBelow = 204800;        // bytes
inline constexpr double kCompressedVideoRateBelow = 131072.0;         // bytes per second

bool image_is_compressed(std::uint64_t size);
// duration in seconds, or <= 0 / NaN when unknown
bool video_is_compressed(std::uint64_t size, double duration_seconds);

}  // namespace parvula
