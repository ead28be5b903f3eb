/*
 * Plays the login side of the exchange by installing four scripts on the login service of
 * AccessServices. The scripts read the public fields at the time of the call, so a test may change
 * the key, clock or accounts between requests. A signature login goes through signatureLogin,
 * which unpacks the signature and hands the bytes to CheckDetachedCms. The scripts hold this
 * object's address, so it must live as long as they can be called.
 */
#include "peers/login/login_service.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

namespace arb::sim {

namespace {

ServiceAnswer fault(const QString& text) {
    ServiceAnswer a;
    a.fault = text;
    return a;
}

// Shared by both kinds of login; the identifiers vary, while the zero error code, empty warning
// and language are fixed.
ServiceAnswer loggedIn(const LoginIds& ids) {
    ServiceAnswer a;
    a.outs = {{"AuthorizedUserData", QVariantMap{{"SessionKey", ids.sessionKey},
                                                 {"IDTrader", ids.trader},
                                                 {"IDFirm", ids.firm},
                                                 {"IDRole", ids.role},
                                                 {"ErrorCode", 0},
                                                 {"WarningMessage", QString()},
                                                 {"IDLanguage", QStringLiteral("ru")}}}};
    return a;
}

} // namespace

// Counts milliseconds from local midnight of 30.12.1899 and divides by the 86400000 in a day, so
// 1.5 is noon of the next day. Moments before the epoch come out negative.
double LoginService::ToDays(const QDateTime& local) {
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime);
    return static_cast<double>(epoch.msecsTo(local)) / 86400000.0;
}

LoginService::LoginService(AccessServices& services)
    : serverTime(ToDays(QDateTime::currentDateTime())), services_(services) {
    services_.login.script(QStringLiteral("GetTempKey"), [this](const SimCall&) {
        ServiceAnswer a;
        a.outs = {{"TempKey", tempKey}};
        return a;
    });
    services_.login.script(QStringLiteral("GetServerDateTime"), [this](const SimCall&) {
        ServiceAnswer a;
        a.result = serverTime;
        return a;
    });
    services_.login.script(QStringLiteral("LoginByPassword"), [this](const SimCall& call) {
        const QVariantMap d =
            services_.login.value(call, QStringLiteral("AuthorisationData")).toMap();
        // Login and digest must both match exactly. The fault is the same for an unknown login and
        // a wrong digest.
        for (const Account& acc : accounts)
            if (acc.login == d.value(QStringLiteral("Login")).toString() &&
                acc.passwordDigest == d.value(QStringLiteral("Password")).toString())
                return loggedIn(acc.ids);
        return fault(QStringLiteral("Неверное имя пользователя или пароль"));
    });
    services_.login.script(QStringLiteral("LoginByElectronicSignature"),
                           [this](const SimCall& call) { return signatureLogin(call); });
}

