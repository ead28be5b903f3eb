/*
 * Turns the failure of a network request into the text to be shown. The status code is looked at
 * first; only when it has no fixed text is the message searched, and a message that matches
 * nothing passes through unchanged.
 */
#include "access/http_error.h"

namespace arb::access {

QString TranslateHTTPError(int code, const QString& message, HttpErrorTexts texts) {
    const bool update = texts == HttpErrorTexts::Update;
    switch (code) {
    case 400:
        return update ? QStringLiteral("Некорректный запрос") : QStringLiteral("Плохой запрос");
    case 401:
        return QStringLiteral("Не авторизован");
    case 403:
        return QStringLiteral("Запрещено");
    case 404:
        return QStringLiteral("Ресурс не найден");
    case 407:
        return QStringLiteral("Необходима авторизация прокси");
    case 408:
        return QStringLiteral("Время ожидания истекло");
    case 500:
        return QStringLiteral("Внутренняя ошибка сервера");
    case 502:
        return update ? QStringLiteral("Некорректный шлюз") : QStringLiteral("Плохой шлюз");
    case 503:
        return QStringLiteral("Сервис недоступен");
    default:
        break;
    }
    // The phrases below are in small letters because they are compared with this lowered copy; the
    // original message is what comes back when none is found.
    const QString lower = message.toLower();
    if (lower.contains(QLatin1String("a connection with the server could not be established")))
        return QStringLiteral("Невозможно установить соединение с сервером");
    if (texts == HttpErrorTexts::PathLoader &&
        lower.contains(QLatin1String("the connection with the server was reset")))
        return QStringLiteral("Соединение с сервером было сброшено");
    return message;
}

QString ErrorDisplayText(int code, const QString& message) {
    // 404 with "Ресурс не найден" gives "(404) Ресурс не найден".
    if (code > 0)
        return QStringLiteral("(") + QString::number(code) + QStringLiteral(") ") + message;
    return message;
}

} // namespace arb::access
