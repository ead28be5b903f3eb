/*
 * Decodes X.509 certificates with OpenSSL and returns their parts in the forms CryptoAPI uses:
 * serial bytes reversed, names as key=value lines, extensions as OID plus raw value. A context
 * owns its X509 from Create until its destructor; the accessors read pointers borrowed from it and
 * return copies, so results may outlive the context. The free functions turn names, encoded
 * strings and extensions into text, and FormatExtension takes the entries that Extensions lists.
 * Failures show as null, empty or false results, while Decode passes them to CheckCryptoResult.
 */
#include "platform/crypto/cert_context.h"

#include "platform/crypto/crypto_error.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <ctime>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace arb::crypto {

namespace {

// The last argument 1 forces dotted digits even where OpenSSL knows a name. The table in shortName
// and the parsing in FormatExtension both rely on that form.
QString oidText(const ASN1_OBJECT* object) {
    char buffer[256];
    const int n = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    if (n <= 0)
        return QString();
    // The returned length is that of the full text without its terminator, even when the buffer
    // was too small. 255 characters still fit in 256 bytes; 256 need the second call with 257.
    if (n >= static_cast<int>(sizeof buffer)) {
        QByteArray big(n + 1, '\0');
        OBJ_obj2txt(big.data(), n + 1, object, 1);
        return QString::fromLatin1(big.constData());
    }
    return QString::fromLatin1(buffer, n);
}

// CryptoAPI's X.500 key names.
const char* shortName(const QString& oid) {
    static const struct {
        const char* oid;
        const char* name;
    } names[] = {
        {"2.5.4.3", "CN"},
        {"2.5.4.4", "SN"},
        {"2.5.4.5", "SERIALNUMBER"},
        {"2.5.4.6", "C"},
        {"2.5.4.7", "L"},
        {"2.5.4.8", "S"},
        {"2.5.4.9", "STREET"},
        {"2.5.4.10", "O"},
        {"2.5.4.11", "OU"},
        {"2.5.4.12", "T"},
        {"2.5.4.13", "Description"},
        {"2.5.4.17", "PostalCode"},
        {"2.5.4.18", "POBox"},
        {"2.5.4.20", "Phone"},
        {"2.5.4.24", "X21Address"},
        {"2.5.4.42", "G"},
        {"2.5.4.43", "I"},
        {"2.5.4.46", "dnQualifier"},
        {"1.2.840.113549.1.9.1", "E"},
        {"0.9.2342.19200300.100.1.25", "DC"},
    };
    for (const auto& n : names) {
        if (oid == QLatin1String(n.oid))
            return n.name;
    }
    return nullptr;
}

// A value that cannot be converted gives a null string, so its line in CertNameToStr still
// appears, with nothing after the equals sign. OpenSSL allocates the UTF-8 buffer, hence
// OPENSSL_free.
QString asn1StringText(const ASN1_STRING* value) {
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, value);
    if (n < 0)
        return QString();
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), n);
    OPENSSL_free(utf8);
    return text;
}

