#pragma once
// The mark Parvula leaves in every photo and video it encodes, so that a later run knows a
// result for what it is and copies it as it is instead of encoding it again. It is an XMP
// packet with one property in a namespace of ours:
//
//   xmlns:parvula="http://ns.parvula.app/mark/1.0/"
//   parvula:Made="quality=great;size=reduced;format=jpeg;length=000001234567"
//
//   quality  the grade it was encoded at: "good", "great" or "best"
//   size     the size chosen: "original", "reduced", "max-3840", "max-2560" or "max-1920"
//   format   "jpeg" for a photo, "h264" or "hevc" for a video
//   length   the whole file's length in bytes, mark included (twelve digits): a file that was
//            changed after it was written (edited, retagged, cut) no longer passes for a result
//
// Where it is kept, in XMP's own places, so that other programs show it and drop it when they
// drop XMP:
//   JPEG  an APP1 segment "http://ns.adobe.com/xap/1.0/\0" followed by the packet
//   MP4   a top-level 'uuid' box BE7ACFCB-97A9-42E8-9C71-999491E3AFAC followed by the packet,
//         after the rest of the file
//
// Reading it is bounded, for files that may be hostile: JPEG segments up to the picture's data
// within the first 256 KiB, and at most 64 top-level boxes of an MP4.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types/choices.hpp"
#include "engine/types/error.hpp"
#include "engine/types/result.hpp"

namespace parvula {

inline constexpr std::string_view kMarkNamespace = "http://ns.parvula.app/mark/1.0/";
// How a file judged already compressed because it carries the mark is accounted for.
inline constexpr const char* kAlreadyCompressedByParvula = "Already compressed by Parvula";

struct Mark {
    std::string quality;
    std::string size;
    std::string format;
    std::uint64_t length = 0;

    bool operator==(const Mark&) const = default;
};

// The mark a result of these settings carries (its length still 0), each choice by its word.
Mark mark_for(Quality quality, SizeChoice size, std::string_view format);

// The XMP packet holding the mark; its length field is always twelve digits wide.
std::string mark_packet(const Mark& mark);
// The mark in an XMP packet, if it holds a well-formed one.
std::optional<Mark> parse_mark_packet(std::string_view packet);

// Reads exactly `out.size()` bytes at `at`; false when it cannot.
using ReadAt = std::function<bool(std::uint64_t at, std::span<std::uint8_t> out)>;

// The mark a JPEG or MP4 of `size` bytes carries, whatever its length field says.
std::optional<Mark> find_mark(const ReadAt& read, std::uint64_t size);
std::optional<Mark> find_mark(std::span<const std::uint8_t> file);

// Whether the file open at `fd` is a result of Parvula as it was written: it carries the mark
// and is as long as the mark says. Reads with pread, leaving the offset alone.
bool has_parvula_mark(int fd);
// The same for a file by its path (links followed; anything but a regular file is not one of
// ours).
bool has_parvula_mark(const std::string& path);
// The same for the entry `name` of the folder open at `folder_fd`, a link not followed.
bool has_parvula_mark_at(int folder_fd, const char* name);

// Writes the JPEG's own length into the mark it carries (a mark written with length 0).
// False when it carries none.
bool stamp_jpeg_length(std::span<std::uint8_t> jpeg);

// Adds the mark as an XMP box at the end of the MP4 open for writing at `fd`, with the
// file's length as it then is.
Result<void> append_mp4_mark(int fd, Mark mark);

}  // namespace parvula
