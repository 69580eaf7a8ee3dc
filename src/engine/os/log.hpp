#pragma once
// The engine's diagnostic lines. They are written without ever waiting for a reader: when
// standard output or error is a pipe nobody drains, or a terminal paused with Ctrl+S, what
// cannot be written at once is dropped and counted, and the run goes on. The next line that
// can be written first says how many were lost.
#include <cstdint>
#include <string_view>

namespace parvula {

enum class LogStream { out, err };

// One line (a line end is added), written in one piece: lines from encodes running side by
// side never mix.
void log_line(LogStream to, std::string_view text);
// Bytes as they come (a program's own error output passed through).
void log_bytes(LogStream to, std::string_view bytes);
// Pieces dropped so far on that stream.
std::uint64_t dropped_log_pieces(LogStream on);

}  // namespace parvula
