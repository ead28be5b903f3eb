// The notice board on the fake exchange: the notices as shown, refusals and
// HTTP failures in a box, blank notices showing nothing, missing settings.
#include "access/message_board.h"
#include "peers/access_services.h"
#include "peers/exchange_sim.h"
#include "platform/ui/scripted_prompter.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

using namespace arb::access;
using namespace arb::sim;

namespace {

// Records and closes every notice window that opens while it lives.
struct NoticeWindowWatcher {
    QStringList captions, texts;
    QTimer timer;
    NoticeWindowWatcher() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* board = qobject_cast<TfmMessageBoard*>(w); board && board->isVisible()) {
                    captions.append(board->windowTitle());
                    // ARB_SHOT_DIR=folder keeps a picture of the window for looking at.
                    if (const QString dir = qEnvironmentVariable("ARB_SHOT_DIR"); !dir.isEmpty())
                        board->grab().save(dir + QStringLiteral("/issue-29-notices.png"));
                    texts.append(board->memNotices->toPlainText());
                    board->reject();
                }
        });
        timer.start(10);
    }
};

class MessageBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start());
        board.Caption = QStringLiteral("Доска объявлений ");
        board.SoftwareID = QStringLiteral("{ID}");
        board.URL = sim.baseUrl();
    }
    void TearDown() override {
        EXPECT_TRUE(sim.rejections().isEmpty()) << sim.rejections().join(u'\n').toStdString();
    }
    ExchangeSim sim;
    AccessServices services{sim};
    TMessageBoard board;
    arb::ui::ScriptedPrompter prompts;
    arb::ui::ScopedPrompter scope{prompts};
    NoticeWindowWatcher watcher;
};

TEST_F(MessageBoardTest, NoticesAreShownWithAnEmptyLineAfterEachLine) {
    services.notices.answer(
        QStringLiteral("GetNotices"),
        {true, {{"Response", QStringLiteral("Первая строка\nВторая ✓\r\nТретья")}}});
    EXPECT_FALSE(board.Execute());
    ASSERT_EQ(watcher.texts.size(), 1);
    EXPECT_EQ(watcher.captions[0], QStringLiteral("Доска объявлений "));
    EXPECT_EQ(watcher.texts[0], QStringLiteral("Первая строка\n\nВторая ?\n\n\nТретья"));
    EXPECT_TRUE(prompts.prompts.isEmpty());
    EXPECT_EQ(
        services.notices.lastCall(QStringLiteral("GetNotices"))->text(QStringLiteral("Request")),
        QStringLiteral("{ID}"));
    EXPECT_EQ(board.ErrorMessage, QString());
    EXPECT_EQ(NoticesText(QStringLiteral("a\nb\r\nc")), QStringLiteral("a\r\n\r\nb\r\r\n\r\nc"));
}

TEST_F(MessageBoardTest, FailuresGoToABoxAndNoNoticesFollow) {
    ServiceAnswer busy;
    busy.status = 503;
    const struct {
        ServiceAnswer answer;
        const char* text;
    } cases[] = {
        {{false, {{"Response", QStringLiteral("Нет доступа")}}}, "Нет доступа"},
        {busy, "(503) Сервис недоступен"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        prompts.prompts.clear();
        services.notices.answer(QStringLiteral("GetNotices"), c.answer);
        EXPECT_FALSE(board.Execute());
        ASSERT_EQ(prompts.prompts.size(), 1);
        EXPECT_EQ(prompts.prompts[0].text, QString::fromUtf8(c.text));
        EXPECT_EQ(prompts.prompts[0].caption, QString());
        EXPECT_EQ(board.ErrorMessage, QString());
    }
    EXPECT_TRUE(watcher.texts.isEmpty());
}

TEST_F(MessageBoardTest, BlankNoticesShowNothingAndMissingSettingsOnlySetTheMessage) {
    services.notices.answer(QStringLiteral("GetNotices"),
                            {true, {{"Response", QStringLiteral(" \r\n ")}}});
    EXPECT_FALSE(board.Execute());
    EXPECT_TRUE(watcher.texts.isEmpty());
    EXPECT_TRUE(prompts.prompts.isEmpty());

    const int calls = int(services.notices.calls().size());
    TMessageBoard noUrl = board;
    noUrl.URL.clear();
    EXPECT_FALSE(noUrl.Execute());
    EXPECT_EQ(noUrl.ErrorMessage, QStringLiteral("Не задан путь подключения"));
    TMessageBoard noId = board;
    noId.SoftwareID.clear();
    EXPECT_FALSE(noId.Execute());
    EXPECT_EQ(noId.ErrorMessage, QStringLiteral("Не задан идентификатор приложения"));
    EXPECT_EQ(services.notices.calls().size(), calls);
    EXPECT_TRUE(prompts.prompts.isEmpty());
}

} // namespace
