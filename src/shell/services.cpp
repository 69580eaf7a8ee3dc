#include "shell/services.hpp"

#include <utility>

#include "shell/bridge.hpp"
#include "shell/service_support.hpp"

namespace parvula::shell {

using namespace detail;

namespace {

struct Service {
    std::string_view prefix;
    ServiceFn fn;
};

constexpr Service kServices[] = {
    {"dialog.", dialog_service}, {"fs.", fs_service},         {"path.", path_service},
    {"opener.", opener_service}, {"shell.", opener_service},  {"window.", window_service},
    {"event.", event_service},
};

}  // namespace

bool handle_service(ServiceContext& ctx, const std::string& name, const std::string& args_json, Responder respond) {
    for (const auto& service : kServices) {
        if (!name.starts_with(service.prefix)) continue;
        ServiceArgs reader(name, args_json, respond);
        service.fn(ctx, name, std::string_view(name).substr(service.prefix.size()), reader, respond);
        return true;
    }
    return false;
}

std::filesystem::path downloads_folder() {
    if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); xdg && *xdg) return xdg;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

namespace detail {

void path_service(ServiceContext& ctx, const std::string& name, std::string_view op, ServiceArgs& args,
                  Responder& respond) {
    if (op == "downloadDir") return answer(respond, ctx.downloads.string());
    if (op == "join") {
        auto parts = args.paths("parts");
        if (!parts) return;
        std::filesystem::path joined;
        for (const auto& part : *parts) joined /= part;
        auto text = joined.lexically_normal().string();
        if (text.size() > 1 && text.back() == '/') text.pop_back();
        return answer(respond, text);
    }
    refuse(respond, not_allowed(name));
}

void event_service(ServiceContext& ctx, const std::string& name, std::string_view op, ServiceArgs& args,
                   Responder& respond) {
    if (op == "listen" || op == "unlisten") {
        auto event = args.string("event");
        if (!event) return;
        if (op == "listen") ctx.bridge.listened(*event);
        else ctx.bridge.unlistened(*event);
        return answer(respond, nullptr);
    }
    refuse(respond, not_allowed(name));
}

}  // namespace detail

}  // namespace parvula::shell
