/*
 * Signs a text through the ID-card service and turns the answer into a signature or an exception.
 * SignStringByIdCard builds a TIDCardOperation, whose SignStringIdCard posts the data through a
 * TIdCardPostRequestManager and parses the JSON that comes back. The result code is judged first,
 * and the signature is looked for only after a success. Other codes are translated by the table of
 * texts, while transport errors pass through to the caller unchanged. Between signatures an
 * operation keeps just the address and the time-outs.
 */
#include "access/idcard.h"

#include "platform/soap/http_transport.h"
#include "platform/text/text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>
#include <QVariant>

namespace arb::access {

namespace {

// The service's result codes and their texts, shown to the trader as they
// stand (82 rows, 96 codes).
const std::vector<IdCardCodeRow> kCodeRows = {
    {-1, -1, u"Неверный PIN 2"},
    {1, 1, u"Нет карты"},
    {100, 100, u"Не удалось инициализировать TLS-соединение"},
    {201, 201, u"Ошибка получения структуры EVP_MD"},
    {202, 202, u"Ошибка инициализации ctx контекста дайджеста"},
    {203, 203, u"Ошибка хеширования cnt байтов данных в d в контекст дайджеста ctx"},
    {204, 204, u"Ошибка получения значения дайджеста из ctx и помещения его в md"},
    {205, 205,
     u"Ошибка установки ctx контекста проверки для использования дайджеста с именем «mdname» и "
     u"открытым ключом «pkey»"},
    {206, 206, u"Ошибка хеширования cnt байт данных в d в контекст проверки ctx"},
    {207, 207, u"Не удалось собрать сведения о СОК"},
    {208, 208, u"Не удалось собрать сведения о cms-структуре"},
    {209, 209, u"Не удалось создать структуру X509_STORE"},
    {210, 210, u"Не удалось добавить СОК в структуру X509_STORE"},
    {211, 211, u"Не удалось добавить CRL в структуру X509_STORE"},
    {212, 213,
     u"Не удалось установить значение по умолчанию для соответствующих значений, используемых при "
     u"проверке цепочки СОК"},
    {214, 214,
     u"Не удалось вернуть указатель на указатель ASN1_OCTET_STRING, содержащий встроенный контент"},
    {215, 215, u"Не удалось проверить cms-структуру"},
    {216, 216, u"Не удалось проверить СОК"},
    {217, 217,
     u"Не удалось вернуть все структуры CMS_SignerInfo, связанные со структурой signedData CMS"},
    {218, 218, u"Не удалось получить структуру CMS_SignerInfo"},
    {219, 219,
     u"Не удалось извлечь ЭЦП, связанную с si, в указателе на структуру ASN1_OCTET_STRING"},
    {801, 801, u"Не получена команда на инициализацию"},
    {802, 802, u"Пароль заблокирован навсегда"},
    {803, 803, u"Не удалось отправить защищенную команду на терминал"},
    {804, 804, u"Отменен ввод пароля"},
    {805, 805, u"Пароль заблокирован"},
    {806, 806, u"Отменен выбор СОК"},
    {807, 807, u"Ошибка получения длины закодированной структуры szOID_RSA_signingTime"},
    {808, 808, u"Ошибка получения закодированной структуры szOID_RSA_signingTime"},
    {809, 809, u"Ошибка получения OID алгоритма хэширования"},
    {900, 900, u"Не совпали данные ЭЦП и Scope_ПС"},
    {901, 901, u"Нет базовой ЭЦП в cms-структуре"},
    {902, 902, u"Не удалось проверить ЭЦП"},
    {903, 903, u"ЭЦП вычислена позже, чем 300 с"},
    {904, 904, u"Нет подписанных данных"},
    {905, 905, u"Формат ЭЦП некорректен"},
    {906, 906, u"Не удалось проверить ЭЦП"},
    {907, 907, u"Не удалось проверить базовую ЭЦП"},
    {908, 909, u"Не удалось прочитать данные с идентификационной карты (КТА)"},
    {910, 910, u"Не удалось инициализировать протокол Bauth"},
    {911, 911, u"Не удалось проверить СОК терминала"},
    {912, 912, u"Не удалось отправить первое сообщение протокола Bauth"},
    {913, 913, u"Не удалось отправить третье сообщение протокола Bauth"},
    {914, 914, u"Ошибка одного из шагов терминала"},
    {915, 915, u"Не удалось отправить защищенную команду на идентификационную карту (КТА)"},
    {916, 916, u"Не удалось инициализировать engine"},
    {917, 917, u"Не удалось прочитать данные с идентификационной карты (КТА)"},
    {918, 918, u"Отменено подтверждение списка запрашиваемых разрешений"},
    {919, 926, u"Не удалось загрузить CRL"},
    {927, 927, u"Отменено подтверждение отсутствия роли в СОК"},
    {928, 929, u"Не удалось загрузить открытый ключ"},
    {930, 930, u"Не удалось создать"},
    {931, 931, u"Некорректный пароль"},
    {932, 932, u"Не удалось загрузить ключи с usb-токена"},
    {933, 933, u"Не удалось получить сертификат из cms-структуры"},
    {934, 934, u"Не удалось выработать ЭЦП"},
    {935, 935, u"Не удалось загрузить СОК"},
    {936, 936, u"Не удалось подписать хэш-значение"},
    {937, 937, u"Не удалось инициализировать engine"},
    {938, 938, u"Не удалось прочитать СОК терминала eSign с идентификационной карты (КТА)"},
    {939, 939, u"Не удалось собрать сведения о cms-структуре"},
    {940, 943, u"Не удалось найти роль в СОК"},
    {944, 944, u"Не удалось получить СОК при шифровании"},
    {945, 945, u"Не удалось расшифровать данные"},
    {946, 947, u"Не удалось расшифровать данные через криптопровайдер"},
    {948, 948, u"Не удалось расшифровать данные через КТА"},
    {949, 949, u"Не удалось получить СОК с идентификационной карты (КТА)"},
    {950, 950, u"Не удалось законвертировать данные"},
    {951, 951, u"Не удалось получить список подключенных универсальных считывателей КТА СУ-1"},
    {952, 952, u"Не удалось найти подключенный универсальный считыватель КТА СУ-1"},
    {953, 953, u"Идентификационная карта (КТА) не подключена"},
    {954, 954, u"Универсальный считыватель КТА СУ-1"},
    {955, 955, u"Ошибка проверки открытого ключа"},
    {956, 956, u"Не удалось установить тип профиля сообщения, используемый в ЭЦП"},
    {957, 957, u"Не удалось подписать открытый ключ"},
    {958, 958, u"Не удалось получить CTX"},
    {959, 959, u"Не удалось инициализировать CTX контекста алгоритма открытого ключа для ЭЦП"},
    {960, 960, u"Не удалось получить MD"},
    {961, 961, u"Не удалось установить контекст"},
    {962, 962, u"Не удалось подписать данные CTX и поместить ЭЦП в sig"},
    {963, 963, u"Не удалось хэшировать байт данных в контекст ЭЦП"},
    {25538, 25538, u"Неверный PIN 1"},
};

// Raised in two cases: the answer is not a JSON object, or it reports success without a "sig"
// member.
const QString kNoSignature = QStringLiteral("Не удалось получить выработанную подпись");

// A member's value as text: strings as they are, numbers in decimal, null
// as `nullText`.
QString valueText(const QJsonValue& v, const QString& nullText) {
    // The result for "error" goes on to text::textToInt, so a number 36864 and a string "36864"
    // come out as the same code.
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double:
        return v.toVariant().toString();
    case QJsonValue::Bool:
        // Gives a word, not 1 or 0, so a Boolean "error" does not read as a result code.
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return nullText;
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }
    return nullText;
}

} // namespace

