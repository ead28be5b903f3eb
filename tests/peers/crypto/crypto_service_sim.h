#pragma once
// A fake local crypto service on 127.0.0.1 (port 0, the real one reported),
// on its own thread. It answers as a service would (certificate list,
// signing with a key of the test PKI, verification, wrapping and IAP), or
// with what a test queued for the next connections: raw bytes, bytes in
// pieces, or silence. It records every request.

#include "peers/pki/test_pki.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace arb::peers {

struct CryptoRequest {
    std::uint8_t type = 0;
    QByteArray body;
    QString operation;                // the root's Type
    QMap<QString, QString> fields;    // child element → text
    QMap<QString, QString> encodings; // child element → its Encoding attribute
};

// A certificate the service holds: its identifier, the "Certificate" element
// it answers with, and the key it signs with.
struct SimCertificate {
    QString id;
    QString password;
    QString element;
    std::shared_ptr<testpki::Issued> key;
};

class CryptoServiceSim {
public:
    CryptoServiceSim();
    ~CryptoServiceSim();
    CryptoServiceSim(const CryptoServiceSim&) = delete;
    CryptoServiceSim& operator=(const CryptoServiceSim&) = delete;

    std::uint16_t port() const { return port_; }
    const testpki::TestPki& pki() const { return pki_; }

    // The certificates of the list and of signing; `validAmount` < 0 says
    // their number.
    void setCertificates(const QList<SimCertificate>& certificates, int validAmount = -1);

    // The next connection gets these bytes (after its request is read), then
    // the line closes; `pauseMs` between the pieces.
    void queueAnswer(const QList<QByteArray>& pieces, int pauseMs = 0);
    // The next connection reads the request and says nothing until the
    // client goes.
    void queueSilence();

    QList<CryptoRequest> requests() const;

    // A package: type byte, length little-endian, body.
    static QByteArray package(std::uint8_t type, const QByteArray& body);
    // An answer document with the declaration, root "OperationResponse".
    static QByteArray answer(const QString& type, const QString& inner);
    static QByteArray errorReport(const QString& text);
    // A "Certificate" element: Subject and Issuer attributes by OID, the
    // Extensions' inner XML as given, validity texts and key.
    static QString certificateElement(const QList<QPair<QString, QString>>& subject,
                                      const QList<QPair<QString, QString>>& issuer,
                                      const QString& extensions, const QString& notBefore,
                                      const QString& notAfter, const QString& publicKey);

private:
    struct Scripted {
        QList<QByteArray> pieces;
        int pauseMs = 0;
        bool silence = false;
    };
    void run();
    void serve(int fd);
    QByteArray respond(const CryptoRequest& request);

    testpki::TestPki pki_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    QList<SimCertificate> certificates_;
    int validAmount_ = -1;
    QList<Scripted> script_;
    QList<CryptoRequest> requests_;
    std::thread thread_;
};

} // namespace arb::peers
