/*
 * Looks a call up by exact name, then by refused prefix, and otherwise returns false with the
 * responder untouched.
 */
#include "app/registry.hpp"

namespace parvula {

void CallRegistry::add_handler(CallKind kind, std::string name, Handler handler) {
    // A second registration under the same name replaces the first.
    entries_.insert_or_assign(std::move(name), Entry{kind, std::move(handler)});
}

void CallRegistry::refuse_others(std::string prefix) { refused_prefixes_.push_back(std::move(prefix)); }

bool CallRegistry::call(std::string_view name, std::string_view args_json, Responder respond) const {
    // Entries go before prefixes: with "x:" refused and "x:a" registered, "x:a" runs while "x:b"
    // is answered "not allowed: x:b".
    if (auto it = entries_.find(name); it != entries_.end()) {
        // The reader lives only until the handler returns, so work passed to another thread must
        // not refer to it.
        ArgReader reader(it->second.kind, name, args_json);
        it->second.handler(reader, std::move(respond));
        return true;
    }
    for (const auto& prefix : refused_prefixes_) {
        if (!name.starts_with(prefix)) continue;
        refuse(respond, "not allowed: " + std::string(name));
        return true;
    }
    return false;
}

std::vector<std::string> CallRegistry::names() const {
    std::vector<std::string> out;
    for (const auto& [name, entry] : entries_) out.push_back(name);
    return out;
}

std::string command_not_found_text(std::string_view name) { return "command " + std::string(name) + " not found"; }

}  // namespace parvula
