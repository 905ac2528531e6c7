#include "app/desktop_state.h"

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

xcb_connection_t* xConnection(QWidget* window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 && window->isWindow() ? x11->connection() : nullptr;
}

// Sets the state the window manager maps the window in (ICCCM WM_HINTS),
// keeping the hint's other fields.
void setInitialState(QWidget* window, bool iconic)
{
    xcb_connection_t* c = xConnection(window);
    if (!c) return;
    const auto id = xcb_window_t(window->winId());
    // flags, input, initial_state, icon_pixmap, icon_window, icon_x, icon_y, icon_mask, window_group
    std::array<uint32_t, 9> hints{};
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, uint32_t(hints.size())), nullptr);
    if (r && r->format == 32)
        std::memcpy(hints.data(), xcb_get_property_value(r),
                    std::min<std::size_t>(std::size_t(xcb_get_property_value_length(r)), sizeof hints));
    std::free(r);
    constexpr uint32_t kStateHint = 1u << 1;
    constexpr uint32_t kNormalState = 1, kIconicState = 3;
    hints[0] |= kStateHint;
    hints[2] = iconic ? kIconicState : kNormalState;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        uint32_t(hints.size()), hints.data());
    xcb_flush(c);
}

} // namespace

void showMinimisedOnDesktop(QWidget* window)
{
    // A window on the screen is minimised by Qt's own request to the window manager.
    if (window->isHidden()) setInitialState(window, true);
    window->showMinimized();
}

void showNormalOnDesktop(QWidget* window)
{
    if (window->isHidden()) setInitialState(window, false);
    window->showNormal();
}

void renewOwner(QWidget* dialog)
{
    xcb_connection_t* c = xConnection(dialog);
    if (!c) return;
    const auto id = xcb_window_t(dialog->winId());
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (r && r->format == 32 && xcb_get_property_value_length(r) == 4) {
        // The same value again: the window manager reads the property anew.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                            xcb_get_property_value(r));
        xcb_flush(c);
    }
    std::free(r);
}
