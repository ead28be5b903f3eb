#include "platform/ui/prompter.h"

#include "platform/ui/window_title.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace arb::ui {

namespace {

Prompter* installed = nullptr;

QMessageBox::Icon iconOf(MessageKind kind) {
    switch (kind) {
    case MessageKind::Information:
        return QMessageBox::Information;
    case MessageKind::Warning:
        return QMessageBox::Warning;
    case MessageKind::Error:
        return QMessageBox::Critical;
    case MessageKind::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

struct ButtonPair {
    Button ours;
    QMessageBox::StandardButton qt;
};

constexpr ButtonPair buttonPairs[] = {
    {Yes, QMessageBox::Yes},       {No, QMessageBox::No},       {Ok, QMessageBox::Ok},
    {Cancel, QMessageBox::Cancel}, {Abort, QMessageBox::Abort}, {Retry, QMessageBox::Retry},
    {Ignore, QMessageBox::Ignore},
};

QWidget* dialogParent() {
    return QApplication::activeWindow();
}

// The box, with the text as plain text whatever it holds.
int runBox(MessageKind kind, const QString& text, const QString& caption, Buttons buttons) {
    QMessageBox box(dialogParent());
    box.setIcon(iconOf(kind));
    box.setWindowTitle(caption);
    // An empty caption shows an empty title, not the program's name.
    if (caption.isEmpty())
        keepEmptyTitle(box);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    QMessageBox::StandardButtons qtButtons;
    for (const ButtonPair& p : buttonPairs)
        if ((buttons & p.ours) != 0)
            qtButtons |= p.qt;
    box.setStandardButtons(qtButtons);
    if ((buttons & Yes) != 0)
        box.setDefaultButton(QMessageBox::Yes);
    box.exec();
    QAbstractButton* pressed = box.clickedButton();
    if (pressed == nullptr)
        return QMessageBox::NoButton;
    return box.standardButton(pressed);
}

FileAnswer runFileDialog(const FileRequest& request, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(dialogParent(), request.caption, request.folder);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    // Our own dialog: the same on every system, and its filter texts show
    // exactly as the form wrote them.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    const QStringList filters = qtNameFilters(request.filter).split(QStringLiteral(";;"));
    if (!request.filter.isEmpty()) {
        dialog.setNameFilters(filters);
        if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
            dialog.selectNameFilter(filters.at(request.filterIndex - 1));
    }
    if (!request.defaultExt.isEmpty())
        dialog.setDefaultSuffix(request.defaultExt);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    FileAnswer answer;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return answer;
    answer.accepted = true;
    answer.fileName = dialog.selectedFiles().constFirst();
    answer.filterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (answer.filterIndex < 1)
        answer.filterIndex = 1;
    return answer;
}

} // namespace

void DialogPrompter::message(MessageKind kind, const QString& text, const QString& caption) {
    runBox(kind, text, caption, Ok);
}

Button DialogPrompter::ask(const QString& text, const QString& caption, Buttons buttons,
                           MessageKind kind) {
    const int pressed = runBox(kind, text, caption, buttons);
    for (const ButtonPair& p : buttonPairs)
        if (pressed == p.qt && (buttons & p.ours) != 0)
            return p.ours;
    return NoButton;
}

FileAnswer DialogPrompter::openFileName(const FileRequest& request) {
    return runFileDialog(request, QFileDialog::AcceptOpen);
}

FileAnswer DialogPrompter::saveFileName(const FileRequest& request) {
    return runFileDialog(request, QFileDialog::AcceptSave);
}

Prompter& prompter() {
    if (installed != nullptr)
        return *installed;
    static DialogPrompter dialogs;
    return dialogs;
}

Prompter* setPrompter(Prompter* p) {
    Prompter* previous = installed;
    installed = p;
    return previous;
}

QString qtNameFilters(const QString& classFilter) {
    const QStringList parts = classFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts.at(i + 1).trimmed();
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << parts.at(i) + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

void showException(const std::exception& e) {
    prompter().error(QString::fromUtf8(e.what()));
}

void showCurrentException() {
    try {
        throw;
    } catch (const std::exception& e) {
        showException(e);
    } catch (...) {
        prompter().error(QStringLiteral("Unknown error"));
    }
}

bool runGuarded(const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (...) {
        showCurrentException();
        return false;
    }
}

} // namespace arb::ui
