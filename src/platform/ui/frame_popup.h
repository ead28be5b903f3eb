#pragma once
// A drop-down window that hosts a frame the caller supplies (the payment
// terms, the delivery period): the frame is lent to the window while it is
// open and handed back, hidden and without parent, when it closes. The
// window opens below a widget, as wide as asked, and a frame may ask for
// another height while it is open (the window keeps its left, top and
// width). Escape or a click outside closes it.

#include <QFrame>
#include <QPointer>

namespace arb::ui {

class FramePopup : public QFrame {
    Q_OBJECT
public:
    explicit FramePopup(QWidget* parent = nullptr);
    ~FramePopup() override;

    // Shows `frame` below `anchor` (global position of its bottom left),
    // `width` wide and `height` high (0: the frame's size hint).
    void open(QWidget* frame, QWidget* anchor, int width, int height);
    // Gives the frame back and hides the window; emits closed() once.
    void closePopup();

    QWidget* frame() const { return frame_; }
    bool isOpen() const { return frame_ != nullptr; }
    // The window asks for a new height; left, top and width stay.
    void requestHeight(int height);

    // The open popup that hosts `frame`, or nullptr (a frame asks it for a
    // new height).
    static FramePopup* hostOf(const QWidget* frame);

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QWidget> frame_;
};

} // namespace arb::ui
