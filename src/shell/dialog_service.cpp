// dialog.*: the native open dialog (files or a folder) and message, ask and confirm dialogs.
// Every dialog answers from its "response" signal; nothing here runs a nested main loop.
#include <filesystem>

#include "shell/service_support.hpp"

namespace parvula::shell::detail {

namespace {

// State of one open dialog, kept on the heap because open_dialog returns while the dialog is still
// up. on_open_response frees it; `ctx` is only borrowed and must outlive the dialog.
struct OpenRequest {
    ServiceContext* ctx;
    Responder respond;
    bool directory, multiple;
};

void on_open_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* request = static_cast<OpenRequest*>(data);
    // Stays null, and is answered as null, when the user cancels or accepts without a file.
    nlohmann::json result = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        nlohmann::json picked = nlohmann::json::array();
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* f = files; f; f = f->next) {
            // Copied, since g_slist_free_full below frees the list together with its strings.
            std::string path = static_cast<char*>(f->data);
            // What the user picked becomes readable: a file itself, a folder with its entries.
            if (request->directory) request->ctx->scope.grant_folder_entries(path);
            else request->ctx->scope.grant_file(path);
            picked.push_back(path);
        }
        g_slist_free_full(files, g_free);
        // With `multiple` even a single pick is an array, ["/a/b.jpg"]; without it the page gets
        // the bare string "/a/b.jpg".
        if (request->multiple) result = picked;
        else if (!picked.empty()) result = picked.front();
    }
    // The answer goes out before the request that holds the responder is deleted. The unref drops
    // the reference that creating the native dialog returned, as no GTK container owns it.
    answer(request->respond, result);
    delete request;
    g_object_unref(dialog);
}

}  // namespace

void open_dialog(ServiceContext& ctx, const std::string&, OpenDialogArgs a, Responder& respond) {
    const std::string title = a.title.value_or(a.directory ? "Select Folder" : "Open");
    const std::string default_path = a.default_path.value_or("");
    auto action = a.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), ctx.window, action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, a.multiple);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    if (!default_path.empty()) {
        // With an error code the checks don't throw: a default path that can't be examined counts
        // as absent, and the dialog opens wherever GTK chooses.
        std::error_code ec;
        // A folder is opened as the starting place, while an existing file is preselected in its
        // own folder.
        if (std::filesystem::is_directory(default_path, ec))
            gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
        else if (std::filesystem::exists(default_path, ec))
            gtk_file_chooser_set_filename(chooser, default_path.c_str());
    }
    // The responder moves into the request, so the caller's `respond` must not be used after this.
    // The answer comes later, from on_open_response.
    auto* request = new OpenRequest{&ctx, std::move(respond), a.directory, a.multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_open_response), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

namespace {

// An unknown kind falls back to the information style instead of failing the call.
GtkMessageType message_type(const std::string& kind) {
    if (kind == "warning") return GTK_MESSAGE_WARNING;
    if (kind == "error") return GTK_MESSAGE_ERROR;
    return GTK_MESSAGE_INFO;
}

// `confirm` also decides the type of the answer: true or false for ask and confirm dialogs, null
// for a plain message.
struct MessageRequest {
    Responder respond;
    bool confirm;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* request = static_cast<MessageRequest*>(data);
    // Only the OK button gives true; Cancel, Escape and closing the window all compare unequal and
    // give false.
    if (request->confirm) answer(request->respond, response == GTK_RESPONSE_OK);
    else answer(request->respond, nullptr);
    delete request;
    // GTK itself holds the reference to a top-level window, so the dialog is destroyed here, not
    // unreferenced like the native file dialog.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Shared by the three message commands. It returns once the dialog is shown, having moved
// `respond` into the request that on_message_response answers and frees.
void show_message(ServiceContext& ctx, const MessageArgs& a, Responder& respond, bool confirm,
                  const char* ok_default = "Ok", const char* cancel_default = "Cancel") {
    const std::string title = a.title.value_or(ctx.config.product_name);
    const DialogButtons buttons = dialog_buttons(a, confirm, ok_default, cancel_default);
    auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
    // The message is passed as an argument to "%s" because this parameter is a printf format: a
    // text such as "50% done" must not be read as one.
    GtkWidget* dialog = gtk_message_dialog_new(ctx.window, flags, message_type(a.kind.value_or("info")),
                                               GTK_BUTTONS_NONE, "%s", a.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    GtkWidget* cancel = nullptr;
    // A plain message has no cancelling button, so `cancel` stays null and the focus step at the
    // end is skipped.
    if (confirm) cancel = gtk_dialog_add_button(GTK_DIALOG(dialog), buttons.cancel.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), buttons.ok.c_str(), GTK_RESPONSE_OK);
    // Escape and the window's close button answer GTK_RESPONSE_DELETE_EVENT: not confirmed.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons.cancel_is_default ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
    auto* request = new MessageRequest{std::move(respond), confirm};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), request);
    gtk_widget_show_all(dialog);
    // Enter presses the focused button; make it the default one.
    if (buttons.cancel_is_default && cancel) gtk_widget_grab_focus(cancel);
}

}  // namespace

void confirm_dialog(ServiceContext& ctx, const std::string&, MessageArgs a, Responder& respond) {
    show_message(ctx, a, respond, true);
}

void ask_dialog(ServiceContext& ctx, const std::string&, MessageArgs a, Responder& respond) {
    show_message(ctx, a, respond, true, "Yes", "No");
}

void message_dialog(ServiceContext& ctx, const std::string&, MessageArgs a, Responder& respond) {
    show_message(ctx, a, respond, false);
}

}  // namespace parvula::shell::detail
