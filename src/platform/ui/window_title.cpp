#include "platform/ui/window_title.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QWidget>

#if defined(ARB_HAVE_XCB)
#include <xcb/xcb.h>
#endif

namespace arb::ui {

namespace {

#if defined(ARB_HAVE_XCB)
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}
#endif

void clearX11Title([[maybe_unused]] QWidget& w) {
#if defined(ARB_HAVE_XCB)
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !w.windowTitle().isEmpty())
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !w.internalWinId())
        return;
    xcb_connection_t* c = x11->connection();
    const auto window = xcb_window_t(w.internalWinId());
    const xcb_atom_t netWmName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    if (netWmName != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, netWmName, utf8, 8, 0, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(c);
#endif
}

// Clears the title again whenever Qt may have written it.
class EmptyTitleKeeper : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
        case QEvent::WinIdChange:
        case QEvent::Show:
        case QEvent::WindowTitleChange:
            if (auto* w = qobject_cast<QWidget*>(watched))
                clearX11Title(*w);
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

void keepEmptyTitle(QWidget& widget) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    widget.installEventFilter(new EmptyTitleKeeper(&widget));
    if (widget.internalWinId())
        clearX11Title(widget);
}

} // namespace arb::ui
