#pragma once
// An empty window title that stays empty. Qt's X11 backend writes the
// program's name into the title the window manager shows when a window's
// title is empty; message boxes with an empty caption must show an empty
// title bar, so that name is taken out again.

class QWidget;

namespace arb::ui {

// Keeps the title `widget` shows empty while its windowTitle() is empty, on
// every platform (a no-op where the platform leaves an empty title alone).
void keepEmptyTitle(QWidget& widget);

} // namespace arb::ui
