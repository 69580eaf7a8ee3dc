#include "commands/commands.hpp"

namespace parvula {

// Placeholder until the engine lands.
Result<CompressionResults> start_compression(const AppHandle&) { return fail(std::string("not available yet")); }

}  // namespace parvula
