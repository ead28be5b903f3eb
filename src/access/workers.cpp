/*
 * Supplies what differs between the request kinds: the texts for HTTP failures, the service
 * address and the sequence of calls. Each Start builds a worker and launches it; on the worker
 * thread InitialSettings then sets up the transport, and CallService reads FInputs and fills
 * FOutputs. Returning normally sends FOutputs to the result callback, while throwing leads to the
 * error callback unless the request was abandoned. Code that reports a refusal as -1 therefore
 * sets FErrorCode before it throws.
 */
#include "access/workers.h"

#include "platform/text/md5.h"
#include "platform/text/text.h"

namespace arb::access {

namespace {
QString narrow(const QString& s) {
    return text::fromCp1251(text::toCp1251(s));
}
} // namespace

// ---- path loader

TPathLoaderThread* TPathLoaderThread::Start(TRequestOwner& owner, GetData get, SendData send,
                                            SendError error) {
    auto* w = new TPathLoaderThread(owner, HttpErrorTexts::PathLoader, std::move(get),
                                    std::move(send), std::move(error));
    // Launch calls get before the thread starts, so get has finished when Start returns; send and
    // error run later, from the main thread's event loop.
    w->Launch();
    return w;
}

soap::TransportSettings TPathLoaderThread::InitialSettings() const {
    // The address stays empty here because CallService picks one per attempt; the proxy values and
    // time-out set now are carried over.
    return Settings(QUrl(), FInputs.Proxy, FInputs.ProxyUserName, FInputs.ProxyPassword);
}

void TPathLoaderThread::CallService(soap::HttpTransport& t) {
    QStringList lines;
    for (const QString& line : FInputs.URLs)
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed());
    if (lines.isEmpty())
        throw EWorkerError(QStringLiteral("Не задан адрес сервиса подключения"));
    // With the list "", " a ", "b" two attempts remain. If a refuses, the code becomes -1, the
    // catch swallows the error and b starts again from 0; if b refuses too, its error leaves the
    // loop with -1.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool last = i + 1 == lines.size();
        FErrorCode = 0;
        soap::TransportSettings s = t.settings();
        s.url = ServiceUrl(lines.at(i), IPathLoaderSrv::kPathName);
        t.setSettings(s);
        // Drops whatever a failed attempt left in the outputs, so the answer comes from one
        // address alone.
        FOutputs = {};
        QString msg;
        try {
            PathLoaderSrvProxy srv(t);
            if (srv.GetDllPathAndMenu(FInputs.SoftwareID, FInputs.MenuID, FOutputs.Menu,
                                      FOutputs.Paths, msg))
                return;
            FErrorCode = -1;
            throw EWorkerError(msg);
        } catch (...) {
            // An aborted transfer ends the loop at once; otherwise an abandoned request would go
            // on to try the remaining addresses.
            if (last || t.aborted())
                throw;
        }
    }
}

// ---- update check

TUpdateThread* TUpdateThread::Start(TRequestOwner& owner, GetData get, SendData send,
                                    SendErrorToForm error) {
    auto* w = new TUpdateThread(owner, HttpErrorTexts::Update, std::move(get), std::move(send),
                                [error = std::move(error)](const std::exception& e, int) {
                                    if (error)
                                        error(e);
                                });
    w->Launch();
    return w;
}

soap::TransportSettings TUpdateThread::InitialSettings() const {
    return Settings(ServiceUrl(FInputs.URL, IUpdateSrv::kPathName), FInputs.Proxy,
                    FInputs.ProxyUserName, FInputs.ProxyPassword);
}

void TUpdateThread::CallService(soap::HttpTransport& t) {
    UpdateSrvProxy srv(t);
    QString errMsg;
    int errCode = 0;
    (void)srv.CheckVersionNew(FInputs.SoftwareID, FInputs.Version, errMsg, errCode);
    // A non-zero errCode is still an answer and goes to the result callback; only exceptions take
    // the error path.
    FOutputs.ErrMsg = narrow(errMsg);
    FOutputs.ErrCode = errCode;
}

// ---- notices

TMessageBoardThread* TMessageBoardThread::Start(TRequestOwner& owner, GetData get, SendData send,
                                                SendError error) {
    auto* w = new TMessageBoardThread(owner, HttpErrorTexts::LoginNotices, std::move(get),
                                      std::move(send), std::move(error));
    w->Launch();
    return w;
}

