#include "platform/ui/prompter.h"
#include "platform/ui/scripted_prompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace arb::ui;

namespace {

// Runs `inspect` on the message box once it is up.
void whenBoxShows(std::function<void(QMessageBox&)> inspect) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, inspect] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            inspect(*box);
        }
    });
    timer->start();
}

const QString markup = QStringLiteral("<b>Ошибка</b>  сервера: <a href='x'>ссылка</a>");

} // namespace

TEST(DialogPrompter, ShowsTextAsPlainTextWithTheExactCaption) {
    DialogPrompter dialogs;
    QString seenText, seenTitle;
    Qt::TextFormat seenFormat = Qt::RichText;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    int buttons = 0;
    whenBoxShows([&](QMessageBox& box) {
        seenText = box.text();
        seenTitle = box.windowTitle();
        seenFormat = box.textFormat();
        seenIcon = box.icon();
        buttons = int(box.buttons().size());
        box.button(QMessageBox::Ok)->click();
    });
    dialogs.warn(markup, QStringLiteral("Ошибка данных грузоотправителей"));
    EXPECT_EQ(seenText, markup);
    EXPECT_EQ(seenTitle, QStringLiteral("Ошибка данных грузоотправителей"));
    EXPECT_EQ(seenFormat, Qt::PlainText);
    EXPECT_EQ(seenIcon, QMessageBox::Warning);
    EXPECT_EQ(buttons, 1);
}

TEST(DialogPrompter, YesOnlyOnAnExplicitYes) {
    DialogPrompter dialogs;
    struct Case {
        const char* what;
        std::function<void(QMessageBox&)> act;
        Button expected;
    };
    const Case cases[] = {
        {"yes", [](QMessageBox& b) { b.button(QMessageBox::Yes)->click(); }, Yes},
        {"no", [](QMessageBox& b) { b.button(QMessageBox::No)->click(); }, No},
        {"closed", [](QMessageBox& b) { b.reject(); }, NoButton},
    };
    for (const Case& c : cases) {
        QString title;
        Qt::TextFormat format = Qt::RichText;
        whenBoxShows([&](QMessageBox& box) {
            title = box.windowTitle();
            format = box.textFormat();
            c.act(box);
        });
        const Button answer = dialogs.ask(markup, QStringLiteral("Подтверждение удаления лота"),
                                          Yes | No, MessageKind::Question);
        EXPECT_EQ(answer, c.expected) << c.what;
        EXPECT_EQ(title, QStringLiteral("Подтверждение удаления лота")) << c.what;
        EXPECT_EQ(format, Qt::PlainText) << c.what;
    }
}

TEST(ScriptedPrompter, RecordsEveryPromptAndAnswersFromTheQueue) {
    ScriptedPrompter scripted;
    ScopedPrompter installed(scripted);
    scripted.answers << Yes << Ok; // Ok is not offered by a Yes/No question
    FileAnswer file;
    file.accepted = true;
    file.fileName = QStringLiteral("/tmp/bids.cds");
    scripted.fileAnswers << file;

    prompter().inform(QStringLiteral("Заявка принята для рассмотрения."));
    EXPECT_TRUE(prompter().confirm(QStringLiteral("Отправить?"), QStringLiteral("Подтверждение")));
    EXPECT_FALSE(prompter().confirm(QStringLiteral("Ещё раз?")));
    EXPECT_FALSE(prompter().confirm(QStringLiteral("Пустая очередь")));
    FileRequest request;
    request.filter = QStringLiteral("*.cds|*.cds");
    const FileAnswer got = prompter().openFileName(request);
    EXPECT_TRUE(got.accepted);
    EXPECT_EQ(got.fileName, QStringLiteral("/tmp/bids.cds"));
    EXPECT_FALSE(prompter().saveFileName(request).accepted);

    ASSERT_EQ(scripted.prompts.size(), 6);
    EXPECT_EQ(scripted.prompts[0].text, QStringLiteral("Заявка принята для рассмотрения."));
    EXPECT_EQ(scripted.prompts[0].caption, QString());
    EXPECT_EQ(scripted.prompts[1].caption, QStringLiteral("Подтверждение"));
    EXPECT_EQ(scripted.prompts[1].buttons, Buttons(Yes | No));
    EXPECT_EQ(scripted.prompts[4].type, Prompt::Type::OpenFile);
    EXPECT_EQ(scripted.prompts[4].file.filter, QStringLiteral("*.cds|*.cds"));
    EXPECT_EQ(scripted.prompts[5].type, Prompt::Type::SaveFile);
}

TEST(QtNameFilters, TurnsClassLibraryFiltersIntoQtOnes) {
    EXPECT_EQ(qtNameFilters(QStringLiteral("*.cds |*.cds|*.dbf|*.dbf|Все файлы|*.*")),
              QStringLiteral("*.cds  (*.cds);;*.dbf (*.dbf);;Все файлы (*.*)"));
    EXPECT_EQ(qtNameFilters(QStringLiteral("Файлы Microsoft Excel|*.xls")),
              QStringLiteral("Файлы Microsoft Excel (*.xls)"));
    EXPECT_EQ(qtNameFilters(QStringLiteral("Таблицы|*.cds;*.dbf")),
              QStringLiteral("Таблицы (*.cds *.dbf)"));
    EXPECT_EQ(qtNameFilters(QString()), QString());
}
