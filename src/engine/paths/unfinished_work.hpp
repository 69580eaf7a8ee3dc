#pragma once
// The record of unfinished work. Work folders (see run_output.hpp) are noted, with the process
// that made them, in a small record file (by default ~/.cache/parvula/unfinished-work) while
// they exist. The application calls discard_unfinished_work() when it quits mid-run, and
// clean_unfinished_work() at start to remove what an application that was killed or crashed
// left behind: a recorded folder whose lock it can take.
//
// The record holds one JSON object per line: {"pid":123,"folder":"/out/.parvula-work-ab12Cd"},
// or, for a path that is not valid UTF-8, {"pid":123,"folder_hex":"2f6f7574..."} with the
// path's bytes in hexadecimal, so any byte, a newline included, round-trips exactly. A line
// that cannot be read is dropped.
#include <string>

namespace parvula {

void set_work_record_file(std::string path);

void discard_unfinished_work();
void clean_unfinished_work();

// A work folder this process has made and locked, recorded until it is forgotten.
void note_work_folder(const std::string& folder);
void forget_work_folder(const std::string& folder);

}  // namespace parvula
