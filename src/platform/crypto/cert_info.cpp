/*
 * Keeps certificate fields as lists of name=value lines, converts those lists to and from CR LF
 * text, and holds copies of certificate bytes for a certificate or a key container. Setters split
 * text into lines and the field getters search those lines, so a value must not contain a line
 * break.
 */
#include "platform/crypto/cert_info.h"

#include <QIODevice>

namespace arb::crypto {

namespace {

QString fieldByName(const QStringList& lines, const QString& name) {
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return QString();
}

} // namespace

QString StringListText(const QStringList& lines) {
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

// A break ends a line rather than starting one: "a" CR LF gives one line, not two. Blank lines
// between others are kept, and an empty text gives an empty list.
QStringList StringListFromText(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
            ++end;
        lines.append(text.mid(start, end - start));
        if (end < n && text[end] == QLatin1Char('\r'))
            ++end;
        if (end < n && text[end] == QLatin1Char('\n'))
            ++end;
        start = end;
    }
    return lines;
}

TCertInfo::TCertInfo() {
    // During construction the virtual call runs this class's Clear, not an override.
    Clear();
}

TCertInfo::~TCertInfo() = default;

void TCertInfo::LoadCertFromStream(QIODevice* stream) {
    Q_ASSERT(stream != nullptr);
    if (stream == nullptr)
        return;
    // Rewinding needs random access; a sequential device is read from where it stands.
    if (!stream->isSequential())
        stream->seek(0);
    certRawData_ = stream->readAll();
}

void TCertInfo::Clear() {
    certRawData_.clear();
    subjectOID_.clear();
    subjectX500_.clear();
    issuerOID_.clear();
    issuerX500_.clear();
    extensionsOID_.clear();
    certName_.clear();
    serialNumber_.clear();
    publicKey_.clear();
    publicKeySHA1_.clear();
    publicKeyLength_ = 0;
    validFrom_ = QDateTime();
    validTo_ = QDateTime();
}

void TCertInfo::GetCertificateRawDataFromCertContext(const void* buffer, std::uint32_t size) {
    // A null buffer or zero size keeps the earlier bytes instead of emptying them.
    if (buffer != nullptr && size != 0)
        certRawData_ = QByteArray(static_cast<const char*>(buffer), static_cast<qsizetype>(size));
}

QString TCertInfo::GetSubjectFieldByOIDName(const QString& name) const {
    return fieldByName(subjectOID_, name);
}
QString TCertInfo::GetSubjectFieldByX500Name(const QString& name) const {
    return fieldByName(subjectX500_, name);
}
QString TCertInfo::GetIssuerFieldByOIDName(const QString& name) const {
    return fieldByName(issuerOID_, name);
}
QString TCertInfo::GetIssuerFieldByX500Name(const QString& name) const {
    return fieldByName(issuerX500_, name);
}
QString TCertInfo::GetExtensionFieldByOIDName(const QString& name) const {
    return fieldByName(extensionsOID_, name);
}

void TContainerInfo::LoadCertAsCertCont(const void* buffer, std::uint32_t size) {
    if (buffer != nullptr && size != 0)
        certContData_ = QByteArray(static_cast<const char*>(buffer), static_cast<qsizetype>(size));
}

void TContainerInfo::LoadCertAsCertStor(const void* buffer, std::uint32_t size) {
    if (buffer != nullptr && size != 0)
        certStorData_ = QByteArray(static_cast<const char*>(buffer), static_cast<qsizetype>(size));
}

// Name and bytes come from the same source. With neither certificate loaded, the result stays
// unavailable with size 0.
TCertEncodedData TContainerInfo::CertData() const {
    TCertEncodedData data;
    const QByteArray* bytes = nullptr;
    if (!certContData_.isEmpty()) {
        data.CertName = certContName_;
        bytes = &certContData_;
    } else if (!certStorData_.isEmpty()) {
        data.CertName = certStorName_;
        bytes = &certStorData_;
    }
    if (bytes != nullptr) {
        data.IsAvailable = true;
        data.CertEncodedData = *bytes;
        data.CertEncodedSize = static_cast<std::uint32_t>(bytes->size());
    }
    return data;
}

} // namespace arb::crypto