// No value may start a line of its own.
QString oneLine(QString text) {
    // CertNameToStr separates entries by CR LF, so a value "a\r\nO=b" left as it is would read as
    // a second entry. Each character becomes one space, giving "a", two spaces and "O=b".
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

bool timeToUtc(const ASN1_TIME* time, QDateTime& out) {
    // ASN1_TIME_to_tm takes null to mean the current time, so without this test a missing date
    // would come out as now.
    if (time == nullptr)
        return false;
    std::tm tm{};
    if (ASN1_TIME_to_tm(time, &tm) != 1)
        return false;
    // tm counts years from 1900 and months from 0: March 2024 is held as 124 and 2. `out` is
    // written only after both parts prove valid.
    const QDate date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    const QTime clock(tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (!date.isValid() || !clock.isValid())
        return false;
    out = QDateTime(date, clock, Qt::UTC);
    return true;
}

} // namespace

std::shared_ptr<const CertContext> CertContext::Create(const QByteArray& encoded) {
    const auto* p = reinterpret_cast<const unsigned char*>(encoded.constData());
    X509* x509 = d2i_X509(nullptr, &p, encoded.size());
    // Trailing bytes after the certificate are not a certificate either.
    if (x509 == nullptr ||
        p != reinterpret_cast<const unsigned char*>(encoded.constData()) + encoded.size()) {
        // Reached both when decoding failed and when bytes were left over; X509_free accepts null,
        // so one call covers both.
        X509_free(x509);
        SetLastCryptoError(code::CRYPT_E_BAD_ENCODE);
        return nullptr;
    }
    // From here the context owns x509, and the destructor frees it.
    return std::shared_ptr<const CertContext>(new CertContext(x509, encoded));
}

std::shared_ptr<const CertContext> CertContext::Decode(const QByteArray& encoded) {
    auto context = Create(encoded);
    CheckCryptoResult(context != nullptr);
    return context;
}

CertContext::CertContext(X509* x509, QByteArray encoded)
    : x509_(x509), encoded_(std::move(encoded)) {}

CertContext::~CertContext() {
    X509_free(x509_);
}

// Gives the serial's content bytes with the least significant first, as CryptoAPI stores integers.
// DER 02 02 12 34 yields 34 12. A leading 00 that keeps the number positive is kept and ends up
// last.
QByteArray CertContext::SerialNumber() const {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(x509_);
    const int n = i2d_ASN1_INTEGER(serial, nullptr);
    if (n <= 2)
        return QByteArray();
    QByteArray der(n, '\0');
    auto* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_ASN1_INTEGER(serial, &p);
    // Tag, then the length in short or long form, then the content.
    qsizetype header = 2;
    const auto first = static_cast<unsigned char>(der[1]);
    // In the long form the low seven bits say how many length bytes follow: 200 content bytes are
    // encoded as 81 C8, so the header is 2 + 1 = 3 bytes.
    if ((first & 0x80) != 0)
        header += first & 0x7F;
    QByteArray content = der.mid(header);
    std::reverse(content.begin(), content.end());
    return content;
}

// Returns only the key bits, without the algorithm identifier that PublicKeyInfo includes and
// without the count of unused bits.
QByteArray CertContext::PublicKeyBits() const {
    const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(x509_);
    if (bits == nullptr)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(bits)),
                      ASN1_STRING_length(bits));
}

QByteArray CertContext::PublicKeyInfo() const {
    X509_PUBKEY* key = X509_get_X509_PUBKEY(x509_);
    // The first call with null only measures. The second writes and moves its pointer past the
    // end, so it is given a separate variable.
    const int n = i2d_X509_PUBKEY(key, nullptr);
    if (n <= 0)
        return QByteArray();
    QByteArray der(n, '\0');
    auto* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509_PUBKEY(key, &p);
    return der;
}

bool CertContext::NotBefore(QDateTime& out) const {
    return timeToUtc(X509_get0_notBefore(x509_), out);
}

bool CertContext::NotAfter(QDateTime& out) const {
    return timeToUtc(X509_get0_notAfter(x509_), out);
}

QString CertContext::SubjectText(NameForm form) const {
    return CertNameToStr(X509_get_subject_name(x509_), form);
}

QString CertContext::IssuerText(NameForm form) const {
    return CertNameToStr(X509_get_issuer_name(x509_), form);
}

// Keeps the certificate's order and any repeated OIDs. The value is the content of the octet
// string without its own tag and length, which is what FormatExtension wraps again.
QList<CertExtension> CertContext::Extensions() const {
    QList<CertExtension> list;
    const int count = X509_get_ext_count(x509_);
    for (int i = 0; i < count; ++i) {
        X509_EXTENSION* ext = X509_get_ext(x509_, i);
        CertExtension e;
        e.oid = oidText(X509_EXTENSION_get_object(ext));
        const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(ext);
        e.value = QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                             ASN1_STRING_length(data));
        e.critical = X509_EXTENSION_get_critical(ext) != 0;
        list.append(e);
    }
    return list;
}

// Writes entries in encoded order, one per line. An OID 1.2.3 missing from the table becomes
// "OID.1.2.3=" in the X500 form; the other form writes the bare OID for every key. An empty name
// gives an empty string.
QString CertNameToStr(const X509_NAME* name, NameForm form) {
    QStringList lines;
    const int count = X509_NAME_entry_count(name);
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const QString oid = oidText(X509_NAME_ENTRY_get_object(entry));
        QString key = oid;
        if (form == NameForm::X500) {
            const char* sn = shortName(oid);
            key = sn != nullptr ? QString::fromLatin1(sn) : QStringLiteral("OID.") + oid;
        }
        lines.append(key + QLatin1Char('=') +
                     oneLine(asn1StringText(X509_NAME_ENTRY_get_data(entry))));
    }
    return lines.join(QStringLiteral("\r\n"));
}

