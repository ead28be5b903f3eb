#pragma once
// The fake ID-card service: POST {"data": "<Base64>"} to /sign_kta_cms on
// the fake exchange's HTTP server (127.0.0.1, any port) and get the answer
// chosen by the test. Every request is recorded (HTTP version, content type,
// body). Signing decodes the data and signs it with a key of the test PKI:
// a detached CMS SignedData with the signer's certificate, sent in Base64.
// The signer is pluggable (setSigner).

#include "peers/exchange_sim.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace arb::testpki {
class Issued;
}

namespace arb::sim {

class IdCardService {
public:
    static const QString kPath; // "/sign_kta_cms"

    enum class Answer {
        Signature,         // 200 {"error": 36864, "sig": <Base64 signature>}
        SuccessWithoutSig, // 200 {"error": 36864}
        PinCancelled400,   // 400 {"error": 804}
        NoErrorMember,     // 200 {"sig": "..."}
        ErrorAsText,       // 200 {"error": "<the text given>", "sig": "c2ln"}
        NotJson,           // 200 with a body that is not JSON
        Http500,           // 500 with a plain-text body
        Silence,           // never answers
    };

    explicit IdCardService(ExchangeSim& sim);
    ~IdCardService();
    IdCardService(const IdCardService&) = delete;
    IdCardService& operator=(const IdCardService&) = delete;

    void setAnswer(Answer answer, const QString& errorText = {}) {
        answer_ = answer;
        errorText_ = errorText;
    }
    // Turns the decoded data into the signature bytes.
    using Signer = std::function<QByteArray(const QByteArray& data)>;
    void setSigner(Signer signer) { signer_ = std::move(signer); }
    // The CMS signer with the given key.
    static Signer CmsSigner(std::shared_ptr<const testpki::Issued> key);
    // The key of the default signer (made on first use).
    std::shared_ptr<const testpki::Issued> SigningKey();

    struct Request {
        QByteArray version; // "HTTP/1.1"
        QByteArray contentType;
        QByteArray body;
    };
    const QList<Request>& requests() const { return requests_; }
    QString url() const; // the address to give the client

private:
    HttpResponse handle(const HttpRequest& request);

    ExchangeSim& sim_;
    Answer answer_ = Answer::Signature;
    QString errorText_;
    Signer signer_;
    std::shared_ptr<const testpki::Issued> key_;
    QList<Request> requests_;
};

} // namespace arb::sim
