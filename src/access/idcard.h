#pragma once
// The client of the ID-card service: a separate program on the trader's
// workstation that talks to the card reader and signs what it is sent. The
// client posts {"data": <Base64 text>} as JSON and turns the answer into the
// signature ("sig") or into the service's error text for its "error" code.
//
// The service speaks plain HTTP on a port of this machine; the signature it
// makes is checked by the exchange, so nothing here is secret on the wire.

#include <QString>
#include <memory>
#include <stdexcept>
#include <vector>

namespace arb::soap {
class HttpTransport;
}

namespace arb::access {

// The service's address (a setting); the ID-card login worker uses it.
inline const QString kDefaultIdCardReaderUrl = QStringLiteral("http://localhost:8084/sign_kta_cms");

// The result code of a signature made; a missing or null "error" reads as
// kIdCardNoCode.
inline constexpr int kIdCardSuccess = 36864; // 0x9000
inline constexpr int kIdCardNoCode = -99;

// One row of the service's result codes: the codes first..last share a text.
struct IdCardCodeRow {
    int first;
    int last;
    const char16_t* text;
};
// Every row, in the service's order.
const std::vector<IdCardCodeRow>& IdCardCodeTable();
// The text for a result code other than success: the table's, or
// "Неизвестная ошибка, код " followed by the code in decimal.
QString IdCardErrorText(int code);

// A signature the service did not make: the text is one of the above.
class EIdCardError : public std::runtime_error {
public:
    explicit EIdCardError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Time-outs of the POST (ours; the service sets none): connecting, and the
// answer, which waits while the trader enters the PIN at the reader.
struct IdCardTimeouts {
    int connectMs = 10000;
    int answerMs = 300000;
};

// Posts one member to the service and returns the answer.
class TIdCardPostRequestManager {
public:
    explicit TIdCardPostRequestManager(const QString& idCardReaderUrl,
                                       IdCardTimeouts timeouts = {});
    ~TIdCardPostRequestManager();
    TIdCardPostRequestManager(const TIdCardPostRequestManager&) = delete;
    TIdCardPostRequestManager& operator=(const TIdCardPostRequestManager&) = delete;

    // `aRequest` "name:value" adds the string member name = value (split at
    // the first colon); a text without a colon sends an empty object. The
    // object goes as UTF-8 JSON over HTTP/1.1; the body of a success or of
    // status 400 is the answer. Any other status raises
    // soap::HttpStatusError, a failed transfer soap::TransportError (12002
    // after a time-out). Nothing is retried.
    void SendRequestAndReceiveResponse(const QString& aRequest, QString& aResponse);

    QString fIdCardReaderUrl;
    QString fsJSON; // the JSON text last sent

private:
    std::unique_ptr<soap::HttpTransport> fHTTP;
};

class TIDCardOperation {
public:
    explicit TIDCardOperation(const QString& idCardReaderUrl, IdCardTimeouts timeouts = {});

    // Sends "data:" + aData and returns the signature text, or raises
    // EIdCardError with a text above, the transport's error, or
    // text::ConvertError for an "error" that is not an integer.
    void SignStringIdCard(const QString& aData, QString& aSignature);

    QString fIdCardReaderUrl;
    IdCardTimeouts fTimeouts;
};

// Signs `data` (Base64 text) by the ID-card service at `serviceAddress`.
void SignStringByIdCard(const QString& data, QString& signature, const QString& serviceAddress,
                        IdCardTimeouts timeouts = {});

} // namespace arb::access
