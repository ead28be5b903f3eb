#pragma once
// The login service of the fake exchange ("/soap/ILoginSRV"), answering as
// the exchange would: GetTempKey gives a fixed one-time key, GetServerDateTime
// a fixed clock; LoginByPassword compares the sent digest with the account's;
// LoginByElectronicSignature splits the provider marker off the signature and
// checks it as a detached CMS SignedData over the key's windows-1251 bytes,
// with a signing time near the served clock. A login that passes gets the
// account's identifiers; any other a fault with the reason.

#include "peers/access_services.h"

#include <QDateTime>

namespace arb::sim {

struct LoginIds {
    QString sessionKey;
    int trader = 0, firm = 0, role = 0;
};

class LoginService {
public:
    explicit LoginService(AccessServices& services);

    // Password accounts: login → the password's digest and the answer.
    struct Account {
        QString login, passwordDigest;
        LoginIds ids;
    };
    QList<Account> accounts;
    // The answer to a signature login that passes.
    LoginIds signatureIds{QStringLiteral("SK-EDS"), 77, 55, 3};

    // The one-time key and its windows-1251 bytes (written out here, not
    // converted, so the client's conversion is what is checked).
    QString tempKey = QStringLiteral("Ключ-7F3A");
    QByteArray tempKeyCp1251 = QByteArray("\xCA\xEB\xFE\xF7-7F3A");
    // The served clock (days since 30.12.1899, local time): now at creation.
    double serverTime = 0;
    int signingTimeSlackSeconds = 600;

    // What the last signature login carried and why it failed (empty: passed).
    int lastProviderType = 0;
    QString lastRefusal;

    static double ToDays(const QDateTime& local);

private:
    ServiceAnswer signatureLogin(const SimCall& call);
    AccessServices& services_;
};

// Checks a detached CMS signature over `content`; returns the reason it
// fails (empty when it holds) and its signing time.
QString CheckDetachedCms(const QByteArray& der, const QByteArray& content, QDateTime& signingTime);

} // namespace arb::sim
