#pragma once
// Prompter for tests: records every box and dialog with its exact text and
// caption, and answers from queues. With an empty queue a question answers
// NoButton (never Yes) and a file dialog is cancelled.

#include "platform/ui/prompter.h"

#include <QList>
#include <QQueue>

namespace arb::ui {

struct Prompt {
    enum class Type { Message, Question, OpenFile, SaveFile };
    Type type = Type::Message;
    MessageKind kind = MessageKind::Information;
    QString text;
    QString caption;
    Buttons buttons = NoButton;
    FileRequest file;
};

class ScriptedPrompter : public Prompter {
public:
    void message(MessageKind kind, const QString& text, const QString& caption) override;
    Button ask(const QString& text, const QString& caption, Buttons buttons,
               MessageKind kind) override;
    FileAnswer openFileName(const FileRequest& request) override;
    FileAnswer saveFileName(const FileRequest& request) override;

    QList<Prompt> prompts;
    QQueue<Button> answers;
    QQueue<FileAnswer> fileAnswers;
};

// Installs a prompter for the lifetime of the object.
class ScopedPrompter {
public:
    explicit ScopedPrompter(Prompter& p) : previous_(setPrompter(&p)) {}
    ~ScopedPrompter() { setPrompter(previous_); }
    ScopedPrompter(const ScopedPrompter&) = delete;
    ScopedPrompter& operator=(const ScopedPrompter&) = delete;

private:
    Prompter* previous_;
};

} // namespace arb::ui
