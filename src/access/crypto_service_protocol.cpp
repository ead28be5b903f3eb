/*
 * Builds the byte packages sent to the crypto service and converts the values that go into them.
 * Content is first turned into base64 by TBase64Converter, and times are formatted by
 * TTimeManager. The CreateBuf methods then list the child elements of one request and pass them to
 * build, which writes the XML, puts a five-byte header before it and stores the result in the
 * object. Each build replaces the previous package, so it has to be sent before the next request
 * is created. The converter reports failure by false and a text, while parsing a date throws.
 */
#include "access/crypto_service_protocol.h"

#include "platform/text/text.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamWriter>
#include <exception>
#include <new>

namespace arb::access {

namespace {

// "Тип ошибки " + the error's class + ": " + its message.
QString exceptionText(const std::exception& e) {
    // Running out of memory is told apart by type, and its text is fixed instead of being taken
    // from what().
    const bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
    return QStringLiteral("Тип ошибки ") +
           (memory ? QStringLiteral("EOutOfMemory") : QStringLiteral("Exception")) +
           QStringLiteral(": ") +
           (memory ? QStringLiteral("Out of memory") : QString::fromUtf8(e.what()));
}

// Reads one to four ASCII digits. ok is only ever set to false, so one flag can collect the result
// of several calls and be tested once; the caller must start it as true. The length limit keeps
// the value at 9999 or less, so toInt cannot overflow, and signs, blanks and dots are refused.
int number(const QString& text, bool& ok) {
    if (text.isEmpty() || text.size() > 4) {
        ok = false;
        return 0;
    }
    for (QChar c : text) {
        // isDigit also accepts decimal digits of other scripts, such as the Arabic-Indic three
        // (U+0663); the comparison with '9' leaves only 0 to 9.
        if (!c.isDigit() || c.unicode() > '9') {
            ok = false;
            return 0;
        }
    }
    return text.toInt();
}

} // namespace

// Goes to the 8-bit page and back, so the text that is sent holds only characters that page can
// express.
QString NarrowTo8Bit(const QString& text) {
    return text::fromCp1251(text::toCp1251(text));
}

bool TBase64Converter::EncodePointerToBase64(const void* Input, std::uint32_t dwLength,
                                             QByteArray& szBase64StringZ, QString& AErrorMessage) {
    try {
        // fromRawData wraps the caller's memory without copying it. That is enough because
        // toBase64 builds a new array before the call ends, so Input needs to stay valid only
        // until then.
        szBase64StringZ = QByteArray::fromRawData(static_cast<const char*>(Input),
                                                  static_cast<qsizetype>(dwLength))
                              .toBase64();
        return true;
    } catch (const std::exception& e) {
        AErrorMessage = exceptionText(e);
        return false;
    }
}

bool TBase64Converter::EncodeMemoryStreamToBase64(const QByteArray& InputMemoryStream,
                                                  QByteArray& szOutBase64String,
                                                  QString& AErrorMessage) {
    // Empty input counts as a read error here, whereas EncodePointerToBase64 would turn a length
    // of zero into empty text and return true.
    if (InputMemoryStream.isEmpty()) {
        AErrorMessage = QStringLiteral("Ошибка при считывании потока");
        return false;
    }
    return EncodePointerToBase64(InputMemoryStream.constData(),
                                 static_cast<std::uint32_t>(InputMemoryStream.size()),
                                 szOutBase64String, AErrorMessage);
}

bool TBase64Converter::EncodeFileToBase64(const QString& strInPathToFie,
                                          QByteArray& szOutBase64String, QString& AErrorMessage) {
    // Tested before opening so that a missing path, or one naming a directory, gets its own "not
    // found" text rather than the open error below.
    if (!QFileInfo(strInPathToFie).isFile()) {
        AErrorMessage = QStringLiteral("Файл ") + strInPathToFie + QStringLiteral(" не найден");
        return false;
    }
    QFile file(strInPathToFie);
    if (!file.open(QIODevice::ReadOnly)) {
        AErrorMessage = QStringLiteral("Тип ошибки EFOpenError: Cannot open file \"") +
                        strInPathToFie + QStringLiteral("\". ") + file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    return EncodePointerToBase64(bytes.constData(), static_cast<std::uint32_t>(bytes.size()),
                                 szOutBase64String, AErrorMessage);
}

bool TBase64Converter::DecodeMemoryStreamFromBase64(const QByteArray& InputMemoryStream,
                                                    QByteArray& OutputMemoryStream,
                                                    QString& AErrorMessage) {
    try {
        // With its default options fromBase64 skips characters outside the base64 alphabet, so
        // line breaks do no harm and malformed input does not produce false. Only an exception
        // does.
        OutputMemoryStream = QByteArray::fromBase64(InputMemoryStream);
        return true;
    } catch (const std::exception& e) {
        AErrorMessage = exceptionText(e);
        return false;
    }
}

namespace {

// year-month-dayThour:minute:secondZ with `timeSeparator`, no leading zeros.
QString timeFields(const QDateTime& value, QChar timeSeparator) {
    const QDate d = value.date();
    const QTime t = value.time();
    const QChar dash = QLatin1Char('-');
    return QString::number(d.year()) + dash + QString::number(d.month()) + dash +
           QString::number(d.day()) + QLatin1Char('T') + QString::number(t.hour()) + timeSeparator +
           QString::number(t.minute()) + timeSeparator + QString::number(t.second()) +
           QLatin1Char('Z');
}

} // namespace

// Keeps the year within 2000 to 2127. An invalid value or one from 1999 becomes the lower bound,
// and 2128-01-01 becomes the last second of 2127. Both limits fall on a year boundary, so
// comparing the year is enough.
QString TTimeManager::FormattedTimeForCS(const QDateTime& value) {
    if (!value.isValid() || value.date().year() < 2000)
        return QStringLiteral("2000-1-1T0:0:0Z");
    if (value.date().year() >= 2128)
        return QStringLiteral("2127-12-31T23:59:59Z");
    return timeFields(value, QLatin1Char(':'));
}

// Accepts a date with an optional time, separated by 'T' or a blank, with an optional final 'Z'.
// "2024-3-5T9:7:0Z" becomes "2024-3-5 9:7:0" and splits into date and time. Empty input gives an
// invalid QDateTime without an error; anything malformed throws text::ConvertError.
QDateTime TTimeManager::ConvertDateTimeStringToTDateTime(const QString& strDateTime,
                                                         const QString& ADateFormat) {
    if (strDateTime.isEmpty())
        return QDateTime();
    QString text = strDateTime;
    const qsizetype t = text.indexOf(QLatin1Char('T'));
    if (t >= 0)
        text[t] = QLatin1Char(' ');
    if (text.endsWith(QLatin1Char('Z')))
        text.chop(1);
    // Quotes strDateTime, not the altered copy, so the message shows the input as it arrived.
    const auto fail = [&]() {
        return text::ConvertError(
            QStringLiteral("'%1' is not a valid date and time").arg(strDateTime).toStdString());
    };
    const QString trimmed = text.trimmed();
    const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
    const QString datePart = blank < 0 ? trimmed : trimmed.left(blank);
    const QString timePart = blank < 0 ? QString() : trimmed.mid(blank + 1).trimmed();

    const QStringList dateFields = datePart.split(QLatin1Char('-'));
    if (dateFields.size() != 3)
        throw fail();
    bool ok = true;
    int year = 0;
    int month = 0;
    int day = 0;
    // Only the start of ADateFormat matters: "yyyy" in either case means year-month-day, and
    // anything else is read as day-month-year, as in "5-3-2024". A short year is not expanded, so
    // "24" means the year 24.
    if (ADateFormat.startsWith(QLatin1String("yyyy"), Qt::CaseInsensitive)) {
        year = number(dateFields[0], ok);
        month = number(dateFields[1], ok);
        day = number(dateFields[2], ok);
    } else {
        day = number(dateFields[0], ok);
        month = number(dateFields[1], ok);
        year = number(dateFields[2], ok);
    }
    const QDate date(year, month, day);
    // Both tests count: ok catches fields that are not numbers, isValid catches dates such as
    // 2024-2-30.
    if (!ok || !date.isValid())
        throw fail();
    // A date without a time means midnight.
    QTime time(0, 0);
    if (!timePart.isEmpty()) {
        const QStringList timeFields = timePart.split(QLatin1Char(':'));
        if (timeFields.size() < 2 || timeFields.size() > 3)
            throw fail();
        const int h = number(timeFields[0], ok);
        const int m = number(timeFields[1], ok);
        // Seconds may be left out, so "9:7" is 9:07:00. A fraction such as "0.5" is refused by
        // number.
        const int s = timeFields.size() == 3 ? number(timeFields[2], ok) : 0;
        time = QTime(h, m, s);
        // "9:xx:0" would pass as 9:00:00 on isValid alone, since number returns 0 for the bad
        // field; ok is what rejects it.
        if (!ok || !time.isValid())
            throw fail();
    }
    return QDateTime(date, time, Qt::UTC);
}

// Gives "2024-3-5T9_7_0Z" for 9:07:00 on 5 March 2024. The year is not limited as in
// FormattedTimeForCS, and ConvertDateTimeStringToTDateTime cannot read the result back because it
// splits the time at colons.
QString TTimeManager::ConvertWithoutColon(const QDateTime& value) {
    return timeFields(value, QLatin1Char('_'));
}

// Children are written in list order. QXmlStreamWriter escapes markup characters, so callers pass
// plain text, for example a password containing "&". The members are replaced together, which
// keeps type, buffers and sizes describing the same request.
void TRequestsCreatorForCS::build(std::uint8_t type, const QString& requestType,
                                  const QList<Child>& children) {
    QByteArray document;
    QXmlStreamWriter writer(&document);
    writer.writeStartElement(QStringLiteral("OperationRequest"));
    writer.writeAttribute(QStringLiteral("Type"), requestType);
    for (const Child& c : children) {
        writer.writeStartElement(c.name);
        if (c.base64Encoding)
            writer.writeAttribute(QStringLiteral("Encoding"), QStringLiteral("Base64"));
        writer.writeCharacters(c.text);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    const QByteArray body =
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n") + document;
    m_bufferForXml = body;
    m_sizeXmlBuffer = body.size();
    const auto size = static_cast<std::uint32_t>(m_sizeXmlBuffer);
    QByteArray package;
    package.reserve(body.size() + 5);
    package.append(static_cast<char>(type));
    // The size goes out lowest byte first and counts the XML body only, not the header. A body of
    // 300 bytes (0x12C) gives 2C 01 00 00 after the type byte, and the package is 305 bytes long.
    for (int i = 0; i < 4; ++i)
        package.append(static_cast<char>((size >> (8 * i)) & 0xFF));
    package.append(body);
    m_bufferForPackage = package;
    m_sizeBufferForPackage = m_sizeXmlBuffer + 5;
    m_packageType = type;
}

// The three list requests share one package type and differ only in the mask, which is sent as
// text and not interpreted here.
void TRequestsCreatorForCS::certificateList(const char* mask) {
    build(cs::CertificateList, QStringLiteral("privateKeysEnumeration"),
          {{QStringLiteral("KeyUsageMask"), QString::fromLatin1(mask)},
           {QStringLiteral("Restrictions"), QStringLiteral("valid")},
           {QStringLiteral("ReturnCertType"), QStringLiteral("xml")}});
}

void TRequestsCreatorForCS::CreateBufForSignCertificateList() {
    certificateList("0x80");
}

void TRequestsCreatorForCS::CreateBufForAllCertificateList() {
    certificateList("0xFF");
}

void TRequestsCreatorForCS::CreateBufForCryptCertificateList() {
    certificateList("0x08");
}

// strForSigned must already be base64; being ASCII, it passes through fromLatin1 unchanged. The
// time is brought into the accepted range, and only the password is narrowed to the 8-bit page.
bool TRequestsCreatorForCS::CreateBufForSignString(const QString& AIDCertificate,
                                                   const QString& APassword, const QDateTime& ANow,
                                                   const QByteArray& strForSigned) {
    build(cs::Sign, QStringLiteral("sign"),
          {{QStringLiteral("CertificateId"), AIDCertificate},
           {QStringLiteral("Password"), NarrowTo8Bit(APassword)},
           {QStringLiteral("SigningTime"), TTimeManager::FormattedTimeForCS(ANow)},
           {QStringLiteral("Content"), QString::fromLatin1(strForSigned)},
           {QStringLiteral("ReturnCertType"), QStringLiteral("xml")}});
    return true;
}

// The signature bytes are read as text in the 8-bit page, not encoded as base64 here. The content
// must already be base64.
bool TRequestsCreatorForCS::CreateBufForVerifySignature(const QByteArray& strContentInBase64,
                                                        const QByteArray& ASignature) {
    build(cs::Verify, QStringLiteral("verify"),
          {{QStringLiteral("Content"), QString::fromLatin1(strContentInBase64)},
           {QStringLiteral("Signature"), text::fromCp1251(ASignature)},
           {QStringLiteral("ReturnCertType"), QStringLiteral("xml")}});
    return true;
}

// The last value, true, makes build add Encoding="Base64" to the Subscriber element; the Content
// elements of sign and verify go without that attribute.
bool TRequestsCreatorForCS::CreateBufForEnvelopSubscriberString(
    const QString& AIDCertificate, const QString& APassword, const QDateTime& ANow,
    const QByteArray& strForSubscriber) {
    build(cs::EnvelopSubscriber, QStringLiteral("envelopSubscriber"),
          {{QStringLiteral("CertificateId"), AIDCertificate},
           {QStringLiteral("Password"), NarrowTo8Bit(APassword)},
           {QStringLiteral("SigningTime"), TTimeManager::FormattedTimeForCS(ANow)},
           {QStringLiteral("Subscriber"), QString::fromLatin1(strForSubscriber), true}});
    return true;
}

// Expects the wrapped data already in base64 and marks the element with the same Encoding
// attribute as Subscriber.
bool TRequestsCreatorForCS::CreateBufForCreateIapString(const QByteArray& strForSoap) {
    build(cs::CreateIAP, QStringLiteral("createIAP"),
          {{QStringLiteral("SOAP"), QString::fromLatin1(strForSoap), true}});
    return true;
}

} // namespace arb::access
