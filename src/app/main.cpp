// Arbolant: the exchange client.
//
// ARB_EXIT_AFTER_SHOW=1 (set only by the start-up benchmark) ends the
// program as soon as the main window has painted for the first time.

#include "app/app_context.h"
#include "core/main/main_form.h"
#include "platform/ui/prompter.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <memory>

namespace {

// Last line of defence: an exception that escaped an event handler is shown
// through the application's error handler instead of ending the process.
class Application : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            arb::ui::showCurrentException();
            return false;
        }
    }
};

class ExitAfterFirstPaint : public QObject {
public:
    explicit ExitAfterFirstPaint(QWidget* window) : window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!done_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_) {
            done_ = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    QWidget* window_;
    bool done_ = false;
};

} // namespace

int main(int argc, char** argv) {
    // The loader service's interface needs no registration here: its
    // namespace and actions are constants of its client.
    arb::app::AppContext::initProcessSettings(); // decimal separator ","
    Application app(argc, argv);
    app.setApplicationName(QStringLiteral("Arbolant"));
    app.setApplicationVersion(QStringLiteral("1.83"));
    arb::app::AppContext context;
    context.create();

    std::unique_ptr<ExitAfterFirstPaint> exitAfterShow;
    if (qEnvironmentVariableIntValue("ARB_EXIT_AFTER_SHOW") == 1) {
        exitAfterShow = std::make_unique<ExitAfterFirstPaint>(context.main_Form());
        app.installEventFilter(exitAfterShow.get());
    }

    // Without a window manager a maximised window would keep its minimum
    // size, so its normal size is the whole screen too.
    arb::core::Tmain_Form* mainForm = context.main_Form();
    if (QScreen* screen = mainForm->screen())
        mainForm->setGeometry(screen->availableGeometry());
    // Closing the main window ends the program even while a process-wide
    // dialog is still open.
    QObject::connect(mainForm, &arb::core::Tmain_Form::closed, &app, &QCoreApplication::quit);
    mainForm->showMaximized();
    return app.exec();
}
