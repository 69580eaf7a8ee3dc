#pragma once
// Shared by the service implementations: argument reading and answers.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/dispatch.hpp"
#include "shell/services.hpp"

namespace parvula::shell::detail {

inline std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
inline void answer(Responder& respond, const nlohmann::json& value) { respond(true, json_text(value)); }
inline void refuse(Responder& respond, std::string_view text) { respond(false, json_text(text)); }
inline std::string not_allowed(std::string_view name) { return "not allowed: " + std::string(name); }
inline std::string not_allowed(std::string_view name, std::string_view target) {
    return "not allowed: " + std::string(name) + " on " + std::string(target);
}

// Reads the arguments of one service call; the first bad key is answered as a failure.
class ServiceArgs {
public:
    ServiceArgs(std::string name, const nlohmann::json& args, Responder& respond)
        : name_(std::move(name)), args_(args), respond_(respond) {}

    std::optional<std::string> string(const char* key) {
        auto it = args_.find(key);
        if (it == args_.end() || it->is_null()) return bad(key, "missing required key " + std::string(key));
        if (!it->is_string()) return bad(key, "invalid type: expected a string");
        return it->get<std::string>();
    }
    // Optional keys: absent or null gives the default.
    std::optional<std::string> string_or(const char* key, std::string fallback) {
        auto it = args_.find(key);
        if (it == args_.end() || it->is_null()) return fallback;
        if (!it->is_string()) return bad(key, "invalid type: expected a string");
        return it->get<std::string>();
    }
    std::optional<bool> flag(const char* key) {
        auto it = args_.find(key);
        if (it == args_.end() || it->is_null()) return false;
        if (!it->is_boolean()) return bad_flag(key);
        return it->get<bool>();
    }
    std::optional<std::vector<std::string>> strings(const char* key) {
        auto it = args_.find(key);
        if (it == args_.end()) {
            bad(key, "missing required key " + std::string(key));
            return std::nullopt;
        }
        std::vector<std::string> out;
        if (it->is_array())
            for (const auto& e : *it) {
                if (!e.is_string()) break;
                out.push_back(e.get<std::string>());
            }
        if (!it->is_array() || out.size() != it->size()) {
            bad(key, "invalid type: expected an array of strings");
            return std::nullopt;
        }
        return out;
    }

private:
    std::optional<std::string> bad(const char* key, const std::string& why) {
        refuse(respond_, "invalid args `" + std::string(key) + "` for command `" + name_ + "`: " + why);
        return std::nullopt;
    }
    std::optional<bool> bad_flag(const char* key) {
        bad(key, "invalid type: expected a boolean");
        return std::nullopt;
    }

    std::string name_;
    const nlohmann::json& args_;
    Responder& respond_;
};

// One service: answers the operations it offers, refuses the rest of its prefix.
using ServiceFn = void (*)(ServiceContext&, const std::string& name, std::string_view op, ServiceArgs& args,
                           Responder& respond);

void dialog_service(ServiceContext&, const std::string&, std::string_view, ServiceArgs&, Responder&);
void fs_service(ServiceContext&, const std::string&, std::string_view, ServiceArgs&, Responder&);
void path_service(ServiceContext&, const std::string&, std::string_view, ServiceArgs&, Responder&);
void opener_service(ServiceContext&, const std::string&, std::string_view, ServiceArgs&, Responder&);
void window_service(ServiceContext&, const std::string&, std::string_view, ServiceArgs&, Responder&);
void event_service(ServiceContext&, const std::string&, std::string_view, ServiceArgs&, Responder&);

// Hands an allowed address to the system's default handler.
void open_with_default_handler(ServiceContext& ctx, const std::string& name, const std::string& url,
                               Responder& respond);

}  // namespace parvula::shell::detail
