#pragma once
// The borderless wait window of the update check and the notice board:
// one centred label; it starts its request when first shown and cannot be
// closed while the request runs.

#include "access/worker.h"

#include <QDialog>

class QLabel;

namespace arb::access {

class TWaitWindow : public QDialog {
    Q_OBJECT
public:
    TWaitWindow(const QString& text, QWidget* parent);
    bool InProcess = false;

protected:
    // Starts the request (called once, when the window is first shown).
    virtual void StartRequest() = 0;
    TRequestOwner& Owner() { return *owner_; }

    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QLabel* label_;
    TRequestOwner* owner_;
    bool started_ = false;
};

// Moves a window to the centre of its screen.
void CentreOnScreen(QWidget* w);

} // namespace arb::access
