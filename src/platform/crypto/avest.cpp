/*
 * Binds a cryptographic library loaded at run time and uses it to sign messages, verify signatures
 * and import attribute certificates. Bind resolves the entry points into one table, initialises
 * the library and publishes the table for the process; signing, verifying and importing call
 * through that table and so need a successful Bind first. Each of them opens its own login, and
 * scope guards close the handles in reverse order, the login last. Failed calls become EAvestError
 * in CheckAvestResult. Attribute certificates met while signing or verifying are merged into the
 * signer's subject text.
 */
#include "platform/crypto/avest.h"

#include "platform/crypto/cert_fill.h"
#include "platform/crypto/oids.h"
#include "platform/text/text.h"

#include <cmath>
#include <mutex>

namespace arb::crypto {

using namespace avest;

namespace {

// Attribute and flag numbers of the library.
constexpr std::uint32_t kAttrCertificates = 803;
constexpr std::uint32_t kAttrCount = 804;
constexpr std::uint32_t kAttrOid = 0x1042;
constexpr std::uint32_t kAttrAsString = 0x1043;
constexpr std::uint32_t kAttrEncoded = 45;
constexpr std::uint32_t kSignAttrValue = 18;
constexpr std::uint32_t kLoginSign = 1;
constexpr std::uint32_t kLoginVerify = 4;
constexpr std::uint32_t kOpenContent = 0x100;
constexpr std::uint32_t kOpenSigned = 0x200;
constexpr std::uint32_t kEnumSigning = 0x8000;
// An enumeration starts with kEnumFirst and goes on with kEnumNext; both loops below switch after
// the first call.
constexpr std::uint32_t kEnumFirst = 0x80;
constexpr std::uint32_t kEnumNext = 0x40;
constexpr std::uint32_t kMsgSign = 0x2100000;
constexpr std::uint32_t kGetMsg = 0x2000;
constexpr std::uint32_t kVerifyWithRevocation = 0x8000000;
constexpr std::uint32_t kImportAttributeCertificate = 9;

// Guards the process table and the holder count, which must change together. As function-local
// statics, all three are created on first use, whatever the initialisation order of other globals.
std::mutex& tableMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<const AvestEntries>& processTable() {
    static std::shared_ptr<const AvestEntries> table;
    return table;
}
// Counts the bindings that completed Bind and have not been released. Read and changed only with
// tableMutex() held.
int& holders() {
    static int count = 0;
    return count;
}

// A missing entry point, reported inside the binding only.
struct MissingEntry {
    QString text;
};

// The pointer type is deduced from the slot, so each entry is cast to the signature declared in
// AvestEntries. A null address throws, which ends the binding at the first absent function.
template <typename F>
void resolve(const SharedLibrary& library, F& slot, const char* name, const char* text) {
    slot = reinterpret_cast<F>(library.Resolve(name));
    if (slot == nullptr)
        throw MissingEntry{QStringLiteral("AVEST CSPотсутствует функция ") +
                           QString::fromUtf8(text)};
}

// Closes a handle (or ends a login) when the scope ends, errors included.
class Release {
public:
    using Call = AvResult(AVCM_CALL*)(AvHandle, std::uint32_t);
    // Create it only after the call that delivered the handle has been checked. Logout and handle
    // closing have the same signature, so one class serves both.
    Release(Call call, AvHandle h) : call_(call), h_(h) {}
    // The result is ignored, because a destructor that runs while an error is passing must not
    // throw another one.
    ~Release() { call_(h_, 0); }
    // A copy would close the same handle twice.
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;

private:
    Call call_;
    AvHandle h_;
};

// The line of `oid` ("oid=" at a line's start up to and including its CR
// LF, or to the end) taken out of `text`.
void removeLine(QString& text, const QString& oid) {
    const QString start = oid + QLatin1Char('=');
    qsizetype at = -1;
    if (text.startsWith(start)) {
        at = 0;
    } else {
        // Searching with the line feed in front finds the OID at a line's start only, not inside a
        // value or as the tail of another OID.
        const qsizetype found = text.indexOf(QLatin1Char('\n') + start);
        if (found >= 0)
            at = found + 1;
    }
    if (at < 0)
        return;
    const qsizetype end = text.indexOf(QStringLiteral("\r\n"), at);
    // In "A=1\r\nB=2\r\n" the line of B starts at 5 and its CR is at 8, so 8 + 2 - 5 = 5
    // characters go. Only the first matching line is removed.
    text.remove(at, end < 0 ? text.size() - at : end + 2 - at);
}

// The X.500 attributes for postal code, country, state, locality and street.
// ReadAttributeCertificate removes the same five, so the two lists must stay alike.
bool isAddress(const QString& oid) {
    for (const char* o : {"2.5.4.17", "2.5.4.6", "2.5.4.8", "2.5.4.7", "2.5.4.9"}) {
        if (oid == QLatin1String(o))
            return true;
    }
    return false;
}

} // namespace

QString AvestImportNeedsProviderText() {
    return QStringLiteral(
        "Для импорта атрибутного сертификата необходимо установить криптопровайдер Avest CSP "
        "соответствующей версии.");
}

// Returns a shared copy taken under the lock, or null while nothing is bound. The copy keeps the
// table alive, but its function pointers can be called only while the library is loaded.
std::shared_ptr<const AvestEntries> AvestEntryTable() {
    std::lock_guard<std::mutex> lock(tableMutex());
    return processTable();
}

TAvestBinding::~TAvestBinding() {
    release();
}

// Undoes one successful Bind. A null entries_ makes a second call, or a call without a binding, do
// nothing, so the destructor can call it unconditionally.
void TAvestBinding::release() {
    if (entries_ == nullptr)
        return;
    // The counterpart of AvCmInit(1) in Bind. It has to run while the library is still loaded, and
    // its result is ignored because the destructor comes through here.
    entries_->AvCmInit(2);
    {
        std::lock_guard<std::mutex> lock(tableMutex());
        // The published table goes only with the last binding; earlier releases just lower the
        // count.
        if (--holders() == 0)
            processTable().reset();
    }
    // The pointers are dropped before the library they lead into is unloaded.
    entries_.reset();
    library_.Unload();
}

// Returns true at once when already bound, without counting the holder again. A module that is not
// found or an absent entry point gives false; any other load failure throws with the system's
// error code.
bool TAvestBinding::Bind(const QString& absolutePath) {
    if (entries_ != nullptr)
        return true;
    std::uint32_t systemError = 0;
    if (!library_.Load(absolutePath, systemError)) {
        if (systemError == kModuleNotFound)
            return false;
        throw EAvestError(QStringLiteral("сбой при обращении к AvestCSP : код ошибки ") +
                          QString::number(systemError));
    }
    // Filled completely before it is stored in entries_, so the object never holds a partly
    // resolved table.
    auto table = std::make_shared<AvestEntries>();
    try {
        AvestEntries& e = *table;
        resolve(library_, e.AvCmGetErrorInfo, "AvCmGetErrorInfo", "обработки ошибок");
        resolve(library_, e.AvCmCloseHandle, "AvCmCloseHandle", "закрытия дескрипторов");
        resolve(library_, e.AvCmInit, "AvCmInit", "инициализации");
        resolve(library_, e.AvCmLogin, "AvCmLogin", "авторизации");
        resolve(library_, e.AvCmLogout, "AvCmLogout", "завершения сеанса");
        resolve(library_, e.AvCmOpenMsg, "AvCmOpenMsg", "завершения сеанса");
        resolve(library_, e.AvCmMsgSetAttribute, "AvCmMsgSetAttribute", "завершения сеанса");
        resolve(library_, e.AvCmMsgSign, "AvCmMsgSign", "завершения сеанса");
        resolve(library_, e.AvCmGetMsg, "AvCmGetMsg", "завершения сеанса");
        resolve(library_, e.AvCmOpenCertEnum, "AvCmOpenCertEnum", "создания контекста перебора");
        resolve(library_, e.AvCmGetCertAttr, "AvCmGetCertAttr", "получения атрибутов сертификата");
        resolve(library_, e.AvCmVerifyCertStatus, "AvCmVerifyCertStatus",
                "получения состояния атрибутных сертификатов");
        resolve(library_, e.AvCmEnumGet, "AvCmEnumGet", "перебора сертификатов");
        resolve(library_, e.AvCmGetMsgParam, "AvCmGetMsgParam",
                "проверки типа подписанного сообщения");
        resolve(library_, e.AvCmGetMsgSign, "AvCmGetMsgSign", "извлечения ЭЦП");
        resolve(library_, e.AvCmFindCertBySign, "AvCmFindCertBySign",
                "поиска сертификата подписанта");
        resolve(library_, e.AvCmMsgVerifySign, "AvCmMsgVerifySign", "верификации ЭЦП");
        resolve(library_, e.AvCmGetSignAttr, "AvCmGetSignAttr", "получения атрибутов ЭЦП");
        resolve(library_, e.AvCmSetMsgContent, "AvCmSetMsgContent",
                "определения подписанного содержимого");
        resolve(library_, e.AvCmImport, "AvCmImport", "импорта сертификатов в хранилище");
        // Stored before AvCmInit is checked, because CheckAvestResult fetches the error text
        // through entries_.
        entries_ = table;
        CheckAvestResult("AvCmInit", e.AvCmInit(1), 0);
    } catch (const MissingEntry&) {
        // Not reported: the provider's other path is taken.
        entries_.reset();
        library_.Unload();
        return false;
    } catch (const std::exception&) {
        // With entries_ empty again, release() will later do nothing, so neither AvCmInit(2) nor
        // the holder count is touched for a binding that did not complete.
        entries_.reset();
        library_.Unload();
        return false;
    }
    // Reached only after full success, so each increment is matched by one decrement in release().
    // The table published is that of the latest binding.
    std::lock_guard<std::mutex> lock(tableMutex());
    processTable() = entries_;
    ++holders();
    return true;
}

// Turns a failed result into an EAvestError with the library's text, the operation's name and the
// code counted from AVCMR_ERROR_BASE: base + 5 from AvCmLogin ends in " (AvCmLogin) 5". Calls made
// before there is a login pass 0. It needs entries_ to be set when the code is a failure.
void TAvestBinding::CheckAvestResult(const char* operation, AvResult code, AvHandle login) const {
    if (code == AVCMR_SUCCESS)
        return;
    QString text;
    std::uint32_t length = 0;
    // The first call, with no buffer, asks for the length, the second fetches the text. If either
    // fails the text stays empty and the error still names the operation and code.
    if (entries_->AvCmGetErrorInfo(login, code, 1, nullptr, &length, 8) == AVCMR_SUCCESS &&
        length > 0) {
        QByteArray buffer(static_cast<qsizetype>(length), '\0');
        // The length includes a closing zero byte, which is cut off: 6 bytes give 5 characters.
        // The test for 0 keeps the unsigned subtraction from wrapping round.
        if (entries_->AvCmGetErrorInfo(login, code, 1, buffer.data(), &length, 8) == AVCMR_SUCCESS)
            text =
                text::fromCp1251(buffer.left(static_cast<qsizetype>(length > 0 ? length - 1 : 0)));
    }
    throw EAvestError(text + QStringLiteral(" (") + QString::fromLatin1(operation) +
                      QStringLiteral(") ") +
                      QString::number(static_cast<std::uint32_t>(code - AVCMR_ERROR_BASE)));
}

namespace {

// A value read in two calls: the length, then the bytes.
template <typename Call>
QByteArray twoCalls(const TAvestBinding& b, AvHandle login, const char* first, const char* second,
                    Call call) {
    // first and second name the two calls in an error, so the message tells whether asking for the
    // size or reading the data failed.
    std::uint32_t length = 0;
    b.CheckAvestResult(first, call(nullptr, &length), login);
    QByteArray buffer(static_cast<qsizetype>(length), '\0');
    b.CheckAvestResult(second, call(buffer.data(), &length), login);
    // The second call may report fewer bytes than the first announced: 10 and then 8 leaves 8. The
    // minimum keeps a larger report from extending the result past the bytes that were provided
    // for.
    buffer.resize(static_cast<qsizetype>(
        std::min<std::uint32_t>(length, static_cast<std::uint32_t>(buffer.size()))));
    return buffer;
}

// Drops the closing zero byte of a text value. An empty buffer stays empty, and one holding just
// the zero gives an empty text.
QString asText(const QByteArray& buffer) {
    return text::fromCp1251(buffer.isEmpty() ? buffer : buffer.left(buffer.size() - 1));
}

} // namespace

// Merges the attributes of one certificate into the signer's subject text, one "oid=value" line
// each. An attribute already present is replaced, so when certificates are read one after another
// the later value wins.
void TAvestBinding::ReadAttributeCertificate(AvHandle login, AvHandle certificate,
                                             TCertInfo& info) const {
    const AvestEntries& e = *entries_;
    const QByteArray countBytes =
        twoCalls(*this, login, "AvCmGetCertAttrAVCM_ATTR_COUNT1", "AvCmGetCertAttrAVCM_ATTR_COUNT2",
                 [&](void* buffer, std::uint32_t* length) {
                     return e.AvCmGetCertAttr(certificate, kAttrCount, nullptr, buffer, length, 0);
                 });
    // The count is put together from up to four bytes, lowest first, so neither the buffer's
    // alignment nor a shorter value matters. Bytes 02 01 give 2 + 256 = 258.
    std::uint32_t count = 0;
    for (qsizetype i = 0; i < std::min<qsizetype>(4, countBytes.size()); ++i)
        count |= std::uint32_t(static_cast<unsigned char>(countBytes[i])) << (8 * i);

    const auto oidAt = [&](std::uint32_t index) {
        return asText(
            twoCalls(*this, login, "AvCmGetCertAttrAVCM_ATTR_OID1", "AvCmGetCertAttrAVCM_ATTR_OID2",
                     [&](void* buffer, std::uint32_t* length) {
                         return e.AvCmGetCertAttr(certificate, kAttrOid, &index, buffer, length, 0);
                     }));
    };
    // Looks for the trade permission first, before anything is changed. A certificate without it
    // leaves info exactly as it was.
    bool permitted = false;
    for (std::uint32_t i = 0; i < count && !permitted; ++i)
        permitted = oidAt(i) == QLatin1String(oid::TradePermission);
    if (!permitted)
        return;

    QString subject = info.SubjectString();
    bool addressCleared = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        QString attribute = oidAt(i);
        QString value = asText(twoCalls(
            *this, login, "AvCmGetCertAttrAVCM_ATTR_AS_STRING1",
            "AvCmGetCertAttrAVCM_ATTR_AS_STRING2", [&](void* buffer, std::uint32_t* length) {
                return e.AvCmGetCertAttr(certificate, kAttrAsString, &i, buffer, length, 0);
            }));
        // The attribute certificate's address replaces the signer's, once.
        if (!addressCleared && isAddress(attribute)) {
            // All five lines go together, so parts of the signer's old address cannot mix with the
            // new one. Clearing again at the next address attribute would wipe the lines this
            // certificate has just added.
            for (const char* a : {"2.5.4.17", "2.5.4.6", "2.5.4.8", "2.5.4.7", "2.5.4.9"})
                removeLine(subject, QString::fromLatin1(a));
            addressCleared = true;
        }
        if (attribute == QLatin1String("2.5.29.37")) {
            if (value.contains(QStringLiteral("1.2.643.6.3.1.2.1="))) {
                attribute = QStringLiteral("1.2.643.6.3.1.2.1");
                value = QStringLiteral("Юридическое лицо");
            } else if (value.contains(QStringLiteral("1.2.643.6.3.1.2.2="))) {
                attribute = QStringLiteral("1.2.643.6.3.1.2.2");
                value = QStringLiteral("Физическое лицо");
            } else if (value.contains(QStringLiteral("1.2.643.6.3.1.2.3="))) {
                attribute = QStringLiteral("1.2.643.6.3.1.2.3");
                value = QStringLiteral("Индивидуальный предприниматель");
            }
        }
        // Translated before the date test and removeLine, since both compare with the translated
        // form.
        attribute = TranslateAttributeOID(attribute);
        if (!value.isEmpty() && (attribute == QLatin1String(oid::ProfileCredentialDate) ||
                                 attribute == QLatin1String(oid::ProfileCredentialStart) ||
                                 attribute == QLatin1String(oid::ProfileCredentialEnd))) {
            // Dates are stored as a whole number of days in text form. Midnight in UTC keeps the
            // local time zone from shifting the day.
            const QDate date = text::textToDate(value);
            value = text::floatToText(
                std::trunc(DateTimeToDays(QDateTime(date, QTime(0, 0), Qt::UTC))));
        }
        // No value may add a line of its own.
        value.replace(QLatin1Char('\r'), QLatin1Char(' '));
        // Each character is replaced on its own, so a CR LF pair becomes two spaces.
        value.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // Taking out the old line first leaves one line per attribute, the new one at the end.
        removeLine(subject, attribute);
        if (!attribute.isEmpty() || !value.isEmpty()) {
            // A text whose last line has no line break gets one first, so the
            // new line does not join it.
            if (!subject.isEmpty() && !subject.endsWith(QStringLiteral("\r\n")))
                subject += QStringLiteral("\r\n");
            subject += attribute + QLatin1Char('=') + value + QStringLiteral("\r\n");
        }
        // Stored after each attribute, so if a later read throws, info keeps the attributes merged
        // so far.
        info.SetSubjectString(subject);
        info.SetSubjectOIDString(subject);
    }
}

