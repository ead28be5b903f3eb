#pragma once
// Every modal message box, question and file dialog of the program goes
// through one Prompter. Texts are always shown as plain text: server texts
// must never be read as markup. A question counts as Yes only when Yes was
// pressed; closing the box answers something else.

#include <QString>
#include <exception>
#include <functional>

namespace arb::ui {

enum class MessageKind { Information, Warning, Error, Question };

enum Button : unsigned {
    NoButton = 0,
    Ok = 1u << 0,
    Cancel = 1u << 1,
    Yes = 1u << 2,
    No = 1u << 3,
    Abort = 1u << 4,
    Retry = 1u << 5,
    Ignore = 1u << 6,
};
using Buttons = unsigned;

// A file dialog as the forms describe it. `filter` is in the class-library
// form "description|pattern|description|pattern"; filterIndex is 1-based.
struct FileRequest {
    QString caption;
    QString filter;
    QString folder;
    QString fileName;
    QString defaultExt; // without the dot
    int filterIndex = 1;
};

struct FileAnswer {
    bool accepted = false;
    QString fileName;
    int filterIndex = 1;
};

class Prompter {
public:
    virtual ~Prompter() = default;

    // A box with an OK button.
    virtual void message(MessageKind kind, const QString& text, const QString& caption) = 0;
    // A box with the given buttons; returns the one pressed, NoButton when
    // the box was closed without pressing one.
    virtual Button ask(const QString& text, const QString& caption, Buttons buttons,
                       MessageKind kind = MessageKind::Question) = 0;
    virtual FileAnswer openFileName(const FileRequest& request) = 0;
    virtual FileAnswer saveFileName(const FileRequest& request) = 0;

    void inform(const QString& text, const QString& caption = QString()) {
        message(MessageKind::Information, text, caption);
    }
    void warn(const QString& text, const QString& caption = QString()) {
        message(MessageKind::Warning, text, caption);
    }
    void error(const QString& text, const QString& caption = QString()) {
        message(MessageKind::Error, text, caption);
    }
    // Yes/No question; true only on an explicit Yes.
    bool confirm(const QString& text, const QString& caption = QString()) {
        return ask(text, caption, Yes | No) == Yes;
    }
};

// Production prompter on QMessageBox and QFileDialog.
class DialogPrompter : public Prompter {
public:
    void message(MessageKind kind, const QString& text, const QString& caption) override;
    Button ask(const QString& text, const QString& caption, Buttons buttons,
               MessageKind kind) override;
    FileAnswer openFileName(const FileRequest& request) override;
    FileAnswer saveFileName(const FileRequest& request) override;
};

// The prompter in force: the one installed, else a process-wide DialogPrompter.
Prompter& prompter();
// Installs `p` (nullptr: back to the dialogs); returns the previous one.
Prompter* setPrompter(Prompter* p);

// Qt's filter list ("desc (pat1 pat2);;...") for a class-library filter.
QString qtNameFilters(const QString& classFilter);

// The application's error handler: shows the exception's message as an
// error box through the prompter. Qt cannot carry an exception through its
// event loop, so every handler that can raise hands its error here.
void showException(const std::exception& e);
void showCurrentException(); // call inside a catch block

// Runs `work`, handing any exception to the application's error handler.
// Returns false when it raised.
bool runGuarded(const std::function<void()>& work);

} // namespace arb::ui
