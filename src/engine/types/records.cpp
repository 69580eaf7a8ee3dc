/*
 * Reads a run's settings from JSON, writes the engine's records back as JSON, and holds the rules
 * that sort files and word their failures. Settings are checked for shape only; the meaning of
 * each word is settled by the Choice constructors. The writers depend on field order and field
 * names, since both appear in the output. Classification goes by the path's extension, and the
 * already-compressed tests by size and duration alone.
 */
#include "engine/types/records.hpp"

#include <cerrno>
#include <cmath>

#include "engine/types/text.hpp"

namespace parvula {

Result<CompressionSettings> settings_from_json(const nlohmann::json& j) {
    if (!j.is_object()) return fail(Error::invalid("invalid type: expected an object"));
    CompressionSettings s;
    // The texts wait here until all three have passed their checks. The first key at fault, in the
    // order quality, size, speed, is the one the error names.
    std::string given[3];
    for (auto [key, field] : {std::pair{"quality", &given[0]}, {"size", &given[1]}, {"speed", &given[2]}}) {
        auto it = j.find(key);
        if (it == j.end()) return fail(Error::invalid(std::string("missing field `") + key + "`"));
        if (!it->is_string())
            return fail(Error::invalid(std::string("invalid type for field `") + key + "`: expected a string"));
        *field = it->get<std::string>();
    }
    // Assigning a string goes through Choice's converting constructor: the text is kept, and an
    // unknown word such as "huge" takes the default value instead of failing.
    s.quality = std::move(given[0]);
    s.size = std::move(given[1]);
    s.speed = std::move(given[2]);
    // A key left out keeps the default from CompressionSettings. One that is present must be a
    // boolean: null, 0 or "true" is refused.
    for (auto [key, field] : {std::pair{"keep_location", &s.keep_location}, {"replace_originals", &s.replace_originals},
                              {"use_hardware", &s.use_hardware}})
        if (auto it = j.find(key); it != j.end()) {
            if (!it->is_boolean())
                return fail(Error::invalid(std::string("invalid type for field `") + key + "`: expected a boolean"));
            *field = it->get<bool>();
        }
    if (auto it = j.find("video_format"); it != j.end()) {
        if (!it->is_string()) return fail(Error::invalid("invalid type for field `video_format`: expected a string"));
        s.video_format = it->get<std::string>();
    }
    return s;
}

// Adds the six counts and sizes only; output_folder stays that of the left-hand side.
FolderStats& FolderStats::operator+=(const FolderStats& o) {
    image_count += o.image_count;
    video_count += o.video_count;
    total_image_size += o.total_image_size;
    total_video_size += o.total_video_size;
    compressed_image_count += o.compressed_image_count;
    compressed_video_count += o.compressed_video_count;
    return *this;
}

// Defines `nlohmann::ordered_json to_json(const Type&)`: each listed field under its own name,
// in the order listed. It writes the fields with the JSON library's own field macro, which
// expects the names nlohmann_json_j and nlohmann_json_t.
#define PARVULA_JSON_FIELDS(Type, ...)                                           \
    nlohmann::ordered_json to_json(const Type& nlohmann_json_t) {                \
        nlohmann::ordered_json nlohmann_json_j;                                  \
        NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(NLOHMANN_JSON_TO, __VA_ARGS__)) \
        return nlohmann_json_j;                                                  \
    }

// Each name listed is both the struct's field and the JSON key, so renaming a field changes what
// the reader of the JSON must look for. A new field stays out of the output until it is listed
// here.
PARVULA_JSON_FIELDS(FolderStats, image_count, video_count, total_image_size, total_video_size, compressed_image_count,
                    compressed_video_count, output_folder)
PARVULA_JSON_FIELDS(CompressionResults, compressed_folder, original_size, compressed_size, compressed_images,
                    compressed_videos, copied_files, copied_files_size, failed_files, time_taken, failed_reasons, files,
                    replaced_originals, space_freed, can_put_back)
PARVULA_JSON_FIELDS(CompressionProgress, file_name, current, total, work_done)
PARVULA_JSON_FIELDS(NotRestored, path, reason)

nlohmann::ordered_json to_json(const PutBackResult& r) {
    // Made an array from the start, so that with nothing to report it is written as [] and not as
    // null.
    auto list = nlohmann::ordered_json::array();
    for (const auto& n : r.not_restored) list.push_back(to_json(n));
    return nlohmann::ordered_json{{"restored", r.restored}, {"not_restored", std::move(list)}};
}

#undef PARVULA_JSON_FIELDS

