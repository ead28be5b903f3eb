/*
 * Holds a small borderless window on screen while its request runs: the first show starts the
 * request, and InProcess then blocks both closing and Escape until other code clears it.
 */
#include "access/wait_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

namespace arb::access {

void CentreOnScreen(QWidget* w) {
    if (QScreen* s = w->screen())
        w->move(s->geometry().center() - w->rect().center());
}

TWaitWindow::TWaitWindow(const QString& text, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), owner_(new TRequestOwner(this)) {
    setFixedSize(413, 98);
    label_ = new QLabel(text, this);
    label_->setAlignment(Qt::AlignCenter);
    label_->setGeometry(0, 0, 413, 98);
    CentreOnScreen(this);
}

void TWaitWindow::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (started_)
        return;
    started_ = true;
    InProcess = true;
    StartRequest();
}

void TWaitWindow::closeEvent(QCloseEvent* e) {
    if (InProcess) // the window ends only when the worker reports
        e->ignore();
    else
        QDialog::closeEvent(e);
}

void TWaitWindow::keyPressEvent(QKeyEvent* e) {
    // QDialog turns Escape into reject(), which hides the window without calling closeEvent, so
    // the check there would not hold it.
    if (e->key() == Qt::Key_Escape && InProcess)
        return;
    QDialog::keyPressEvent(e);
}

} // namespace arb::access
