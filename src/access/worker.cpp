/*
 * Carries one service request from the main thread to a worker thread and its outcome back. Launch
 * takes a token from the owner, fills the inputs and starts run, which makes the calls, translates
 * a failure and queues the report with that token. The report runs only if the owner still exists
 * and its generation still equals the token. mutex_ guards the transport pointer and the abandoned
 * flag, through which the main thread stops a transfer.
 */
#include "access/worker.h"

#include "platform/soap/soap_error.h"

#include <QCoreApplication>
#include <set>

namespace arb::access {

namespace {
// Workers alive, touched on the main thread only.
std::set<TServiceThread*>& registry() {
    static std::set<TServiceThread*> r;
    return r;
}
bool g_postRoutine = false;
} // namespace

QString ExceptionText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

TRequestOwner::~TRequestOwner() {
    Abandon();
    link_->owner = nullptr;
}

void TRequestOwner::Abandon() {
    ++generation_;
    if (TServiceThread* w = active_.data())
        w->AbandonTransfer();
    active_ = nullptr;
}

// The raised generation becomes the worker's token: a first request gets 1, a second 2, and a
// report still queued with 1 no longer matches.
quint64 TRequestOwner::Begin(TServiceThread* worker) {
    Abandon();
    active_ = worker;
    return generation_;
}

void TRequestOwner::Done(quint64 token) {
    if (token == generation_)
        active_ = nullptr;
}

TServiceThread::TServiceThread(TRequestOwner& owner, HttpErrorTexts texts)
    : texts_(texts), owner_(&owner), link_(owner.link_) {
    registry().insert(this);
    if (!g_postRoutine) {
        qAddPostRoutine(&TServiceThread::JoinAll);
        g_postRoutine = true;
    }
    // The worker frees itself when it ends (on the main thread).
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TServiceThread::~TServiceThread() {
    if (isRunning()) {
        AbandonTransfer();
        wait();
    }
    registry().erase(this);
}

void TServiceThread::Launch() {
    token_ = owner_->Begin(this);
    SyncGetData();
    start();
}

void TServiceThread::AbandonTransfer() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    if (transport_)
        transport_->abort();
}

// Every transfer is aborted before the first wait, so the waits overlap instead of adding up. The
// loops walk a copy because each delete erases its worker from the registry.
void TServiceThread::JoinAll() {
    const std::set<TServiceThread*> all = registry();
    for (TServiceThread* w : all)
        w->AbandonTransfer();
    for (TServiceThread* w : all)
        delete w; // waits for the thread
}

int TServiceThread::Running() {
    return int(registry().size());
}

soap::TransportSettings TServiceThread::Settings(const QUrl& url, const QString& proxy,
                                                 const QString& user, const QString& password) {
    soap::TransportSettings s;
    s.url = url;
    s.setProxy(proxy);
    s.proxyUser = user;
    s.proxyPassword = password;
    s.timeoutMs = kServiceTimeoutMs;
    return s;
}

void TServiceThread::SetTransportSettings(const soap::TransportSettings& s) {
    std::lock_guard lock(mutex_);
    if (transport_)
        transport_->setSettings(s);
}

void TServiceThread::PostToOwner(std::function<void()> report) {
    const quint64 token = token_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [link = link_, token, report = std::move(report)] {
            TRequestOwner* owner = link->owner;
            if (!owner || owner->Generation() != token)
                return; // abandoned, or the window is gone: the report is dropped
            // Done comes before the report so that the callback finds the owner free and can start
            // its next request.
            owner->Done(token);
            report();
        },
        Qt::QueuedConnection);
}

std::exception_ptr TServiceThread::Translate(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const soap::HttpStatusError& h) {
        FErrorCode = h.status();
        return std::make_exception_ptr(
            EWorkerError(TranslateHTTPError(FErrorCode, h.message(), texts_)));
    } catch (const soap::TransportError& t) {
        FErrorCode = t.code();
        return std::make_exception_ptr(
            EWorkerError(TranslateHTTPError(FErrorCode, t.message(), texts_)));
    } catch (...) {
        // Errors that CallService raises itself pass unchanged, and FErrorCode keeps what was set
        // before the throw, such as -1 for a refusal.
        return e;
    }
}

void TServiceThread::run() {
    try {
        soap::HttpTransport transport(InitialSettings());
        {
            std::lock_guard lock(mutex_);
            transport_ = &transport;
            // A request abandoned before the transport existed had nothing to abort, so the abort
            // is made up for here.
            if (abandoned_)
                transport.abort();
        }
        // Declared after the transport and so destroyed before it: the pointer is cleared under
        // the lock while the transport still exists, and AbandonTransfer cannot reach a dead one.
        struct Release {
            TServiceThread* w;
            ~Release() {
                std::lock_guard lock(w->mutex_);
                w->transport_ = nullptr;
            }
        } release{this};
        try {
            CallService(transport);
            SyncSendData();
            return;
        } catch (...) {
            FException = Translate(std::current_exception());
        }
    } catch (...) {
        FException = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        if (abandoned_) // a silent abort is not reported
            return;
    }
    try {
        HandleException();
    } catch (...) {
    }
    FException = nullptr;
}

} // namespace arb::access
