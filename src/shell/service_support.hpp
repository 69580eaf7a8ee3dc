#pragma once
// Shared by the service implementations: the services and their refusals.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"
#include "shell/service_args.hpp"
#include "shell/services.hpp"

namespace parvula::shell::detail {

inline std::string not_allowed(std::string_view name) { return "not allowed: " + std::string(name); }
inline std::string not_allowed(std::string_view name, std::string_view target) {
    return "not allowed: " + std::string(name) + " on " + std::string(target);
}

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
