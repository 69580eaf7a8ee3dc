// What a user does to a window from outside it, for the window tests, through plain X11:
//
//   x11_user close <title>                      ask the window to close (WM_DELETE_WINDOW)
//   x11_user drop  <title> <path>...            drag files from "another application" and drop them
//   x11_user hover <title> <path>...            drag files over the window and away again
//   x11_user focus <title>                      give the window the keyboard focus
//   x11_user unfocus <title>                    take the keyboard focus away from every window
//   x11_user focused <title>                    status 0 when the window has the focus
//   x11_user key <title> <keysym>...            give the window the focus and press these keys
//                                               ("Return", "Escape", "Tab"), as a keyboard would (XTest)
//   x11_user info <title>                       what a desktop reads of the window, one fact a line:
//                                               windows, class, application-id, icon sizes
//
// Drags speak the XDND protocol as a source, offering text/uri-list. Exit status 0 when the
// window took part as expected, 1 otherwise (with a line on standard error).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

Display* dpy;
Atom atom(const char* name) { return XInternAtom(dpy, name, False); }

std::string window_title(Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(dpy, w, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// The shown window with that title (GTK gives its hidden leader window the same one).
Window find_window(Window w, const std::string& title) {
    XWindowAttributes a;
    if (window_title(w) == title && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable) return w;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) found = find_window(children[i], title);
    if (children) XFree(children);
    return found;
}

void send(Window to, Atom type, long l0, long l1 = 0, long l2 = 0, long l3 = 0, long l4 = 0) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    long data[] = {l0, l1, l2, l3, l4};
    for (int i = 0; i < 5; ++i) e.xclient.data.l[i] = data[i];
    XSendEvent(dpy, to, False, NoEventMask, &e);
    XFlush(dpy);
}

// Handles events until `done` says so or `ms` pass; true when done.
bool pump(const std::function<bool(XEvent&)>& done, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (done(e)) return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left.count()));
    }
}

// Text properties of a window ("" when missing); a list's items are separated by "\n".
std::string text_property(Window w, const char* name) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(dpy, w, atom(name), 0, 4096, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (format == 8) text.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    while (!text.empty() && text.back() == '\0') text.pop_back();
    for (char& c : text)
        if (c == '\0') c = '\n';
    return text;
}

int count_windows(Window w, const std::string& title) {
    XWindowAttributes a;
    int n = window_title(w) == title && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable ? 1 : 0;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, w, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) n += count_windows(children[i], title);
        if (children) XFree(children);
    }
    return n;
}

int info(Window target, const std::string& title) {
    std::printf("windows %d\n", count_windows(DefaultRootWindow(dpy), title));
    std::string wm_class = text_property(target, "WM_CLASS");
    for (char& c : wm_class)
        if (c == '\n') c = ' ';
    std::printf("class %s\n", wm_class.c_str());
    std::printf("application-id %s\n", text_property(target, "_GTK_APPLICATION_ID").c_str());
    // _NET_WM_ICON: width, height, then width * height pixels, for each size.
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::printf("icon");
    if (XGetWindowProperty(dpy, target, atom("_NET_WM_ICON"), 0, 1L << 22, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        const long* v = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i + 1 < count;) {
            std::printf(" %ldx%ld", v[i], v[i + 1]);
            i += 2 + static_cast<unsigned long>(v[i] * v[i + 1]);
        }
        XFree(data);
    }
    std::printf("\n");
    return 0;
}

bool is_inside(Window w, Window ancestor) {
    while (w && w != ancestor) {
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return false;
        if (children) XFree(children);
        if (parent == root) return false;
        w = parent;
    }
    return w == ancestor;
}

int close_window(Window target) {
    send(target, atom("WM_PROTOCOLS"), static_cast<long>(atom("WM_DELETE_WINDOW")), CurrentTime);
    XSync(dpy, False);
    return 0;
}

std::string uri_list(const std::vector<std::string>& paths) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const auto& p : paths) {
        out += "file://";
        for (unsigned char c : p) {
            if (std::isalnum(c) || std::strchr("/-_.~", c)) out += static_cast<char>(c);
            else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        out += "\r\n";
    }
    return out;
}

