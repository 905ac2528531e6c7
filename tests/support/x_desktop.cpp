/*
 * Gives tests a small X desktop made of real programs: a window manager and a tray panel run as
 * child processes, and xdotool delivers real pointer clicks. The rest reads from or asks the
 * window manager through the application's xcb connection. Each query builds an X request, waits
 * for its reply and frees it, answering false or None when there is no connection or no reply.
 * startWindowManager and startTray block until the started program has announced itself on the
 * server; the destructor stops the tray, then the window manager.
 */
#include "support/x_desktop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStyleHints>
#include <QFile>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

#include "support/test_env.h"

namespace {

// Fixed paths; installed() needs all three, so tests can skip on machines without them.
const QString kOpenbox = QStringLiteral("/usr/bin/openbox");
const QString kTrayer = QStringLiteral("/usr/bin/trayer");
const QString kXdotool = QStringLiteral("/usr/bin/xdotool");

xcb_connection_t* connection()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t root(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// Interns the atom, creating it when absent since only_if_exists is 0; on failure it returns
// ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

bool hasProperty(xcb_connection_t* c, xcb_window_t w, const char* name)
{
    // Asks for one 32-bit unit of any type, since only whether the property exists matters; a
    // missing property comes back with type NONE.
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom(c, name), XCB_ATOM_ANY, 0, 1), nullptr);
    const bool has = r && r->type != XCB_ATOM_NONE;
    std::free(r);
    return has;
}

void stop(QProcess& p)
{
    if (p.state() == QProcess::NotRunning) return;
    // Asks the process to end first, then kills it if it has not exited after 5 s.
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

} // namespace

bool XDesktop::installed() { return QFile::exists(kOpenbox) && QFile::exists(kTrayer) && QFile::exists(kXdotool); }

XDesktop::~XDesktop()
{
    stop(tray_);
    stop(wm_);
}

bool XDesktop::startWindowManager()
{
    wm_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    wm_.start(kOpenbox, {QStringLiteral("--sm-disable")});
    if (!wm_.waitForStarted(10000)) return false;
    xcb_connection_t* c = connection();
    // The window manager sets _NET_SUPPORTING_WM_CHECK on the root once it manages the screen.
    // Waiting for it, up to 30 s, makes tests start only after that.
    return c && waitUntil([&] { return hasProperty(c, root(c), "_NET_SUPPORTING_WM_CHECK"); }, 30000);
}

bool XDesktop::trayOwned()
{
    xcb_connection_t* c = connection();
    if (!c) return false;
    xcb_get_selection_owner_reply_t* r =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, "_NET_SYSTEM_TRAY_S0")), nullptr);
    const bool owned = r && r->owner != XCB_WINDOW_NONE;
    std::free(r);
    return owned;
}

bool XDesktop::startTray()
{
    tray_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tray_.start(kTrayer, {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                          QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                          QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                          QStringLiteral("28")});
    return tray_.waitForStarted(10000) && waitUntil(trayOwned, 30000);
}

void XDesktop::stopTray()
{
    // As a panel that crashes: no chance to hand its icons back.
    if (tray_.state() == QProcess::NotRunning) return;
    tray_.kill();
    tray_.waitForFinished(10000);
}

namespace {

// A request about the window to the window manager, as a pager or a taskbar sends it.
void askWindowManager(QWidget* window, const char* type, std::initializer_list<uint32_t> data)
{
    xcb_connection_t* c = connection();
    if (!c) return;
    xcb_client_message_event_t m = {};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = xcb_window_t(window->winId());
    m.type = atom(c, type);
    std::copy(data.begin(), data.end(), m.data.data32);
    // Sent to the root with the substructure masks, which the window manager listens on. The flush
    // sends it at once, since nothing here waits for a reply.
    xcb_send_event(c, 0, root(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&m));
    xcb_flush(c);
}

constexpr uint32_t kFromPager = 2;   // the source indication of a pager or a taskbar

} // namespace