// The reference is to the one constant table and stays good for the life of the program.
const std::vector<IdCardCodeRow>& IdCardCodeTable() {
    return kCodeRows;
}

QString IdCardErrorText(int code) {
    // Both ends of a row count, so 213 finds the row 212 to 213. Codes in a gap, such as 220,
    // match no row and get the unknown-error text; so does kIdCardNoCode, whose text ends in -99.
    for (const IdCardCodeRow& r : kCodeRows)
        if (code >= r.first && code <= r.last)
            return QString::fromUtf16(r.text);
    return QStringLiteral("Неизвестная ошибка, код ") + QString::number(code);
}

// runtime_error holds bytes: toStdString writes UTF-8 and message() reads UTF-8 back, so Russian
// text survives the trip.
EIdCardError::EIdCardError(const QString& message) : std::runtime_error(message.toStdString()) {}

// The transport is set up once here, and each request of this manager goes through it.
TIdCardPostRequestManager::TIdCardPostRequestManager(const QString& idCardReaderUrl,
                                                     IdCardTimeouts timeouts)
    : fIdCardReaderUrl(idCardReaderUrl) {
    soap::TransportSettings s;
    s.url = QUrl(idCardReaderUrl);
    s.direct = true; // the service is on this machine
    s.timeoutMs = 0; // the two below bound the call: the PIN may take minutes
    s.connectTimeoutMs = timeouts.connectMs;
    s.answerTimeoutMs = timeouts.answerMs;
    fHTTP = std::make_unique<soap::HttpTransport>(s);
}

