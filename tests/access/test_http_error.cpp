// Error texts of the network components: the status table per worker kind,
// the phrase rules, and the "(code) " display rule.
#include "access/http_error.h"

#include <gtest/gtest.h>

using namespace arb::access;

namespace {

// One row of expected texts. PathLoader and LoginNotices share the common column and Update has
// its own; the two columns part only at 400 and 502, so a mix-up of the tables shows at just those
// two codes.
struct StatusCase {
    int code;
    const char* common; // path loader, login, notices
    const char* update;
};

const StatusCase kStatuses[] = {
    {400, "Плохой запрос", "Некорректный запрос"},
    {401, "Не авторизован", "Не авторизован"},
    {403, "Запрещено", "Запрещено"},
    {404, "Ресурс не найден", "Ресурс не найден"},
    {407, "Необходима авторизация прокси", "Необходима авторизация прокси"},
    {408, "Время ожидания истекло", "Время ожидания истекло"},
    {500, "Внутренняя ошибка сервера", "Внутренняя ошибка сервера"},
    {502, "Плохой шлюз", "Некорректный шлюз"},
    {503, "Сервис недоступен", "Сервис недоступен"},
};

TEST(TranslateHTTPError, StatusTextsPerWorkerKind) {
    for (const StatusCase& c : kStatuses) {
        // Adds the status code to a failure report, since the three expectations below read the
        // same for every row.
        SCOPED_TRACE(c.code);
        // The message plays no part for a known status, even one naming a phrase.
        const QString msg = QStringLiteral("A connection with the server could not be established");
        EXPECT_EQ(TranslateHTTPError(c.code, msg, HttpErrorTexts::PathLoader),
                  QString::fromUtf8(c.common));
        EXPECT_EQ(TranslateHTTPError(c.code, msg, HttpErrorTexts::LoginNotices),
                  QString::fromUtf8(c.common));
        EXPECT_EQ(TranslateHTTPError(c.code, msg, HttpErrorTexts::Update),
                  QString::fromUtf8(c.update));
    }
}

TEST(TranslateHTTPError, PhrasesInAnyCase) {
    const QString noConnect = QStringLiteral("Невозможно установить соединение с сервером");
    const QString reset = QStringLiteral("Соединение с сервером было сброшено");
    // A message with its expected text for each of the three kinds. The no-connection phrase is
    // translated for all of them, the reset phrase only for PathLoader; a message without a
    // translation comes back unchanged, URL tail included. In the first row the result is the bare
    // Russian sentence, so whatever follows the phrase is dropped.
    const struct {
        int code;
        QString message;
        QString pathLoader, loginNotices, update;
    } cases[] = {
        {12029,
         QStringLiteral(
             "A connection with the server could not be established - URL:http://h/soap/X"),
         noConnect, noConnect, noConnect},
        {12029, QStringLiteral("a CONNECTION with the Server COULD not be established"), noConnect,
         noConnect, noConnect},
        {12031, QStringLiteral("The connection with the server was reset - URL:http://h"), reset,
         QStringLiteral("The connection with the server was reset - URL:http://h"),
         QStringLiteral("The connection with the server was reset - URL:http://h")},
        {12031, QStringLiteral("THE CONNECTION WITH THE SERVER WAS RESET"), reset,
         QStringLiteral("THE CONNECTION WITH THE SERVER WAS RESET"),
         QStringLiteral("THE CONNECTION WITH THE SERVER WAS RESET")},
        // Both phrases: the first rule wins.
        {0,
         QStringLiteral("the connection with the server was reset; a connection with the server "
                        "could not be established"),
         noConnect, noConnect, noConnect},
        {12002, QStringLiteral("The operation timed out - URL:x"),
         QStringLiteral("The operation timed out - URL:x"),
         QStringLiteral("The operation timed out - URL:x"),
         QStringLiteral("The operation timed out - URL:x")},
        {405, QStringLiteral("Method Not Allowed (405)"),
         QStringLiteral("Method Not Allowed (405)"), QStringLiteral("Method Not Allowed (405)"),
         QStringLiteral("Method Not Allowed (405)")},
    };
    // None of these codes has a row in kStatuses, 405 included, so the message alone decides:
    // 12031 with the reset phrase gives the Russian text for PathLoader and the English original
    // for Update.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(TranslateHTTPError(c.code, c.message, HttpErrorTexts::PathLoader), c.pathLoader);
        EXPECT_EQ(TranslateHTTPError(c.code, c.message, HttpErrorTexts::LoginNotices),
                  c.loginNotices);
        EXPECT_EQ(TranslateHTTPError(c.code, c.message, HttpErrorTexts::Update), c.update);
    }
}

// A code of zero or below adds nothing, so -1 and 0 show the bare text, while 404 puts "(404) " in
// front of it.
TEST(ErrorDisplayText, NumberOnlyAboveZero) {
    EXPECT_EQ(ErrorDisplayText(-1, QStringLiteral("Отказано")), QStringLiteral("Отказано"));
    EXPECT_EQ(ErrorDisplayText(0, QStringLiteral("Fault text")), QStringLiteral("Fault text"));
    EXPECT_EQ(ErrorDisplayText(404, QStringLiteral("Ресурс не найден")),
              QStringLiteral("(404) Ресурс не найден"));
    // An empty text does not suppress the number: the prefix stays, together with its trailing
    // space.
    EXPECT_EQ(ErrorDisplayText(12029, QString()), QStringLiteral("(12029) "));
}

} // namespace