// Signs the items under one login and returns the signatures in the same order. A failure on any
// item throws, and the signatures already made are not returned.
QList<QByteArray> TAvestBinding::SignMessages(const QList<QByteArray>& items,
                                              TCertInfo& signer) const {
    const AvestEntries& e = *entries_;
    AvHandle login = 0;
    CheckAvestResult("AvCmLogin", e.AvCmLogin(0, 0, &login, kLoginSign), 0);
    Release loginGuard(e.AvCmLogout, login);
    QList<QByteArray> signatures;
    for (qsizetype item = 0; item < items.size(); ++item) {
        const QByteArray& data = items[item];
        AvHandle message = 0;
        CheckAvestResult("AvCmOpenMsg",
                         e.AvCmOpenMsg(login, data.constData(),
                                       static_cast<std::uint32_t>(data.size()), &message,
                                       kOpenContent),
                         login);
        // Lives for one pass of the loop, so each message is closed before the next is opened.
        Release messageGuard(e.AvCmCloseHandle, message);
        // Attribute certificates are attached to the first message only, which also means signer
        // is filled once and not again for every item.
        if (item == 0) {
            const AvSearchBlock block{kAttrCertificates, 0, nullptr};
            AvHandle enumeration = 0;
            const AvResult opened =
                e.AvCmOpenCertEnum(login, 1, &block, &enumeration, kEnumSigning);
            // Having no attribute certificates is no error, so this code is sorted out before the
            // check; the message is then signed without them.
            if (opened != AVCMR_NO_ELEMENTS) {
                CheckAvestResult("AvCmOpenCertEnumAttr", opened, login);
                Release enumerationGuard(e.AvCmCloseHandle, enumeration);
                for (std::uint32_t flags = kEnumFirst;; flags = kEnumNext) {
                    AvHandle certificate = 0;
                    const AvResult got = e.AvCmEnumGet(enumeration, &certificate, flags);
                    // The normal end of the list, tested before the check so that it does not
                    // throw. There is no certificate handle to close at this point.
                    if (got == AVCMR_NOT_FOUND)
                        break;
                    CheckAvestResult("AvCmEnumGetAttr", got, login);
                    Release certificateGuard(e.AvCmCloseHandle, certificate);
                    CheckAvestResult(
                        "AvCmMsgSetAttribute",
                        e.AvCmMsgSetAttribute(message, kAttrCertificates, &certificate, 0, 0, 0),
                        login);
                    ReadAttributeCertificate(login, certificate, signer);
                }
            }
        }
        // Signing comes after the certificates are attached, as they are set on the message that
        // is to be signed.
        CheckAvestResult("AvCmMsgSign", e.AvCmMsgSign(message, kMsgSign), login);
        signatures.append(twoCalls(*this, login, "AvCmGetMsg1", "AvCmGetMsg2",
                                   [&](void* buffer, std::uint32_t* length) {
                                       return e.AvCmGetMsg(message, buffer, length, kGetMsg);
                                   }));
    }
    return signatures;
}

