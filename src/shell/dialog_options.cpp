/*
 * Reads a message dialog's arguments and settles its button labels, so the code that builds the
 * dialog gets both texts with the defaults filled in.
 */
#include "shell/dialog_options.hpp"

namespace parvula::shell::detail {

void from_args(ArgReader& in, MessageArgs& out) {
    in.text("message", out.message);
    in.text("title", out.title);
    in.text("kind", out.kind);
    in.text("okLabel", out.ok_label);
    in.text("cancelLabel", out.cancel_label);
}

DialogButtons dialog_buttons(const MessageArgs& a, bool with_cancel, const char* ok_default,
                             const char* cancel_default) {
    DialogButtons buttons;
    buttons.ok = a.ok_label.value_or(ok_default);
    if (!with_cancel) return buttons;
    buttons.cancel = a.cancel_label.value_or(cancel_default);
    // One custom label is enough: with only okLabel "Quit", the other button reads
    // `cancel_default` and Enter presses it.
    buttons.cancel_is_default = a.ok_label.has_value() || a.cancel_label.has_value();
    return buttons;
}

}  // namespace parvula::shell::detail