soap::TransportSettings TMessageBoardThread::InitialSettings() const {
    return Settings(ServiceUrl(FInputs.URL, IQuorbInfo::kPathName), FInputs.Proxy,
                    FInputs.ProxyUserName, FInputs.ProxyPassword);
}

void TMessageBoardThread::CallService(soap::HttpTransport& t) {
    NoticesProxy srv(t);
    QString response;
    if (!srv.GetNotices(FInputs.SoftwareID, response)) {
        FErrorCode = -1;
        throw EWorkerError(response);
    }
    FOutputs.Response = narrow(response);
}

// ---- login

namespace {
// Fills a password with zeros when the call ends, however it ends.
struct WipeOnExit {
    QString& text;
    ~WipeOnExit() {
        // QString holds 16-bit units, so the length is converted to bytes: 8 characters make 16.
        if (!text.isEmpty())
            md5::secureWipe(text.data(), text.size() * sizeof(QChar));
        text.clear();
    }
};
} // namespace

TClienLoginThread* TClienLoginThread::Start(TRequestOwner& owner, GetData get, SendData send,
                                            SendError error) {
    auto* w = new TClienLoginThread(owner, HttpErrorTexts::LoginNotices, std::move(get),
                                    std::move(send), std::move(error));
    w->Launch();
    return w;
}

soap::TransportSettings TClienLoginThread::InitialSettings() const {
    return Settings(ServiceUrl(FInputs.LoginURL, ILogin::kPathName), FInputs.Proxy,
                    FInputs.ProxyUserName, FInputs.ProxyPassword);
}

void TClienLoginThread::CallService(soap::HttpTransport& t) {
    if (!FInputs.DigestPassword)
        throw EWorkerError(QStringLiteral("No password digest is set up"));
    // Needs a name: an unnamed temporary would be destroyed, and the password emptied, before the
    // digest is taken.
    const WipeOnExit wipe{FInputs.Password};
    LoginProxy srv(t);
    TAuthorisationData data;
    data.Login = FInputs.Login;
    // Runs on the worker thread, so the supplied function must not touch widgets.
    data.Password = FInputs.DigestPassword(FInputs.Password);
    data.IDApplication = FInputs.SoftwareID;
    data.ApplicationVersion = FInputs.Version;
    TAuthorizedUserData user;
    srv.LoginByPassword(data, user);
    // Filled by position in the field order of TLoginAnswer, whose last three fields are all int:
    // a swapped order would compile unnoticed.
    FOutputs = {user.SessionKey, user.IDTrader, user.IDFirm, user.IDRole};
}

TClienLoginThreadDS* TClienLoginThreadDS::Start(TRequestOwner& owner, GetData get, SendData send,
                                                SendError error) {
    auto* w = new TClienLoginThreadDS(owner, HttpErrorTexts::LoginNotices, std::move(get),
                                      std::move(send), std::move(error));
    w->Launch();
    return w;
}

void TClienLoginThreadDS::CallService(soap::HttpTransport& t) {
    if (!FInputs.SignTempKey)
        throw EWorkerError(QStringLiteral("No signature is set up"));
    const WipeOnExit wipe{FInputs.Password};
    LoginProxy srv(t);
    QString tempKey;
    srv.GetTempKey(tempKey);
    // SignTempKey takes both the key and the server's time, so these two calls must come before
    // it.
    const double signingTime = srv.GetServerDateTime();
    TAuthorisationDataEDS data;
    data.TempKey = tempKey;
    data.TempKeySignature = FInputs.SignTempKey(tempKey, signingTime, FInputs.Password);
    data.IDApplication = FInputs.SoftwareID;
    data.ApplicationVersion = FInputs.Version;
    TAuthorizedUserData user;
    TSignerCertificateData cert;
    srv.LoginByElectronicSignature(data, user, cert);
    FOutputs = {user.SessionKey, user.IDTrader, user.IDFirm, user.IDRole};
}

TClienLoginThreadIDCard* TClienLoginThreadIDCard::Start(TRequestOwner& owner, GetData get,
                                                        SendData send, SendError error) {
    // With no CallService of its own, this worker runs the sequence of TClienLoginThreadDS; a
    // different signature can come only from the SignTempKey that get puts in.
    auto* w = new TClienLoginThreadIDCard(owner, HttpErrorTexts::LoginNotices, std::move(get),
                                          std::move(send), std::move(error));
    w->Launch();
    return w;
}

} // namespace arb::access
