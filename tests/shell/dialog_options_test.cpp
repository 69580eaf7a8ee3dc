// What the message, ask and confirm dialogs read from the page, and the buttons they get.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/dialog_options.hpp"

namespace parvula::shell::detail {
namespace {

// The arguments as dialog.confirm reads them, or the refusal the page would get.
struct Read {
    // Holds the arguments only when the reader accepted them, so a test asserts it before looking
    // at a label.
    std::optional<MessageArgs> args;
    std::string error;
};
// Runs `from_args` over the JSON with a service reader named `dialog.confirm`; that name is why
// each refusal below ends in "for command `dialog.confirm`". Failure is asked of the reader after
// the read, and then the partly filled arguments are dropped and only the error text is returned.
Read read(const std::string& json) {
    ArgReader reader(CallKind::service, "dialog.confirm", json);
    MessageArgs args;
    from_args(reader, args);
    if (reader.failed()) return {std::nullopt, reader.error()};
    return {args, ""};
}

// A label that is null and one that is left out both read as no label, so neither is an error. Any
// other value than a text is refused under the label's own key, while a missing `message` is
// refused even when a label is there.
TEST(DialogOptions, LabelsAreOptionalTexts) {
    auto quit = read(R"({"title": "Compression in progress", "message": "Quit?", "kind": "warning",
                         "okLabel": "Stop and quit", "cancelLabel": "Keep compressing"})");
    ASSERT_TRUE(quit.args) << quit.error;
    EXPECT_EQ(quit.args->ok_label, "Stop and quit");
    EXPECT_EQ(quit.args->cancel_label, "Keep compressing");
    auto plain = read(R"({"message": "Quit?", "okLabel": null})");
    ASSERT_TRUE(plain.args) << plain.error;
    EXPECT_FALSE(plain.args->ok_label);
    EXPECT_FALSE(plain.args->cancel_label);

    const std::pair<const char*, const char*> refused[] = {
        {R"({"message": "Quit?", "okLabel": 1})", "invalid args `okLabel` for command `dialog.confirm`: invalid type: expected a string"},
        {R"({"message": "Quit?", "cancelLabel": ["Keep"]})",
         "invalid args `cancelLabel` for command `dialog.confirm`: invalid type: expected a string"},
        {R"({"okLabel": "Stop"})", "invalid args `message` for command `dialog.confirm`: missing required key message"},
    };
    for (const auto& [json, why] : refused) EXPECT_EQ(read(json).error, why) << json;
    // Labels are held to the message limits like every other text.
    const std::string huge = R"({"message": "Quit?", "okLabel": ")" + std::string(5 * 1024 * 1024, 'a') + "\"}";
    // The refusal names `message` although the long text sits in `okLabel`. Only the start is
    // compared, by `rfind` at position 0, because more text follows it.
    EXPECT_EQ(read(huge).error.rfind("invalid args `message` for command `dialog.confirm`: message too large: ", 0), 0u);
}

// With `confirm` set, one custom label on either button is enough to make cancel the default:
// "Stop and quit" alone gives "Stop and quit" / "Cancel" with cancel as default. Without `confirm`
// there is a single button, so the cancel text stays empty and a given cancel label is dropped.
TEST(DialogOptions, NamedButtonsMakeTheCancellingOneTheDefault) {
    struct Case {
        std::optional<std::string> ok, cancel;
        bool confirm;
        DialogButtons expected;
    } cases[] = {
        {std::nullopt, std::nullopt, true, {"Ok", "Cancel", false}},
        {"Stop and quit", "Keep compressing", true, {"Stop and quit", "Keep compressing", true}},
        {"Stop and quit", std::nullopt, true, {"Stop and quit", "Cancel", true}},
        {std::nullopt, "Keep compressing", true, {"Ok", "Keep compressing", true}},
        {std::nullopt, std::nullopt, false, {"Ok", "", false}},
        {"Got it", "ignored", false, {"Got it", "", false}},
    };
    for (const auto& c : cases) {
        MessageArgs a;
        a.message = "m";
        a.ok_label = c.ok;
        a.cancel_label = c.cancel;
        auto b = dialog_buttons(a, c.confirm, "Ok", "Cancel");
        EXPECT_EQ(b.ok, c.expected.ok);
        EXPECT_EQ(b.cancel, c.expected.cancel);
        EXPECT_EQ(b.cancel_is_default, c.expected.cancel_is_default) << b.ok << " / " << b.cancel;
    }
    // The fallback texts come from the caller, so "Yes" and "No" appear unchanged and, with no
    // label given, cancel is not the default.
    MessageArgs ask;
    ask.message = "m";
    auto yes_no = dialog_buttons(ask, true, "Yes", "No");
    EXPECT_EQ(yes_no.ok, "Yes");
    EXPECT_EQ(yes_no.cancel, "No");
    EXPECT_FALSE(yes_no.cancel_is_default);
}

}  // namespace
}  // namespace parvula::shell::detail