ServiceAnswer LoginService::signatureLogin(const SimCall& call) {
    const QVariantMap d = services_.login.value(call, QStringLiteral("AuthorisationData")).toMap();
    // Cleared first so the fields describe this call; the provider type stays 0 when the call is
    // refused before the marker is read.
    lastProviderType = 0;
    lastRefusal.clear();
    // Keeps the bare reason in lastRefusal for the test, while the client sees it behind a fixed
    // prefix.
    const auto refuse = [this](const QString& why) {
        lastRefusal = why;
        return fault(QStringLiteral("Подпись не принята: ") + why);
    };
    if (d.value(QStringLiteral("TempKey")).toString() != tempKey)
        return refuse(QStringLiteral("not the key issued"));
    const QString marked = d.value(QStringLiteral("TempKeySignature")).toString();
    // The text before the first "!!!" is the provider type and the rest is the signature:
    // "75!!!AAAA" gives at = 2, type 75, and Base64 text from position 5.
    const qsizetype at = marked.indexOf(QStringLiteral("!!!"));
    if (at < 0)
        return refuse(QStringLiteral("no provider marker"));
    bool ok = false;
    lastProviderType = marked.left(at).toInt(&ok);
    if (!ok)
        return refuse(QStringLiteral("provider type is not a number"));
    // With the abort option a bad character yields an empty array instead of being skipped, which
    // is what the isEmpty test below relies on. An empty signature is refused by the same test.
    const QByteArray der = QByteArray::fromBase64(marked.mid(at + 3).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    // The local crypto service's signature is its Base64 text, and the
    // client Base64-encodes what it is given once more.
    const QByteArray cmsDer =
        lastProviderType == 99999
            ? QByteArray::fromBase64(der, QByteArray::AbortOnBase64DecodingErrors)
            : der;
    if (cmsDer.isEmpty())
        return refuse(QStringLiteral("signature is not Base64"));
    QDateTime signingTime;
    // The signature is checked over tempKeyCp1251, whereas the echoed key was compared with
    // tempKey, so a test that changes one must change the other.
    const QString why = CheckDetachedCms(cmsDer, tempKeyCp1251, signingTime);
    if (!why.isEmpty())
        return refuse(why);
    // The signing time may be written as UTC or as the local time unchanged.
    const QDateTime asWritten(signingTime.date(), signingTime.time(), Qt::LocalTime);
    // Takes the smaller of the two distances. At UTC+3, a local 12:00 written as if it were UTC is
    // three hours off once converted, but matches when read as written.
    const double off = std::min(std::fabs(serverTime - ToDays(signingTime.toLocalTime())),
                                std::fabs(serverTime - ToDays(asWritten)));
    // The difference is in days, so 86400 turns it into seconds; the slack applies both before and
    // after the served clock.
    if (off * 86400.0 > signingTimeSlackSeconds)
        return refuse(QStringLiteral("signing time is off the served clock"));
    return loggedIn(signatureIds);
}

// Sets signingTime only when the signature verifies and a signing time is found; otherwise the
// caller's value is left alone.
QString CheckDetachedCms(const QByteArray& der, const QByteArray& content, QDateTime& signingTime) {
    // d2i_CMS_ContentInfo advances the pointer it is given, hence a separate variable.
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, der.size());
    if (!cms)
        return QStringLiteral("not a CMS message");
    QString why;
    // The memory BIO reads the bytes of content in place, so content must stay alive until the BIO
    // is freed.
    BIO* data = BIO_new_mem_buf(content.constData(), static_cast<int>(content.size()));
    // The signer's certificate travels in the message; the chain is the
    // exchange's concern, the signature over the key is checked here.
    if (CMS_verify(cms, nullptr, nullptr, data, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) !=
        1)
        why = QStringLiteral("signature does not verify over the key");
    BIO_free(data);
    if (why.isEmpty()) {
        // Reads the time from the first signer. Each lookup falls through to null or -1 when the
        // one before found nothing, and all such cases end in "no signing time".
        STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
        CMS_SignerInfo* si =
            sk_CMS_SignerInfo_num(signers) > 0 ? sk_CMS_SignerInfo_value(signers, 0) : nullptr;
        const int idx = si ? CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1) : -1;
        X509_ATTRIBUTE* attr = idx >= 0 ? CMS_signed_get_attr(si, idx) : nullptr;
        ASN1_TYPE* t = attr ? X509_ATTRIBUTE_get0_type(attr, 0) : nullptr;
        std::tm tm{};
        // Both ASN.1 time forms are accepted. std::tm counts years from 1900 and months from 0, so
        // 124 and 0 become January 2024.
        if (t && (t->type == V_ASN1_UTCTIME || t->type == V_ASN1_GENERALIZEDTIME) &&
            ASN1_TIME_to_tm(t->value.utctime, &tm) == 1)
            signingTime = QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                                    QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
        else
            why = QStringLiteral("no signing time");
    }
    // The signer, attribute and time pointers all lead into the message, so it is freed after
    // their last use.
    CMS_ContentInfo_free(cms);
    // A failed check leaves entries in the thread's OpenSSL error queue, where later code could
    // take them for its own.
    ERR_clear_error();
    return why;
}

} // namespace arb::sim
