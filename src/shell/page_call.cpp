#include "shell/page_call.hpp"

#include <nlohmann/json.hpp>

#include "app/message_limits.hpp"

namespace parvula::shell {

Result<PageCall> read_page_call(std::string_view message) {
    if (auto refused = message_limit_error(message)) return fail(Error::invalid(std::move(*refused)));
    // No JSON text holds a raw NUL; the parser would take one as the end of its input.
    if (message.find('\0') != std::string_view::npos) return fail(Error::invalid("malformed call"));
    auto call = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
    auto name = call.is_object() ? call.find("name") : call.end();
    if (!call.is_object() || name == call.end() || !name->is_string()) return fail(Error::invalid("malformed call"));
    auto args = call.find("args");
    return PageCall{name->get<std::string>(),
                    args == call.end() ? std::string("{}")
                                       : args->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

}  // namespace parvula::shell
