#include "commands/commands.hpp"

namespace parvula {

// Placeholder until the engine lands.
Result<void> setup_files_compression(const AppHandle&, const std::string&, const std::vector<std::string>&, const CompressionSettings&) { return fail(std::string("not available yet")); }

}  // namespace parvula
