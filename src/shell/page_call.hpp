#pragma once
// Reading one message that the page script posts: {"name": string, "args": any}. Plain C++
// (no GTK), so that it is tested and fuzzed on its own.
#include <string>
#include <string_view>

#include "engine/types/result.hpp"

namespace parvula::shell {

struct PageCall {
    std::string name;
    std::string args_json;  // the arguments' JSON text; {} when the message has none
};

// The call a message holds; fails with the text the page receives: the message limits'
// reason for a message too large or nested too deeply, else "malformed call" for anything
// but an object with a string "name".
Result<PageCall> read_page_call(std::string_view message);

}  // namespace parvula::shell
