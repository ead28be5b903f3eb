#pragma once
// The six workers of the network components, each one request kind in the
// frame of worker.h. A window starts one with Start(owner, callbacks); the
// worker runs at once and frees itself when it ends.

#include "access/services.h"
#include "access/worker.h"

#include <QStringList>

namespace arb::access {

// Proxy values as every worker takes them: "host:port" (empty: the system's
// proxy), user and password.
struct TProxyValues {
    QString Proxy, ProxyUserName, ProxyPassword;
};

// ---- path loader

struct TPathLoaderRequest : TProxyValues {
    QStringList URLs; // the address list as given; blank lines are skipped
    QString SoftwareID, MenuID;
};
struct TPathLoaderAnswer {
    QString Menu, Paths;
};

// Tries each non-blank address in order with GetDllPathAndMenu; the first
// that accepts gives the result. A failure moves on to the next address; the
// one of the last address is reported (a refusal with code -1 and the
// service's text, an HTTP failure with its status and translated text).
// Each address starts with code 0. No address at all is reported as
// "Не задан адрес сервиса подключения".
class TPathLoaderThread : public TWorker<TPathLoaderRequest, TPathLoaderAnswer> {
public:
    static TPathLoaderThread* Start(TRequestOwner& owner, GetData get, SendData send,
                                    SendError error);

protected:
    using TWorker::TWorker;
    soap::TransportSettings InitialSettings() const override;
    void CallService(soap::HttpTransport& t) override;
};

// ---- update check

struct TUpdateRequest : TProxyValues {
    QString SoftwareID, Version, URL; // URL: the update service's base address
};
struct TUpdateAnswer {
    QString ErrMsg; // narrowed to the 8-bit code page
    int ErrCode = 0;
};

// CheckVersionNew with the software id and version; its function result is
// ignored. Failures are translated with the update texts; the error
// callback receives the exception alone.
class TUpdateThread : public TWorker<TUpdateRequest, TUpdateAnswer> {
public:
    using SendErrorToForm = std::function<void(const std::exception&)>;
    static TUpdateThread* Start(TRequestOwner& owner, GetData get, SendData send,
                                SendErrorToForm error);

protected:
    using TWorker::TWorker;
    soap::TransportSettings InitialSettings() const override;
    void CallService(soap::HttpTransport& t) override;
};

// ---- notices

struct TNoticesRequest : TProxyValues {
    QString SoftwareID, URL; // URL: the notice service's base address
};
struct TNoticesAnswer {
    QString Response; // narrowed to the 8-bit code page
};

// GetNotices with the software id as the request; false is a refusal
// (code -1, the response as its text).
class TMessageBoardThread : public TWorker<TNoticesRequest, TNoticesAnswer> {
public:
    static TMessageBoardThread* Start(TRequestOwner& owner, GetData get, SendData send,
                                      SendError error);

protected:
    using TWorker::TWorker;
    soap::TransportSettings InitialSettings() const override;
    void CallService(soap::HttpTransport& t) override;
};

// ---- login

struct TLoginRequest : TProxyValues {
    QString Login;
    QString Password; // the login's password, or the certificate's; wiped after use
    QString SoftwareID, Version, LoginURL;
    // The password's digest as sent (password mode), and the signature of
    // the one-time key at the server's time with its provider marker
    // (signature modes): supplied by the login window from the digest and
    // signing layers.
    std::function<QString(const QString& password)> DigestPassword;
    std::function<QString(const QString& tempKey, double signingTime, const QString& password)>
        SignTempKey;
};
struct TLoginAnswer {
    QString SessionKey;
    int TraderID = 0, FirmID = 0, Role = 0;
};

// Password login: LoginByPassword with a new TAuthorizedUserData.
class TClienLoginThread : public TWorker<TLoginRequest, TLoginAnswer> {
public:
    static TClienLoginThread* Start(TRequestOwner& owner, GetData get, SendData send,
                                    SendError error);

protected:
    using TWorker::TWorker;
    soap::TransportSettings InitialSettings() const override;
    void CallService(soap::HttpTransport& t) override;
};

// Signature login: GetTempKey, GetServerDateTime, the signature, then
// LoginByElectronicSignature with a new TAuthorizedUserData and a new,
// empty TSignerCertificateData.
class TClienLoginThreadDS : public TClienLoginThread {
public:
    static TClienLoginThreadDS* Start(TRequestOwner& owner, GetData get, SendData send,
                                      SendError error);

protected:
    using TClienLoginThread::TClienLoginThread;
    void CallService(soap::HttpTransport& t) override;
};

// ID-card login: the same calls; the signature comes from the card.
class TClienLoginThreadIDCard : public TClienLoginThreadDS {
public:
    static TClienLoginThreadIDCard* Start(TRequestOwner& owner, GetData get, SendData send,
                                          SendError error);

protected:
    using TClienLoginThreadDS::TClienLoginThreadDS;
};

} // namespace arb::access
