#pragma once
// The worker frame of the network components. A window starts one worker
// per request through its TRequestOwner: the worker's data callback fills
// its inputs on the main thread before it starts, the worker makes its calls
// on a thread of its own over a transport it owns, and its result or error
// comes back to the main thread as a queued call carrying the owner's
// generation at the start. Abandoning a request raises the generation (so
// later reports are dropped) and aborts the transfer; the thread ends by
// itself and frees itself. Running workers are joined when the application
// ends.

#include "access/http_error.h"
#include "platform/soap/http_transport.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace arb::access {

// The time-out of every service call; its expiry is reported as WinINet 12002.
inline constexpr int kServiceTimeoutMs = 60000;

// A plain error raised by a worker: a refusal of the service, or an HTTP
// failure replaced by its translated text.
class EWorkerError : public std::runtime_error {
public:
    explicit EWorkerError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The text of any exception a worker reports.
QString ExceptionText(const std::exception& e);

class TServiceThread;

// Held by a window: at most one active worker, the generation token, and
// the in-progress flag.
class TRequestOwner : public QObject {
    Q_OBJECT
public:
    explicit TRequestOwner(QObject* parent = nullptr) : QObject(parent) {}
    ~TRequestOwner() override;

    bool InProcess() const { return active_ != nullptr; }
    quint64 Generation() const { return generation_; }
    // Abandons the active worker: no later report of it arrives, and its
    // transfer is aborted. The thread is not killed; it ends by itself.
    void Abandon();

    // What a queued report reaches the owner through: cleared when the
    // owner goes; read on the main thread only.
    struct Link {
        TRequestOwner* owner = nullptr;
    };

private:
    friend class TServiceThread;
    quint64 Begin(TServiceThread* worker); // abandons any active worker first
    void Done(quint64 token);

    QPointer<TServiceThread> active_;
    quint64 generation_ = 0;
    std::shared_ptr<Link> link_ = std::make_shared<Link>(Link{this});
};

class TServiceThread : public QThread {
    Q_OBJECT
public:
    ~TServiceThread() override;

    // The error code: 0 at start, -1 after a refusal, the HTTP status or
    // WinINet number after a transport failure. Touched by the worker only.
    int FErrorCode = 0;

    // Main thread: aborts the transfer; the owner no longer takes reports.
    void AbandonTransfer();

    // Abandons and waits for every running worker (called when the
    // application ends; registered as a post routine on the first start).
    static void JoinAll();
    static int Running();

protected:
    TServiceThread(TRequestOwner& owner, HttpErrorTexts texts);

    // Main thread: the data callback runs (SyncGetData), then the thread starts.
    void Launch();
    virtual void SyncGetData() = 0;
    // Worker thread: the calls of this kind over the transport.
    virtual void CallService(soap::HttpTransport& transport) = 0;
    // Worker thread: queues the results to the result callback.
    virtual void SyncSendData() = 0;
    // Worker thread: queues FException with FErrorCode to the error callback
    // (SyncSendError); not called for an abandoned request.
    virtual void HandleException() = 0;

public:
    // The transport's settings for a service address and the proxy values.
    static soap::TransportSettings Settings(const QUrl& url, const QString& proxy,
                                            const QString& user, const QString& password);
    // Worker thread: replaces the transport's settings (the path loader
    // moves from address to address).
    void SetTransportSettings(const soap::TransportSettings& s);
    virtual soap::TransportSettings InitialSettings() const = 0;

    // Queues a call to the main thread that runs only while the owner still
    // waits for this worker's report.
    void PostToOwner(std::function<void()> report);
    // The translated failure of a caught exception; sets FErrorCode.
    std::exception_ptr Translate(std::exception_ptr e);

    std::exception_ptr FException;
    HttpErrorTexts texts_;

private:
    void run() final;
    TRequestOwner* owner_;                      // main thread only
    std::shared_ptr<TRequestOwner::Link> link_; // copied into every report
    quint64 token_ = 0;
    std::mutex mutex_;
    soap::HttpTransport* transport_ = nullptr; // guarded by mutex_
    bool abandoned_ = false;                   // guarded by mutex_
};

// A worker of one request kind: inputs filled by the data callback, outputs
// handed to the result callback, failures to the error callback (exception
// and error code), each callback a method of the window that started it.
template <class Inputs, class Outputs> class TWorker : public TServiceThread {
public:
    using GetData = std::function<void(Inputs&)>;
    using SendData = std::function<void(const Outputs&)>;
    using SendError = std::function<void(const std::exception&, int)>;

protected:
    TWorker(TRequestOwner& owner, HttpErrorTexts texts, GetData get, SendData send, SendError error)
        : TServiceThread(owner, texts), FGetDataFromComponent(std::move(get)),
          FSendDataToComponent(std::move(send)), FSendErrorToComponent(std::move(error)) {}

    void SyncGetData() override {
        FInputs = Inputs{};
        if (FGetDataFromComponent)
            FGetDataFromComponent(FInputs);
    }
    void SyncSendData() override {
        PostToOwner([cb = FSendDataToComponent, out = FOutputs] {
            if (cb)
                cb(out);
        });
    }
    void HandleException() override {
        PostToOwner([cb = FSendErrorToComponent, e = FException, code = FErrorCode] {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                if (cb)
                    cb(x, code);
            } catch (...) {
                if (cb)
                    cb(std::runtime_error("Unknown error"), code);
            }
        });
    }

    GetData FGetDataFromComponent;
    SendData FSendDataToComponent;
    SendError FSendErrorToComponent;
    Inputs FInputs;
    Outputs FOutputs;
};

} // namespace arb::access
