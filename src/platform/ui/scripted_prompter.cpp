#include "platform/ui/scripted_prompter.h"

namespace arb::ui {

void ScriptedPrompter::message(MessageKind kind, const QString& text, const QString& caption) {
    Prompt p;
    p.type = Prompt::Type::Message;
    p.kind = kind;
    p.text = text;
    p.caption = caption;
    p.buttons = Ok;
    prompts << p;
}

Button ScriptedPrompter::ask(const QString& text, const QString& caption, Buttons buttons,
                             MessageKind kind) {
    Prompt p;
    p.type = Prompt::Type::Question;
    p.kind = kind;
    p.text = text;
    p.caption = caption;
    p.buttons = buttons;
    prompts << p;
    if (answers.isEmpty())
        return NoButton;
    const Button answer = answers.dequeue();
    return (buttons & answer) != 0 ? answer : NoButton;
}

FileAnswer ScriptedPrompter::openFileName(const FileRequest& request) {
    Prompt p;
    p.type = Prompt::Type::OpenFile;
    p.text = request.caption;
    p.caption = request.caption;
    p.file = request;
    prompts << p;
    return fileAnswers.isEmpty() ? FileAnswer{} : fileAnswers.dequeue();
}

FileAnswer ScriptedPrompter::saveFileName(const FileRequest& request) {
    Prompt p;
    p.type = Prompt::Type::SaveFile;
    p.text = request.caption;
    p.caption = request.caption;
    p.file = request;
    prompts << p;
    return fileAnswers.isEmpty() ? FileAnswer{} : fileAnswers.dequeue();
}

} // namespace arb::ui