// Returning at all means that AvCmMsgVerifySign succeeded, because every failed step throws. The
// result carries the signature value and the signer's encoded certificate; signer changes only
// through attribute certificates.
AvestVerifyResult TAvestBinding::VerifyMessage(const QByteArray& signature,
                                               const QByteArray& content,
                                               double revocationCheckTime, bool attributeProvider,
                                               TCertInfo& signer) const {
    const AvestEntries& e = *entries_;
    AvestVerifyResult result;
    AvHandle login = 0;
    CheckAvestResult("AvCmLogin", e.AvCmLogin(0, 0, &login, kLoginVerify), 0);
    Release loginGuard(e.AvCmLogout, login);
    AvHandle message = 0;
    CheckAvestResult("AvCmOpenMsg",
                     e.AvCmOpenMsg(login, signature.constData(),
                                   static_cast<std::uint32_t>(signature.size()), &message,
                                   kOpenSigned),
                     login);
    Release messageGuard(e.AvCmCloseHandle, message);
    // The signature was opened without its data, so the content is supplied separately and must be
    // set before verification.
    CheckAvestResult("AvCmSetMsgContent",
                     e.AvCmSetMsgContent(message, content.constData(),
                                         static_cast<std::uint32_t>(content.size())),
                     login);
    AvHandle sign = 0;
    // Index 0 takes the first signature; the certificate, the signature value and the result all
    // belong to that one.
    CheckAvestResult("AvCmGetMsgSign", e.AvCmGetMsgSign(message, 0, &sign, 0), login);
    Release signGuard(e.AvCmCloseHandle, sign);
    AvHandle certificate = 0;
    CheckAvestResult("AvCmFindCertBySign", e.AvCmFindCertBySign(sign, &certificate, 0), login);
    Release certificateGuard(e.AvCmCloseHandle, certificate);
    // revocationCheckTime serves as a switch here: above 0 adds the revocation flag, 0 or less
    // leaves it out. The time itself is not passed on.
    CheckAvestResult("AvCmMsgVerifySign",
                     e.AvCmMsgVerifySign(message, certificate,
                                         revocationCheckTime > 0 ? kVerifyWithRevocation : 0),
                     login);
    result.SignatureValue =
        twoCalls(*this, login, "AvCmGetSignAttr1", "AvCmGetSignAttr2",
                 [&](void* buffer, std::uint32_t* length) {
                     return e.AvCmGetSignAttr(sign, kSignAttrValue, 0, buffer, length, 0);
                 });
    result.SignerCertificate = twoCalls(*this, login, "AvCmGetCertAttr1", "AvCmGetCertAttr2",
                                        [&](void* buffer, std::uint32_t* length) {
                                            return e.AvCmGetCertAttr(certificate, kAttrEncoded,
                                                                     nullptr, buffer, length, 0);
                                        });
    if (!attributeProvider)
        return result;
    // The search block points at the message, whereas SignMessages passes null there.
    const AvSearchBlock block{kAttrCertificates, 0, &message};
    AvHandle enumeration = 0;
    const AvResult opened = e.AvCmOpenCertEnum(login, 1, &block, &enumeration, 0);
    // A message without attribute certificates is still a verified one, so the result is returned
    // as it stands.
    if (opened == AVCMR_NO_ELEMENTS)
        return result;
    CheckAvestResult("AvCmOpenCertEnumAttr", opened, login);
    Release enumerationGuard(e.AvCmCloseHandle, enumeration);
    for (std::uint32_t flags = kEnumFirst;; flags = kEnumNext) {
        AvHandle attributeCertificate = 0;
        const AvResult got = e.AvCmEnumGet(enumeration, &attributeCertificate, flags);
        if (got == AVCMR_NOT_FOUND)
            break;
        CheckAvestResult("AvCmEnumGetAttr", got, login);
        Release attributeGuard(e.AvCmCloseHandle, attributeCertificate);
        const AvParamBlock parameters{1025, 1026};
        std::uint32_t status = 0;
        std::uint32_t detail = 0;
        CheckAvestResult(
            "AvCmVerifyCertStatus",
            e.AvCmVerifyCertStatus(attributeCertificate, 1, &parameters, &status, &detail, 0),
            login);
        // A status of 0 skips the certificate without an error: its attributes are not merged, and
        // the signature's own result stays valid.
        if (status != 0)
            ReadAttributeCertificate(login, attributeCertificate, signer);
    }
    return result;
}

void TAvestBinding::ImportAvestAttrCertifite(const QByteArray& certificate,
                                             bool avestProviderInstalled) const {
    // Checked before entries_ is dereferenced. An absent provider and a missing binding give the
    // same message, which tells the user what to install.
    if (!avestProviderInstalled || entries_ == nullptr)
        throw EAvestError(AvestImportNeedsProviderText());
    const AvestEntries& e = *entries_;
    AvHandle login = 0;
    CheckAvestResult("AvCmLogin", e.AvCmLogin(0, 0, &login, kLoginVerify), 0);
    Release loginGuard(e.AvCmLogout, login);
    CheckAvestResult("AvCmImport",
                     e.AvCmImport(login, kImportAttributeCertificate, certificate.constData(),
                                  static_cast<std::uint32_t>(certificate.size()), 0, 0, 0),
                     login);
}

} // namespace arb::crypto