void XDesktop::minimise(QWidget* window) { askWindowManager(window, "WM_CHANGE_STATE", {3 /* IconicState */}); }

void XDesktop::activate(QWidget* window)
{
    askWindowManager(window, "_NET_ACTIVE_WINDOW", {kFromPager, XCB_CURRENT_TIME, XCB_WINDOW_NONE});
}

void XDesktop::close(QWidget* window) { askWindowManager(window, "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, kFromPager}); }

bool XDesktop::above(QWidget* upper, QWidget* lower)
{
    xcb_connection_t* c = connection();
    if (!c) return false;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root(c), atom(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 1024), nullptr);
    int upperAt = -1, lowerAt = -1;   // bottom to top
    if (r && r->format == 32) {
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
        // The value length is in bytes, four to each 32-bit window id; at most 1024 ids are read.
        for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) {
            if (ids[i] == xcb_window_t(upper->winId())) upperAt = i;
            if (ids[i] == xcb_window_t(lower->winId())) lowerAt = i;
        }
    }
    std::free(r);
    // False unless both windows are listed and `upper` comes later in the list, that is, higher.
    return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}

XDesktop::State XDesktop::state(QWidget* window)
{
    xcb_connection_t* c = connection();
    if (!c) return State::None;
    const xcb_atom_t wmState = atom(c, "WM_STATE");
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window->winId()), wmState, wmState, 0, 2), nullptr);
    State out = State::None;
    if (r && r->type == wmState && xcb_get_property_value_length(r) >= 4) {
        // The first 32-bit word of WM_STATE holds the state; any value other than 0, 1 or 3 gives
        // None.
        switch (*static_cast<const uint32_t*>(xcb_get_property_value(r))) {
        case 0: out = State::Withdrawn; break;
        case 1: out = State::Normal; break;
        case 3: out = State::Iconic; break;
        default: break;
        }
    }
    std::free(r);
    return out;
}

bool XDesktop::reparented(QWidget* window)
{
    xcb_connection_t* c = connection();
    if (!c) return false;
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(window->winId())), nullptr);
    // True once the window manager has put the window inside a frame of its own, so its parent is
    // no longer the root.
    const bool out = r && r->parent != root(c);
    std::free(r);
    return out;
}

bool XDesktop::click(QWidget* widget) { return click(widget, QPoint(widget->width() / 2, widget->height() / 2)); }

bool XDesktop::click(QWidget* widget, QPoint point)
{
    xcb_connection_t* c = connection();
    if (!c) return false;
    const QWidget* native = widget->nativeParentWidget() ? widget->nativeParentWidget() : widget;
    // Maps the point to the nearest native window, whose X id can be translated into the root
    // coordinates that xdotool moves the pointer to.
    const QPoint in = widget->mapTo(native, point);
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(native->winId()), root(c), int16_t(in.x()), int16_t(in.y())),
        nullptr);
    if (!at) return false;
    const QStringList args = {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at->dst_x),
                              QString::number(at->dst_y), QStringLiteral("click"), QStringLiteral("1")};
    std::free(at);
    // Never taken for the second click of a double click.
    static QElapsedTimer sinceLast;
    // Each click after the first waits until the double-click interval has passed since the
    // previous click, so two clicks in a row stay two single clicks.
    if (sinceLast.isValid())
        waitUntil([] { return sinceLast.elapsed() > QGuiApplication::styleHints()->mouseDoubleClickInterval(); });
    QProcess xdotool;
    xdotool.start(kXdotool, args);
    // Success needs xdotool to end within 30 s with exit code 0.
    const bool done = xdotool.waitForFinished(30000) && xdotool.exitCode() == 0;
    sinceLast.start();
    return done;
}

bool XDesktop::viewable(QWidget* window)
{
    xcb_connection_t* c = connection();
    if (!c) return false;
    xcb_get_window_attributes_reply_t* r =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(window->winId())), nullptr);
    // Viewable means the window is mapped and every ancestor is mapped too; a window not yet
    // mapped is not viewable.
    const bool out = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(r);
    return out;
}