// Defined here, where soap::HttpTransport is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete it.
TIdCardPostRequestManager::~TIdCardPostRequestManager() = default;

void TIdCardPostRequestManager::SendRequestAndReceiveResponse(const QString& aRequest,
                                                              QString& aResponse) {
    QJsonObject object;
    // Only the first colon splits, so a value may hold colons itself: "data:QUJD" gives
    // {"data":"QUJD"}, and "data:a:b" gives the value "a:b". With no colon the object stays empty
    // and {} is sent.
    const qsizetype colon = aRequest.indexOf(u':');
    if (colon >= 0)
        object.insert(aRequest.left(colon), aRequest.mid(colon + 1));
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Stored before the call, so the text can still be read from the manager after the post has
    // raised.
    fsJSON = QString::fromUtf8(json);
    // Status 400 is the service's way of answering a refusal: its body is
    // the answer like any other.
    const soap::HttpAnswer a =
        fHTTP->postPlain(QByteArrayLiteral("application/json; charset=utf-8"), json, {400});
    // Not reached when the post raises, which leaves the caller's aResponse as it was.
    aResponse = QString::fromUtf8(a.body);
}

TIDCardOperation::TIDCardOperation(const QString& idCardReaderUrl, IdCardTimeouts timeouts)
    : fIdCardReaderUrl(idCardReaderUrl), fTimeouts(timeouts) {}

void TIDCardOperation::SignStringIdCard(const QString& aData, QString& aSignature) {
    TIdCardPostRequestManager manager(fIdCardReaderUrl, fTimeouts);
    QString response;
    manager.SendRequestAndReceiveResponse(QStringLiteral("data:") + aData, response);
    // The text is encoded again because the parser takes UTF-8 bytes. An empty body, broken JSON
    // or a top-level array is refused here, before any member is read.
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(response.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        throw EIdCardError(kNoSignature);
    const QJsonObject answer = doc.object();
    // Three forms lead to a number: a missing "error" gives -99 directly, a null one gives the
    // text "-99" and then -99, and a number or digit string gives its own value. Other text makes
    // textToInt raise.
    const int code = answer.contains(QStringLiteral("error"))
                         ? text::textToInt(valueText(answer.value(QStringLiteral("error")),
                                                     QString::number(kIdCardNoCode)))
                         : kIdCardNoCode;
    // The success code has no row in the table, so this test must come before IdCardErrorText,
    // which would report 36864 as an unknown error.
    if (code != kIdCardSuccess)
        throw EIdCardError(IdCardErrorText(code));
    // A separate check, since a success code alone does not prove that a signature came with it.
    if (!answer.contains(QStringLiteral("sig")))
        throw EIdCardError(kNoSignature);
    // aSignature is written only here, at the end, so a failure leaves the caller's text
    // untouched.
    aSignature = valueText(answer.value(QStringLiteral("sig")), QString());
}

void SignStringByIdCard(const QString& data, QString& signature, const QString& serviceAddress,
                        IdCardTimeouts timeouts) {
    // A plain function for callers that have no need to keep an operation object.
    TIDCardOperation operation(serviceAddress, timeouts);
    operation.SignStringIdCard(data, signature);
}

} // namespace arb::access
