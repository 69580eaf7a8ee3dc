#pragma once
// What a message, ask or confirm dialog is asked to show, and which buttons it gets. Plain
// C++ (no GTK), so that it is tested without a display.
#include <optional>
#include <string>

#include "app/call_args.hpp"

namespace parvula::shell::detail {

struct MessageArgs {
    std::string message;
    std::optional<std::string> title, kind, ok_label, cancel_label;
};
void from_args(ArgReader& in, MessageArgs& out);

struct DialogButtons {
    std::string ok;
    std::string cancel;  // empty: a message dialog, with one button
    // Enter presses the cancelling button. Escape and closing the dialog always cancel.
    bool cancel_is_default = false;
};

// A dialog that names its buttons by what they do ("Stop and quit" / "Keep compressing") has
// the harmless one as its default; without names the buttons read `ok_default` and
// `cancel_default` and Enter presses the first.
DialogButtons dialog_buttons(const MessageArgs& a, bool with_cancel, const char* ok_default,
                             const char* cancel_default);

}  // namespace parvula::shell::detail
