/*
 * Hosts one borrowed frame at a time. open puts the frame into the layout, which makes this window
 * its parent, and closePopup undoes that and emits closed; Escape, hiding the window and opening
 * with another frame lead there too. A non-null frame_ means open.
 */
#include "platform/ui/frame_popup.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace arb::ui {

FramePopup::FramePopup(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
}

FramePopup::~FramePopup() {
    // The frame is the caller's: it must outlive this window.
    if (frame_ != nullptr) {
        frame_->hide();
        frame_->setParent(nullptr);
    }
}

void FramePopup::open(QWidget* frame, QWidget* anchor, int width, int height) {
    if (frame == nullptr)
        return;
    if (frame_ != nullptr && frame_ != frame)
        closePopup();
    frame_ = frame;
    if (layout()->indexOf(frame) < 0)
        layout()->addWidget(frame);
    // Needed before sizeHint(), since a layout leaves out an explicitly hidden widget, and
    // closePopup hides the frame.
    frame->show();
    const QSize hint = sizeHint();
    const int w = width > 0 ? width : hint.width();
    const int h = height > 0 ? height : hint.height();
    QPoint at = anchor != nullptr ? anchor->mapToGlobal(QPoint(0, anchor->height())) : pos();
    if (const QScreen* screen =
            anchor != nullptr ? anchor->screen() : QGuiApplication::primaryScreen()) {
        const QRect free = screen->availableGeometry();
        // With the anchor's top at 1000, its height 20, h 200 and the screen's bottom at 1079,
        // 1020 + 200 does not fit, so y becomes 800.
        if (at.y() + h > free.bottom() && anchor != nullptr)
            at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - h); // above the anchor
        // qMax keeps the upper bound from falling below the left edge when the window is wider
        // than the screen.
        at.setX(qBound(free.left(), at.x(), qMax(free.left(), free.right() - w)));
    }
    setGeometry(QRect(at, QSize(w, h)));
    show();
    frame->setFocus();
}

void FramePopup::requestHeight(int height) {
    if (height <= 0)
        return;
    setGeometry(QRect(geometry().topLeft(), QSize(width(), height)));
}

void FramePopup::closePopup() {
    if (frame_ == nullptr)
        return;
    QWidget* frame = frame_;
    // Cleared before hide(), whose hideEvent calls this method again; that inner call returns at
    // the null check, so closed() goes out once.
    frame_ = nullptr;
    layout()->removeWidget(frame);
    frame->hide();
    frame->setParent(nullptr);
    hide();
    emit closed();
}

FramePopup* FramePopup::hostOf(const QWidget* frame) {
    if (frame == nullptr)
        return nullptr;
    auto* popup = qobject_cast<FramePopup*>(frame->parentWidget());
    return popup != nullptr && popup->frame() == frame ? popup : nullptr;
}

void FramePopup::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    closePopup(); // a click outside hides a popup window
}

void FramePopup::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        closePopup();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace arb::ui
