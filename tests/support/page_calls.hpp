#pragma once
// The engine's commands in a call registry, called the way the page calls them.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/command_table.hpp"
#include "app/registry.hpp"

namespace parvula::test {

struct Answer {
    bool ok;
    nlohmann::json value;
};

class PageCalls {
public:
    PageCalls(Engine& engine, std::shared_ptr<const AppHandle> app) { register_commands(calls_, engine, std::move(app)); }

    // Sends the call without waiting; false when no command has the name.
    bool send(std::string_view name, std::string_view args_json, Responder respond) {
        return calls_.call(name, args_json, std::move(respond));
    }

    // Sends the call and waits for its answer; nothing when no command has the name. A call
    // that never answers fails the test instead of holding the whole run.
    std::optional<Answer> call(std::string_view name, std::string_view args_json = "{}",
                               std::chrono::seconds patience = std::chrono::seconds(60)) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        if (!send(name, args_json, [promise](bool ok, std::string json) {
                promise->set_value({ok, nlohmann::json::parse(json)});
            }))
            return std::nullopt;
        if (future.wait_for(patience) != std::future_status::ready) {
            ADD_FAILURE() << name << " did not answer " << args_json.substr(0, 200);
            return Answer{false, "no answer"};
        }
        return future.get();
    }

    CallRegistry& registry() { return calls_; }

private:
    CallRegistry calls_;
};

}  // namespace parvula::test
