// What the shell reads from the page: whole messages and the arguments of service calls.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/call_args.hpp"
#include "app/message_limits.hpp"
#include "shell/page_call.hpp"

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
    // Never closed, so it is broken JSON as well as too deep; the expected answer is the depth
    // text, not "malformed call".
    const std::string deep = R"({"name": "fs.exists", "args": )" + std::string(50000, '[');
    const std::string deep_closed = R"({"name": "fs.exists", "args": )" + std::string(50000, '[') +
                                    std::string(50000, ']') + "}";
    // The path alone fills the whole byte limit, so the JSON around it pushes the message over.
    // The expected text takes its count from `huge.size()`, the size of the entire message.
    const std::string huge = R"({"name": "fs.exists", "args": {"path": ")" + std::string(kMaxMessageBytes, 'a') + R"("}})";
    // The message with a NUL is built as a `std::string` because a plain literal would end at that
    // byte; the text after it must make the call malformed rather than be ignored. The byte `\xff`
    // can't occur in UTF-8, which is refused the same way.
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
        // Only the first 80 bytes are printed, since some of these messages are tens of thousands
        // of bytes long or more.
        ASSERT_FALSE(call) << message.substr(0, 80);
        EXPECT_EQ(call.error().text(), why);
    }
}

// Reads with `read` as a service's arguments; nothing when the reader accepted them, else the
// text the page would get.
template <class Read>
std::optional<std::string> refusal(const std::string& args, Read read) {
    // The command name is fixed to `fs.exists` whatever key is read, so the expected texts below
    // name it even for `defaultPath` and `parts`.
    ArgReader reader(CallKind::service, "fs.exists", args);
    read(reader);
    if (!reader.failed()) return std::nullopt;
    return reader.error();
}

// The check belongs to the path readers: single, optional and list paths all refuse a NUL,
// wherever it stands in the text. For a list the error names the key, `parts`, and not the element
// that was wrong.
TEST(ServiceArgs, APathHoldingNulIsAnArgumentError) {
    const std::string nul_text = "a path must not contain a NUL byte";
    std::string text;
    std::optional<std::string> maybe;
    std::vector<std::string> list;
    // Each `read` writes into the locals above through a reference, so those must outlive the
    // table. `key` is the name expected in the refusal.
    struct Case {
        std::string args;
        std::function<void(ArgReader&)> read;
        const char* key;
    } cases[] = {
        {R"({"path": "/home/u/Downloads/a.jpg\u0000x"})", [&](ArgReader& r) { r.path("path", text); }, "path"},
        {R"({"path": "\u0000"})", [&](ArgReader& r) { r.path("path", text); }, "path"},
        {R"({"defaultPath": "/tmp\u0000"})", [&](ArgReader& r) { r.path("defaultPath", maybe); }, "defaultPath"},
        {R"({"parts": ["/a", "b\u0000c"]})", [&](ArgReader& r) { r.paths("parts", list); }, "parts"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(c.args, c.read),
                  std::string("invalid args `") + c.key + "` for command `fs.exists`: " + nul_text)
            << c.args;
    }
    // Texts that are not paths may hold one; paths without one pass.
    EXPECT_FALSE(refusal(R"({"message": "a\u0000b"})", [&](ArgReader& r) { r.text("message", text); }));
    EXPECT_FALSE(refusal(R"({"path": "/a/b"})", [&](ArgReader& r) { r.path("path", text); }));
    // An optional path may be missing altogether without the reader failing.
    EXPECT_FALSE(refusal(R"({})", [&](ArgReader& r) { r.path("defaultPath", maybe); }));
}

TEST(ServiceArgs, ArgumentsOverTheLimitsAreRefused) {
    std::string text;
    bool flag = false;
    // The depth error is reported under the key being read, `path`, with the same wording that a
    // whole message gets.
    EXPECT_EQ(refusal(R"({"path": )" + std::string(50000, '['), [&](ArgReader& r) { r.path("path", text); }),
              "invalid args `path` for command `fs.exists`: message nested too deeply (at most 32 levels)");
    // The flag itself is well formed; the trouble is in `x`, a key that is never asked for. The
    // arguments must still be refused, and only the refusal is checked here, not its text.
    EXPECT_TRUE(refusal(R"({"recursive": true, "x": )" + std::string(40, '['),
                        [&](ArgReader& r) { r.flag("recursive", flag); }));
}

}  // namespace
}  // namespace parvula::shell