std::string_view outcome_name(FileOutcome o) {
    switch (o) {
        case FileOutcome::compressed: return "compressed";
        case FileOutcome::copied: return "copied";
        case FileOutcome::kept_original: return "kept_original";
        case FileOutcome::failed: return "failed";
        case FileOutcome::stopped: return "stopped";
        case FileOutcome::not_started: break;
    }
    // Reached by not_started, and by a value outside the enum, so every path returns a name.
    return "not_started";
}

// The two-argument form is the one the JSON library looks up by itself. It is what lets the vector
// of FileAccount in CompressionResults be written by the field macro.
void to_json(nlohmann::ordered_json& j, const FileAccount& f) {
    // An absent optional is written as null, so every key is present in every account.
    auto or_null = [](const auto& optional) {
        return optional ? nlohmann::ordered_json(*optional) : nlohmann::ordered_json(nullptr);
    };
    j = nlohmann::ordered_json{{"input", f.input},
                               {"output", or_null(f.output)},
                               {"original_size", f.original_size},
                               {"result_size", or_null(f.result_size)},
                               {"outcome", outcome_name(f.outcome)},
                               {"reason", or_null(f.reason)},
                               {"replaced", f.replaced},
                               {"note", or_null(f.note)}};
}

// Goes from the surest evidence to the weakest: the error's kind and errno, then messages known
// word for word, then phrases found in the tool's own output. The first match decides, and
// is_video matters only for the last resort.
std::string plain_reason(const Error& e, bool is_video) {
    const std::string damaged =
        is_video ? "This file is damaged or is not a video" : "This file is damaged or is not a photo";
    // Shared by real errnos and by those inferred from FFmpeg's words below, so a full disk reads
    // the same whichever way it was noticed.
    auto by_errno = [&](int code) -> std::string {
        switch (code) {
            case ENOSPC:
            case EDQUOT: return "The disk is full";
            case EACCES:
            case EPERM: return "Parvula is not allowed to read this file or to write where its result goes";
            case ENOENT: return "The file is no longer there";
            case EROFS: return "The output folder is on a disk that cannot be written to";
            case ENAMETOOLONG: return "The name is too long for the output folder";
            case EIO: return "The disk could not be read or written";
            default: return "The file could not be read or its result could not be written";
        }
    };
    switch (e.kind) {
        case ErrorKind::io: return by_errno(e.os_errno);
        case ErrorKind::stopped: return "The compression was stopped";
        case ErrorKind::too_many_pixels: return e.message;  // already plain
        // The remaining kinds (command_failed, invalid_input, unreadable_photo) are told apart by
        // their message and detail below.
        default: break;
    }
    // Sentences of our own are already plain.
    for (std::string_view own : {kUndecodableNameInList, kUnsafeToRead, kLocationNotRemoved})
        if (e.message == own) return e.message;
    if (e.message == kNotARegularFile) return "This is not a regular file any more";
    // rfind with position 0 tests only the start of the message, so whatever follows the prefix
    // does not matter.
    if (e.message.rfind("Failed to resolve ffmpeg path", 0) == 0)
        return "FFmpeg, which Parvula needs, could not be found";
    // What FFmpeg said about the output rather than the input.
    for (auto [said, code] : {std::pair{"No space left on device", ENOSPC}, {"Disk quota exceeded", EDQUOT},
                              {"Read-only file system", EROFS}})
        if (e.detail.find(said) != std::string::npos) return by_errno(code);
    // Nothing above recognised the error, so it is put down to the input file.
    return damaged;
}

// "IMG_1.JPG" is an image and "clip.old.mp4" a video. A name without an extension, or with one
// that is not valid UTF-8, is none.
MediaKind classify_media(std::string_view path) {
    auto ext = extension_of(path);
    if (!ext) return MediaKind::none;
    auto lower = to_lower_utf8(*ext);
    if (!lower) return MediaKind::none;
    static constexpr std::string_view images[] = {"jpg", "jpeg", "png", "webp", "heic"};
    static constexpr std::string_view videos[] = {"mp4", "avi", "mov", "mpg", "mpeg", "mkv", "webm"};
    for (auto e : images)
        if (*lower == e) return MediaKind::image;
    for (auto e : videos)
        if (*lower == e) return MediaKind::video;
    return MediaKind::none;
}

// The limit itself is excluded: 204799 bytes counts as compressed, 204800 does not.
bool image_is_compressed(std::uint64_t size) { return size < kCompressedImageBelow; }

// Compares the average byte rate, sound and container included. A 10 second video of 1310720 bytes
// has a rate of exactly 131072 and is not compressed; one byte less and it is.
bool video_is_compressed(std::uint64_t size, double duration_seconds) {
    if (!(duration_seconds > 0.0)) return false;  // also false for NaN
    return static_cast<double>(size) / duration_seconds < kCompressedVideoRateBelow;
}

}  // namespace parvula
