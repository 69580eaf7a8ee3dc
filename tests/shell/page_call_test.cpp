// What the shell reads from the page: whole messages and the arguments of service calls.
#include <gtest/gtest.h>

#include "app/message_limits.hpp"
#include "shell/page_call.hpp"
#include "shell/service_args.hpp"

namespace parvula::shell {
namespace {

TEST(PageCall, ReadsNameAndArguments) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {R"({"name": "fs.exists", "args": {"path": "/a"}})", "fs.exists", R"({"path":"/a"})"},
        {R"({"name": "stop_compression"})", "stop_compression", "{}"},
        {R"({"args": null, "name": ""})", "", "null"},
        {R"({"name": "x", "args": [1, {"a": "\u00e9"}]})", "x", R"([1,{"a":"é"}])"},
    };
    for (const auto& [message, name, args] : cases) {
        auto call = read_page_call(message);
        ASSERT_TRUE(call) << message << ": " << call.error();
        EXPECT_EQ(call->name, name);
        EXPECT_EQ(call->args_json, args);
    }
}

TEST(PageCall, RefusesMalformedOversizedAndDeepMessages) {
    const std::string deep = R"({"name": "fs.exists", "args": )" + std::string(50000, '[');
    const std::string deep_closed = R"({"name": "fs.exists", "args": )" + std::string(50000, '[') +
                                    std::string(50000, ']') + "}";
    const std::string huge = R"({"name": "fs.exists", "args": {"path": ")" + std::string(kMaxMessageBytes, 'a') + R"("}})";
    const std::pair<std::string, std::string> cases[] = {
        {"", "malformed call"},
        {"[]", "malformed call"},
        {R"({"name": 3})", "malformed call"},
        {R"({"args": {}})", "malformed call"},
        {std::string(R"({"name": "x"})") + '\0' + "trailing", "malformed call"},
        {"{\"name\": \"\xff\"}", "malformed call"},
        {deep, "message nested too deeply (at most 32 levels)"},
        {deep_closed, "message nested too deeply (at most 32 levels)"},
        {std::string(50000, '{'), "message nested too deeply (at most 32 levels)"},
        {huge, "message too large: " + std::to_string(huge.size()) + " bytes (at most 4194304)"},
    };
    for (const auto& [message, why] : cases) {
        auto call = read_page_call(message);
        ASSERT_FALSE(call) << message.substr(0, 80);
        EXPECT_EQ(call.error(), why);
    }
}

struct Refusal {
    bool ok = true;
    std::string text;
};

// Reads one key with `read`; returns what the page would get if the reader refused.
template <class Read>
Refusal read_with(const std::string& args, Read read) {
    Refusal r;
    Responder respond = [&](bool ok, std::string json) {
        r.ok = ok;
        r.text = nlohmann::json::parse(json).get<std::string>();
    };
    detail::ServiceArgs reader("fs.exists", args, respond);
    auto value = read(reader);
    EXPECT_EQ(value.has_value(), r.ok) << args;
    return r;
}

TEST(ServiceArgs, APathHoldingNulIsAnArgumentError) {
    const std::string nul_text = "a path must not contain a NUL byte";
    using Reader = detail::ServiceArgs;
    struct Case {
        std::string args;
        std::function<bool(Reader&)> read;
        const char* key;
    } cases[] = {
        {R"({"path": "/home/u/Downloads/a.jpg\u0000x"})", [](Reader& r) { return r.path("path").has_value(); }, "path"},
        {R"({"path": "\u0000"})", [](Reader& r) { return r.path("path").has_value(); }, "path"},
        {R"({"defaultPath": "/tmp\u0000"})", [](Reader& r) { return r.path_or("defaultPath", "").has_value(); },
         "defaultPath"},
        {R"({"parts": ["/a", "b\u0000c"]})", [](Reader& r) { return r.paths("parts").has_value(); }, "parts"},
    };
    for (const auto& c : cases) {
        auto r = read_with(c.args, [&](Reader& reader) { return c.read(reader) ? std::optional<int>(1) : std::nullopt; });
        EXPECT_FALSE(r.ok) << c.args;
        EXPECT_EQ(r.text, std::string("invalid args `") + c.key + "` for command `fs.exists`: " + nul_text);
    }
    // Texts that are not paths may hold one; paths without one pass.
    EXPECT_TRUE(read_with(R"({"message": "a\u0000b"})", [](Reader& r) { return r.string("message"); }).ok);
    EXPECT_TRUE(read_with(R"({"path": "/a/b"})", [](Reader& r) { return r.path("path"); }).ok);
    EXPECT_TRUE(read_with(R"({})", [](Reader& r) { return r.path_or("defaultPath", ""); }).ok);
}

TEST(ServiceArgs, ArgumentsOverTheLimitsAreRefused) {
    using Reader = detail::ServiceArgs;
    auto r = read_with(R"({"path": )" + std::string(50000, '['), [](Reader& reader) { return reader.path("path"); });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "invalid args `path` for command `fs.exists`: message nested too deeply (at most 32 levels)");
    r = read_with(R"({"recursive": true, "x": )" + std::string(40, '['), [](Reader& reader) { return reader.flag("recursive"); });
    EXPECT_FALSE(r.ok);
}

}  // namespace
}  // namespace parvula::shell
