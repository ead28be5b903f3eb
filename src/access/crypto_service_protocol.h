#pragma once
// The local crypto service's protocol: Base64 of contents, the time texts,
// and the request packages (type byte, 32-bit little-endian length, an XML
// document in UTF-8).

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace arb::access {

// Package type bytes of the requests; an error answer comes back as 0x60.
namespace cs {
inline constexpr std::uint8_t CertificateList = 'a';
inline constexpr std::uint8_t Sign = 'b';
inline constexpr std::uint8_t Verify = 'c';
inline constexpr std::uint8_t EnvelopSubscriber = 'd';
inline constexpr std::uint8_t CreateIAP = 'e';
inline constexpr std::uint8_t ErrorAnswer = '`';
} // namespace cs

// A text as the 8-bit code page holds it ("?" for what it lacks), widened again.
QString NarrowTo8Bit(const QString& text);

class TBase64Converter {
public:
    // Standard Base64 with "=" padding and no line breaks.
    bool EncodePointerToBase64(const void* Input, std::uint32_t dwLength,
                               QByteArray& szBase64StringZ, QString& AErrorMessage);
    // The whole stream; an empty one fails with "Ошибка при считывании потока".
    bool EncodeMemoryStreamToBase64(const QByteArray& InputMemoryStream,
                                    QByteArray& szOutBase64String, QString& AErrorMessage);
    // A missing file fails with "Файл " + path + " не найден".
    bool EncodeFileToBase64(const QString& strInPathToFie, QByteArray& szOutBase64String,
                            QString& AErrorMessage);
    bool DecodeMemoryStreamFromBase64(const QByteArray& InputMemoryStream,
                                      QByteArray& OutputMemoryStream, QString& AErrorMessage);
};

class TTimeManager {
public:
    // year-month-dayThour:minute:secondZ without leading zeros, as given (no
    // zone conversion); before 2000 gives 2000-1-1T0:0:0Z, from 2128 on
    // 2127-12-31T23:59:59Z.
    static QString FormattedTimeForCS(const QDateTime& value);
    // Reads a date ("yyyy-mm-dd" or "dd-mm-yyyy", "-" separated) with an
    // optional time "hh:nn:ss" after a blank or "T" and an optional final
    // "Z". "" gives the zero date (an invalid QDateTime); any other text that
    // does not read raises text::ConvertError.
    static QDateTime ConvertDateTimeStringToTDateTime(const QString& strDateTime,
                                                      const QString& ADateFormat);
    // year-month-dayThour_minute_secondZ without year limits.
    static QString ConvertWithoutColon(const QDateTime& value);
};

// Builds one request package.
class TRequestsCreatorForCS {
public:
    void CreateBufForSignCertificateList();
    void CreateBufForAllCertificateList();
    void CreateBufForCryptCertificateList();
    bool CreateBufForSignString(const QString& AIDCertificate, const QString& APassword,
                                const QDateTime& ANow, const QByteArray& strForSigned);
    bool CreateBufForVerifySignature(const QByteArray& strContentInBase64,
                                     const QByteArray& ASignature);
    bool CreateBufForEnvelopSubscriberString(const QString& AIDCertificate,
                                             const QString& APassword, const QDateTime& ANow,
                                             const QByteArray& strForSubscriber);
    bool CreateBufForCreateIapString(const QByteArray& strForSoap);

    // The package: type byte, body length (low 32 bits, little-endian), body.
    const QByteArray& BufferForPackage() const { return m_bufferForPackage; }
    qint64 SizeBufferForPackage() const { return m_sizeBufferForPackage; }
    // The type byte the package was built with.
    std::uint8_t PackageType() const { return m_packageType; }
    const QByteArray& XmlBuffer() const { return m_bufferForXml; }

private:
    struct Child {
        QString name;
        QString text;
        bool base64Encoding = false;
    };
    void build(std::uint8_t type, const QString& requestType, const QList<Child>& children);
    void certificateList(const char* mask);

    QByteArray m_bufferForXml;
    qint64 m_sizeXmlBuffer = 0;
    QByteArray m_bufferForPackage;
    qint64 m_sizeBufferForPackage = 0;
    std::uint8_t m_packageType = 0;
};

} // namespace arb::access