bool DecodeUnicodeString(const QByteArray& encoded, QString& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(encoded.constData());
    ASN1_STRING* value = d2i_ASN1_PRINTABLE(nullptr, &p, encoded.size());
    if (value == nullptr)
        return false;
    const bool whole =
        p == reinterpret_cast<const unsigned char*>(encoded.constData()) + encoded.size();
    unsigned char* utf8 = nullptr;
    // Bytes left after the string count as failure: -1 skips the conversion and joins its error
    // path. The decoded value is freed before the test, so neither path leaks it.
    const int n = whole ? ASN1_STRING_to_UTF8(&utf8, value) : -1;
    ASN1_STRING_free(value);
    if (n < 0)
        return false;
    out = QString::fromUtf8(reinterpret_cast<const char*>(utf8), n);
    OPENSSL_free(utf8);
    return true;
}

// Two digits per byte with no separator: bytes 0A FF give "0AFF".
QString HexUpper(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// Returns false if the OID does not parse or a known extension's value does not decode. An
// extension OpenSSL has no method for still succeeds, as a hex dump.
bool FormatExtension(const CertExtension& extension, QString& out) {
    const QByteArray oidLatin = extension.oid.toLatin1();
    ASN1_OBJECT* object = OBJ_txt2obj(oidLatin.constData(), 1);
    if (object == nullptr)
        return false;
    const int nid = OBJ_obj2nid(object);
    ASN1_OBJECT_free(object);
    const X509V3_EXT_METHOD* method = nid != NID_undef ? X509V3_EXT_get_nid(nid) : nullptr;
    if (method == nullptr) {
        // No printer for it: the bytes, as the system formatter shows them.
        QStringList hex;
        // The cast prevents sign extension where char is signed; without it byte A0 would print as
        // ffffffa0.
        for (char c : extension.value)
            hex.append(QString::asprintf("%02x", static_cast<unsigned char>(c)));
        out = hex.join(QLatin1Char(' '));
        return true;
    }
    // Check the value decodes before handing it to the printer.
    ASN1_OCTET_STRING* data = ASN1_OCTET_STRING_new();
    X509_EXTENSION* ext = nullptr;
    if (data != nullptr &&
        ASN1_OCTET_STRING_set(data,
                              reinterpret_cast<const unsigned char*>(extension.value.constData()),
                              static_cast<int>(extension.value.size())) == 1) {
        ext = X509_EXTENSION_create_by_NID(nullptr, nid, extension.critical ? 1 : 0, data);
    }
    // The extension holds its own copy of the data, so this can go now whether or not the creation
    // succeeded.
    ASN1_OCTET_STRING_free(data);
    if (ext == nullptr)
        return false;
    void* decoded = X509V3_EXT_d2i(ext);
    bool ok = decoded != nullptr;
    // The decoded value is needed only as proof. How to free it depends on the method: by its
    // ASN.1 template if it has one, otherwise through its own hook.
    if (decoded != nullptr) {
        if (method->it != nullptr)
            ASN1_item_free(static_cast<ASN1_VALUE*>(decoded), ASN1_ITEM_ptr(method->it));
        else if (method->ext_free != nullptr)
            method->ext_free(decoded);
    }
    if (ok) {
        BIO* bio = BIO_new(BIO_s_mem());
        ok = bio != nullptr && X509V3_EXT_print(bio, ext, 0, 0) == 1;
        if (ok) {
            char* text = nullptr;
            // The pointer leads into the BIO's own memory and the text has no terminator, so it is
            // copied by length before BIO_free.
            const long n = BIO_get_mem_data(bio, &text);
            QString printed = QString::fromUtf8(text, static_cast<qsizetype>(n));
            // The printer writes several lines for some extensions; one line here.
            QStringList parts = printed.split(
                QRegularExpression(QStringLiteral("\\s*[\\r\\n]+\\s*")), Qt::SkipEmptyParts);
            // Text "a", a line break, four spaces and "b" gives "a, b"; a line break at the end
            // adds no empty part.
            out = parts.join(QStringLiteral(", "));
        }
        BIO_free(bio);
    }
    X509_EXTENSION_free(ext);
    return ok;
}

} // namespace arb::crypto
