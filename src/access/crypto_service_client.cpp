/*
 * Sends crypto requests to a service over the network and turns its answers into out values, a
 * Boolean and an error text. Operations on content first pass withContent, which resets the out
 * values and encodes the bytes or the file as base64. The request then goes through
 * TCryptoOperation::run: a build step fills m_requestCreator, exchange sends that package, and a
 * read step hands the answer to a TResponseManager. The request creator is state shared by the
 * operations of one object, so an object must finish one call before the next starts. The free
 * functions at the end wrap single calls and also stop exceptions that are not std::exception.
 */
#include "access/crypto_service_client.h"

#include "access/crypto_service_answer.h"
#include "access/crypto_service_socket.h"

#include <exception>

namespace arb::access {

using crypto::TCertificateInfo;

namespace {

// Clears the out values, encodes the content, runs the step; an error on
// the way puts `prefix` before the text gathered so far.
template <typename Encode, typename Step, typename ClearOut>
bool withContent(const char* prefix, QString& error, Encode encode, Step step, ClearOut clearOut) {
    // The out values are cleared before the content is encoded, so an out buffer must not be the
    // same object as the input: passing one QByteArray as both content and signature would empty
    // the content first.
    clearOut();
    error.clear();
    try {
        // The base64 text lives only for this call. The step gets it by reference and must use it
        // before returning, which holds here because the steps run synchronously.
        QByteArray base64;
        if (!encode(base64))
            return false;
        // A plain false from encode or step leaves the error text as they wrote it, without the
        // prefix. Only an exception adds one.
        return step(base64);
    } catch (const std::exception&) {
        // The prefix goes in front of what was already gathered: with "X" in error, "Ошибка
        // подписи. " gives "Ошибка подписи. X". Since run catches std::exception itself, a failure
        // inside run gets its prefix there and is not prefixed a second time here.
        error = QString::fromUtf8(prefix) + error;
        return false;
    }
}

} // namespace

// Only stores the settings; the network object is made later, in exchange. The two timeouts are
// neighbouring ints, sending first and receiving second, so a swapped pair would still compile.
TCryptoOperation::TCryptoOperation(const QString& hostCriptoservise, int portCryptoservise,
                                   int sendTimeout, int reciveTimeout)
    : m_portCS(portCryptoservise), m_hostCS(hostCriptoservise), m_reciveTimeout(reciveTimeout),
      m_sendTimeout(sendTimeout) {}

// Needs a finished package in m_requestCreator, so a CreateBuf method has to run first. The
// network object is local, which gives each exchange its own and means the answer must be taken
// out before this method returns. On failure body and size stay untouched.
bool TCryptoOperation::exchange(QByteArray& body, int& size, QString& error) {
    TWinsockNetworkManager network(m_hostCS, m_portCS, m_sendTimeout, m_reciveTimeout);
    if (!network.SendRequstAndReciveResponse(m_requestCreator.PackageType(),
                                             m_requestCreator.BufferForPackage(),
                                             m_requestCreator.SizeBufferForPackage(), error))
        return false;
    body = network.XmlBufferFromCS();
    size = network.SizeXmlBufferFromCS();
    return true;
}

// Fixes the order build, exchange, read, because exchange sends whatever package the creator holds
// at that moment. If build throws, nothing is sent, so a package left from an earlier operation
// cannot go out in its place. Exceptions derived from std::exception end here as false with the
// prefix; others pass through to the caller.
template <typename Build, typename Read>
bool TCryptoOperation::run(const char* prefix, QString& error, Build build, Read read) {
    try {
        build();
        QByteArray body;
        int size = 0;
        // The exchange has already written its own text to error, so that text is returned without
        // the operation's prefix.
        if (!exchange(body, size, error))
            return false;
        TResponseManager answers;
        return read(answers, body, size);
    } catch (const std::exception&) {
        error = QString::fromUtf8(prefix) + error;
        return false;
    }
}

// There is no content to encode, so this operation does without withContent and clears its out
// values itself. The list is cleared again on failure, so entries the reader added before it
// failed do not reach the caller.
bool TCryptoOperation::GetCertificateList(crypto::TArrayCertificateInfo& ACetificateList,
                                          QString& AErrorMessage) {
    ACetificateList.clear();
    AErrorMessage.clear();
    const bool ok = run(
        "Ошибка при выполнении криптооперации", AErrorMessage,
        [&] { m_requestCreator.CreateBufForSignCertificateList(); },
        [&](TResponseManager& answers, const QByteArray& body, int size) {
            return answers.XmlBufWithCertificatesToCertificateList(body, size, ACetificateList,
                                                                   AErrorMessage);
        });
    if (!ok)
        ACetificateList.clear();
    return ok;
}

// Shared by SignStream and SignFile once their content is base64. The Boolean of
// CreateBufForSignString is ignored because that method returns true whenever it returns; a
// failure there comes as an exception, which run handles.
bool TCryptoOperation::sign(const QString& id, const QString& password, const QDateTime& now,
                            const QByteArray& base64, QByteArray& signature, TCertificateInfo& info,
                            QString& error) {
    return run(
        "Ошибка подписи. ", error,
        [&] { m_requestCreator.CreateBufForSignString(id, password, now, base64); },
        [&](TResponseManager& answers, const QByteArray& body, int size) {
            return answers.GetSignatureAndCertificateInfoFromXmlBuff(body, size, signature, info,
                                                                     error);
        });
}

// Empty content is refused by the encoder, so nothing is sent for it. Only ASignature is cleared
// beforehand; ACertificateInfo keeps the caller's value until the answer is read, so use it only
// after true.
bool TCryptoOperation::SignStream(const QString& AIDCertificate, const QString& APassword,
                                  const QDateTime& ANow, const QByteArray& AContent,
                                  QByteArray& ASignature, TCertificateInfo& ACertificateInfo,
                                  QString& AErrorMessage) {
    return withContent(
        "Ошибка подписи. ", AErrorMessage,
        [&](QByteArray& base64) {
            return TBase64Converter().EncodeMemoryStreamToBase64(AContent, base64, AErrorMessage);
        },
        [&](const QByteArray& base64) {
            return sign(AIDCertificate, APassword, ANow, base64, ASignature, ACertificateInfo,
                        AErrorMessage);
        },
        [&] { ASignature.clear(); });
}

// Differs from SignStream only in the encoder. The whole file is read and encoded before a
// connection is made, so a missing or unopenable file fails without any network traffic.
bool TCryptoOperation::SignFile(const QString& AIDCertificate, const QString& APassword,
                                const QDateTime& ANow, const QString& AFileName,
                                QByteArray& ASignature, TCertificateInfo& ACertificateInfo,
                                QString& AErrorMessage) {
    return withContent(
        "Ошибка подписи. ", AErrorMessage,
        [&](QByteArray& base64) {
            return TBase64Converter().EncodeFileToBase64(AFileName, base64, AErrorMessage);
        },
        [&](const QByteArray& base64) {
            return sign(AIDCertificate, APassword, ANow, base64, ASignature, ACertificateInfo,
                        AErrorMessage);
        },
        [&] { ASignature.clear(); });
}

// AContent is encoded here, but ASignature goes to the request creator as it is, in the byte form
// that SignStream returns. No out value is reset beforehand, so AVerifyInfo and ACertificateInfo
// have meaning only after true.
bool TCryptoOperation::VerifySignature(const QByteArray& AContent, const QByteArray& ASignature,
                                       crypto::TVerifyInfo& AVerifyInfo,
                                       TCertificateInfo& ACertificateInfo, QString& AErrorMessage) {
    return withContent(
        "Ошибка при проверке подписи. ", AErrorMessage,
        [&](QByteArray& base64) {
            return TBase64Converter().EncodeMemoryStreamToBase64(AContent, base64, AErrorMessage);
        },
        [&](const QByteArray& base64) {
            return run(
                "Ошибка при проверке подписи. ", AErrorMessage,
                [&] { m_requestCreator.CreateBufForVerifySignature(base64, ASignature); },
                [&](TResponseManager& answers, const QByteArray& body, int size) {
                    return answers.GetVerifyInfoAndCertificateInfoFromXmlBuff(
                        body, size, AVerifyInfo, ACertificateInfo, AErrorMessage);
                });
        },
        [] {});
}

// Common second half of both EnvelopSubscriber methods. An exception in this part is reported with
// this prefix, while the prefixes of the two callers cover what is thrown outside run.
bool TCryptoOperation::envelop(const QString& id, const QString& password, const QDateTime& now,
                               const QByteArray& base64, QByteArray& soap, QString& error) {
    return run(
        "Ошибка envelop subscriber. ", error,
        [&] { m_requestCreator.CreateBufForEnvelopSubscriberString(id, password, now, base64); },
        [&](TResponseManager& answers, const QByteArray& body, int size) {
            return answers.GetSoapFromXmlBuff(body, size, soap, error);
        });
}

// ASubscriber must not be empty, or the encoder refuses it. ASoap is cleared first and stays empty
// if encoding fails.
bool TCryptoOperation::EnvelopSubscriberStream(const QString& AIDCertificate,
                                               const QString& APassword, const QDateTime& ANow,
                                               const QByteArray& ASubscriber, QByteArray& ASoap,
                                               QString& AErrorMessage) {
    return withContent(
        "Ошибка EnvelopSubscriberStream. ", AErrorMessage,
        [&](QByteArray& base64) {
            return TBase64Converter().EncodeMemoryStreamToBase64(ASubscriber, base64,
                                                                 AErrorMessage);
        },
        [&](const QByteArray& base64) {
            return envelop(AIDCertificate, APassword, ANow, base64, ASoap, AErrorMessage);
        },
        [&] { ASoap.clear(); });
}

// The name is checked by the encoder; when it is not an existing file, the error text contains the
// path and no request is built.
bool TCryptoOperation::EnvelopSubscriberFile(const QString& AIDCertificate,
                                             const QString& APassword, const QDateTime& ANow,
                                             const QString& ASubscriberFileName, QByteArray& ASoap,
                                             QString& AErrorMessage) {
    return withContent(
        "Ошибка EnvelopSubscriberFile. ", AErrorMessage,
        [&](QByteArray& base64) {
            return TBase64Converter().EncodeFileToBase64(ASubscriberFileName, base64,
                                                         AErrorMessage);
        },
        [&](const QByteArray& base64) {
            return envelop(AIDCertificate, APassword, ANow, base64, ASoap, AErrorMessage);
        },
        [&] { ASoap.clear(); });
}

// Needs no certificate, password or time, unlike sign and envelop: the request carries the base64
// content alone. One answer fills the IAP and both public keys.
bool TCryptoOperation::createIap(const QByteArray& base64, QByteArray& iap, QString& signKey,
                                 QString& crptKey, QString& error) {
    return run(
        "Ошибка iap. ", error, [&] { m_requestCreator.CreateBufForCreateIapString(base64); },
        [&](TResponseManager& answers, const QByteArray& body, int size) {
            return answers.GetIapFromXmlBuff(body, size, iap, signKey, crptKey, error);
        });
}

// Both forms of the IAP name the subscriber file in their failure text.
bool TCryptoOperation::CreateIAPFromStream(const QByteArray& ASoap, QByteArray& AIap,
                                           QString& ASignPublicKey, QString& ACrptPublicKey,
                                           QString& AErrorMessage) {
    return withContent(
        "Ошибка EnvelopSubscriberFile. ", AErrorMessage,
        [&](QByteArray& base64) {
            return TBase64Converter().EncodeMemoryStreamToBase64(ASoap, base64, AErrorMessage);
        },
        [&](const QByteArray& base64) {
            return createIap(base64, AIap, ASignPublicKey, ACrptPublicKey, AErrorMessage);
        },
        [&] {
            // The IAP and its two keys belong together, so all three are reset; otherwise a failed
            // call could leave a key from an earlier IAP beside an empty one.
            AIap.clear();
            ASignPublicKey.clear();
            ACrptPublicKey.clear();
        });
}

// Here the wrapped data is taken from a file; from the encoded text onward the path is the one
// CreateIAPFromStream uses.
bool TCryptoOperation::CreateIAPFromFile(const QString& ASoapFileName, QByteArray& AIap,
                                         QString& ASignPublicKey, QString& ACrptPublicKey,
                                         QString& AErrorMessage) {
    return withContent(
        "Ошибка EnvelopSubscriberFile. ", AErrorMessage,
        [&](QByteArray& base64) {
            return TBase64Converter().EncodeFileToBase64(ASoapFileName, base64, AErrorMessage);
        },
        [&](const QByteArray& base64) {
            return createIap(base64, AIap, ASignPublicKey, ACrptPublicKey, AErrorMessage);
        },
        [&] {
            AIap.clear();
            ASignPublicKey.clear();
            ACrptPublicKey.clear();
        });
}

bool GetCertificateListCS(crypto::TArrayCertificateInfo& ACetificateList, QString& AErrorMessage,
                          const QString& host, int port, int sendTimeout, int reciveTimeout) {
    try {
        TCryptoOperation operation(host, port, sendTimeout, reciveTimeout);
        return operation.GetCertificateList(ACetificateList, AErrorMessage);
    } catch (...) {
        // An exception that is not a std::exception leaves GetCertificateList before its own final
        // clear, so the list is emptied here too.
        ACetificateList.clear();
        AErrorMessage = QStringLiteral("Ошибка при получении списка сертификатов");
        return false;
    }
}

// Parameter order differs from SignStream: the error text comes before the certificate and the
// signature, and the signing time is last.
bool SignStreamCS(const QString& AIDCertificate, const QString& APassword,
                  const QByteArray& AContent, const QString& host, int port, int sendTimeout,
                  int reciveTimeout, QString& AErrorMessage, TCertificateInfo& ACertificateInfo,
                  QByteArray& ASignature, const QDateTime& ASigningTime) {
    try {
        TCryptoOperation operation(host, port, sendTimeout, reciveTimeout);
        return operation.SignStream(AIDCertificate, APassword, ASigningTime, AContent, ASignature,
                                    ACertificateInfo, AErrorMessage);
    } catch (...) {
        // Replaces any text gathered so far, unlike the handlers in run and withContent, which
        // keep it behind a prefix.
        AErrorMessage = QStringLiteral("Ошибка при подписи потока");
        return false;
    }
}

bool VerifySignatureCS(const QByteArray& AContent, const QByteArray& ASignature,
                       crypto::TVerifyInfo& AVerifyInfo, const QString& host, int port,
                       int sendTimeout, int reciveTimeout, QString& AErrorMessage,
                       TCertificateInfo& ACertificateInfo) {
    try {
        TCryptoOperation operation(host, port, sendTimeout, reciveTimeout);
        return operation.VerifySignature(AContent, ASignature, AVerifyInfo, ACertificateInfo,
                                         AErrorMessage);
    } catch (...) {
        AErrorMessage = QStringLiteral("Ошибка при проверки подписи");
        return false;
    }
}

// ASubscriber is passed on as the ASoap argument, so its bytes go into the request's SOAP element
// with no wrapping step in between. ACrptPublicKey comes last, after AErrorMessage; both are
// QString references, so swapping them would compile.
bool CreateIAPCS(const QByteArray& ASubscriber, QByteArray& AIap, QString& ASignPublicKey,
                 const QString& host, int port, int sendTimeout, int reciveTimeout,
                 QString& AErrorMessage, QString& ACrptPublicKey) {
    try {
        TCryptoOperation operation(host, port, sendTimeout, reciveTimeout);
        return operation.CreateIAPFromStream(ASubscriber, AIap, ASignPublicKey, ACrptPublicKey,
                                             AErrorMessage);
    } catch (...) {
        AErrorMessage = QStringLiteral("Ошибка CreateIAP потока");
        return false;
    }
}

} // namespace arb::access
