/*
 * Registers one handler on the fake exchange that records each request and returns the answer
 * selected by the test. Its responses are marked as not SOAP, so the exchange's wire switches
 * leave them alone. When a signature is wanted, the handler decodes the data and calls the signer,
 * creating a default one over a test key if none is set. The handler holds a pointer to the
 * service, so the service must stay alive while the exchange can deliver requests.
 */
#include "peers/idcard/idcard_service.h"

#include "test_pki.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace arb::sim {

const QString IdCardService::kPath = QStringLiteral("/sign_kta_cms");

namespace {

HttpResponse json(int status, const QJsonObject& o) {
    HttpResponse r;
    r.status = status;
    r.reason = status == 200 ? "OK" : status == 400 ? "Bad Request" : "Error";
    r.contentType = "application/json; charset=utf-8";
    r.body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    r.isSoap = false;
    return r;
}

} // namespace

IdCardService::IdCardService(ExchangeSim& sim) : sim_(sim) {
    // The empty action makes this the path's fallback, so requests need no SOAPAction header.
    sim_.addHandler(kPath, QString(), [this](const HttpRequest& r) { return handle(r); });
}

IdCardService::~IdCardService() = default;

QString IdCardService::url() const {
    return sim_.baseUrl() + kPath;
}

// The lambda holds its own share of the key, so the signer stays usable after the caller lets go
// of it.
IdCardService::Signer IdCardService::CmsSigner(std::shared_ptr<const testpki::Issued> key) {
    return [key](const QByteArray& data) { return testpki::TestPki::SignCms(*key, data, true); };
}

// Later calls return the same key, so a test can compare a signature with the certificate it gets
// here.
std::shared_ptr<const testpki::Issued> IdCardService::SigningKey() {
    if (!key_) {
        const testpki::TestPki pki;
        testpki::CertRequest req;
        // The two attribute types are the country and the common name.
        req.subject = {
            {QStringLiteral("2.5.4.6"), QStringLiteral("BY")},
            {QStringLiteral("2.5.4.3"), QStringLiteral("Держатель идентификационной карты")}};
        key_ = pki.Issue(req);
    }
    return key_;
}

HttpResponse IdCardService::handle(const HttpRequest& request) {
    // Recorded before parsing, so malformed requests can be inspected too.
    requests_.append({request.version, request.header("Content-Type"), request.body});
    // A body that is not a JSON object yields an empty object; in the Signature case the signer
    // then receives empty data rather than an error being returned.
    const QJsonObject in = QJsonDocument::fromJson(request.body).object();
    switch (answer_) {
    case Answer::Signature: {
        if (!signer_)
            signer_ = CmsSigner(SigningKey());
        const QByteArray data =
            QByteArray::fromBase64(in.value(QStringLiteral("data")).toString().toLatin1());
        return json(200, {{QStringLiteral("error"), 36864},
                          {QStringLiteral("sig"), QString::fromLatin1(signer_(data).toBase64())}});
    }
    case Answer::SuccessWithoutSig:
        return json(200, {{QStringLiteral("error"), 36864}});
    case Answer::PinCancelled400:
        return json(400, {{QStringLiteral("error"), 804}});
    case Answer::NoErrorMember:
        return json(200, {{QStringLiteral("sig"), QStringLiteral("c2ln")}});
    case Answer::ErrorAsText:
        return json(200, {{QStringLiteral("error"), errorText_},
                          {QStringLiteral("sig"), QStringLiteral("c2ln")}});
    case Answer::NotJson: {
        // Starting from json() keeps isSoap false; the type and body are then replaced.
        HttpResponse r = json(200, {});
        r.contentType = "text/html";
        r.body = "<html><body>Card reader service</body></html>";
        return r;
    }
    case Answer::Http500: {
        HttpResponse r = json(500, {});
        r.reason = "Internal Server Error";
        r.contentType = "text/plain";
        r.body = "reader failure\n";
        return r;
    }
    case Answer::Silence: {
        HttpResponse r = json(200, {{QStringLiteral("error"), 36864}});
        // One day is 86400000 ms, which fits an int and outlasts any client timeout a test would
        // wait for.
        r.delayMs = 24 * 3600 * 1000;
        return r;
    }
    }
    return json(500, {});
}

} // namespace arb::sim