int drag(Window target, const std::vector<std::string>& paths, bool drop) {
    Window root = DefaultRootWindow(dpy);
    Window source = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
    Atom selection = atom("XdndSelection"), uri_type = atom("text/uri-list");
    XSetSelectionOwner(dpy, selection, source, CurrentTime);
    std::string data = uri_list(paths);

    // Answers the target's requests for the dragged data; other events go to `then`.
    auto serve = [&](XEvent& e, const std::function<bool(XEvent&)>& then) {
        if (e.type == SelectionRequest) {
            XSelectionRequestEvent& r = e.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = r.requestor;
            reply.xselection.selection = r.selection;
            reply.xselection.target = r.target;
            reply.xselection.time = r.time;
            reply.xselection.property = None;
            if (r.target == uri_type) {
                Atom property = r.property ? r.property : r.target;
                XChangeProperty(dpy, r.requestor, property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
                reply.xselection.property = property;
            }
            XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
            XFlush(dpy);
            return false;
        }
        return then(e);
    };

    int x = 0, y = 0;
    Window child;
    XWindowAttributes attributes;
    XGetWindowAttributes(dpy, target, &attributes);
    XTranslateCoordinates(dpy, target, root, attributes.width / 2, attributes.height / 2, &x, &y, &child);

    send(target, atom("XdndEnter"), static_cast<long>(source), 5L << 24, static_cast<long>(uri_type));
    bool accepted = false;
    auto status = [&](XEvent& e) {
        if (e.type == ClientMessage && e.xclient.message_type == atom("XdndStatus")) {
            accepted = e.xclient.data.l[1] & 1;
            return true;
        }
        return false;
    };
    // A few positions, as a moving pointer would send; each is answered with a status.
    for (int step = 0; step < 3; ++step) {
        send(target, atom("XdndPosition"), static_cast<long>(source), 0, ((x + step) << 16) | y, CurrentTime,
             static_cast<long>(atom("XdndActionCopy")));
        if (!pump([&](XEvent& e) { return serve(e, status); }, 5000)) {
            std::fprintf(stderr, "x11_user: no XdndStatus from the window\n");
            return 1;
        }
        pump([&](XEvent& e) { return serve(e, [](XEvent&) { return false; }); }, 100);
    }
    if (!accepted) {
        std::fprintf(stderr, "x11_user: the window refused the drag\n");
        return 1;
    }
    if (!drop) {
        send(target, atom("XdndLeave"), static_cast<long>(source));
        pump([&](XEvent& e) { return serve(e, [](XEvent&) { return false; }); }, 300);
        return 0;
    }
    send(target, atom("XdndDrop"), static_cast<long>(source), 0, CurrentTime);
    bool finished = pump(
        [&](XEvent& e) {
            return serve(e, [](XEvent& ev) {
                return ev.type == ClientMessage && ev.xclient.message_type == atom("XdndFinished");
            });
        },
        5000);
    if (!finished) {
        std::fprintf(stderr, "x11_user: the drop was never finished\n");
        return 1;
    }
    return 0;
}

// Real key presses through XTest, to the window with the focus.
int press_keys(Window target, const std::vector<std::string>& keys) {
    XSetInputFocus(dpy, target, RevertToParent, CurrentTime);
    XSync(dpy, False);
    for (const auto& name : keys) {
        KeySym sym = XStringToKeysym(name.c_str());
        KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
        if (!code) {
            std::fprintf(stderr, "x11_user: no key %s\n", name.c_str());
            return 1;
        }
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XSync(dpy, False);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s close|drop|hover|focus|unfocus|focused|info|key <title> [path or key...]\n", argv[0]);
        return 2;
    }
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "x11_user: cannot open the display\n");
        return 1;
    }
    std::string action = argv[1];
    Window target = find_window(DefaultRootWindow(dpy), argv[2]);
    if (!target) {
        std::fprintf(stderr, "x11_user: no window titled %s\n", argv[2]);
        return 1;
    }
    std::vector<std::string> paths(argv + 3, argv + argc);
    int status = 2;
    if (action == "close") status = close_window(target);
    else if (action == "drop") status = drag(target, paths, true);
    else if (action == "hover") status = drag(target, paths, false);
    else if (action == "key") status = press_keys(target, paths);
    else if (action == "focus") {
        XSetInputFocus(dpy, target, RevertToParent, CurrentTime);
        XSync(dpy, False);
        status = 0;
    } else if (action == "unfocus") {
        XSetInputFocus(dpy, None, RevertToNone, CurrentTime);
        XSync(dpy, False);
        status = 0;
    } else if (action == "focused") {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        status = focus > PointerRoot && is_inside(focus, target) ? 0 : 1;
    } else if (action == "info") {
        status = info(target, argv[2]);
    }
    XCloseDisplay(dpy);
    return status;
}
