#include "commands/commands.hpp"

namespace parvula {

// Placeholder until the engine lands.
Result<FolderStats> scan_folder(const AppHandle&, const std::string&) { return fail(std::string("not available yet")); }

}  // namespace parvula
