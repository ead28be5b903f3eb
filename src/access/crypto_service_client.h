#pragma once
// The crypto-service client: one operation per call, each on its own
// connection, the result a Boolean and an error text (never an exception).

#include "access/crypto_service_protocol.h"
#include "platform/crypto/service_records.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace arb::access {

// The personal certificate store the signature core lists.
inline constexpr const char* PersonalStoreName = "MY";

class TCryptoOperation {
public:
    TCryptoOperation(const QString& hostCriptoservise, int portCryptoservise, int sendTimeout,
                     int reciveTimeout);

    // The service's signing certificates.
    bool GetCertificateList(crypto::TArrayCertificateInfo& ACetificateList, QString& AErrorMessage);
    // Signs the content (SignFile: the file's bytes) with the certificate of
    // that identifier; the password goes to the service as it is.
    bool SignStream(const QString& AIDCertificate, const QString& APassword, const QDateTime& ANow,
                    const QByteArray& AContent, QByteArray& ASignature,
                    crypto::TCertificateInfo& ACertificateInfo, QString& AErrorMessage);
    bool SignFile(const QString& AIDCertificate, const QString& APassword, const QDateTime& ANow,
                  const QString& AFileName, QByteArray& ASignature,
                  crypto::TCertificateInfo& ACertificateInfo, QString& AErrorMessage);
    bool VerifySignature(const QByteArray& AContent, const QByteArray& ASignature,
                         crypto::TVerifyInfo& AVerifyInfo,
                         crypto::TCertificateInfo& ACertificateInfo, QString& AErrorMessage);
    bool EnvelopSubscriberStream(const QString& AIDCertificate, const QString& APassword,
                                 const QDateTime& ANow, const QByteArray& ASubscriber,
                                 QByteArray& ASoap, QString& AErrorMessage);
    bool EnvelopSubscriberFile(const QString& AIDCertificate, const QString& APassword,
                               const QDateTime& ANow, const QString& ASubscriberFileName,
                               QByteArray& ASoap, QString& AErrorMessage);
    bool CreateIAPFromStream(const QByteArray& ASoap, QByteArray& AIap, QString& ASignPublicKey,
                             QString& ACrptPublicKey, QString& AErrorMessage);
    bool CreateIAPFromFile(const QString& ASoapFileName, QByteArray& AIap, QString& ASignPublicKey,
                           QString& ACrptPublicKey, QString& AErrorMessage);

private:
    // Exchanges the creator's package; false with the exchange's text.
    bool exchange(QByteArray& body, int& size, QString& error);
    // Builds the request, exchanges it and reads the answer; an error on the
    // way puts `prefix` before the text gathered so far.
    template <typename Build, typename Read>
    bool run(const char* prefix, QString& error, Build build, Read read);
    bool sign(const QString& id, const QString& password, const QDateTime& now,
              const QByteArray& base64, QByteArray& signature, crypto::TCertificateInfo& info,
              QString& error);
    bool envelop(const QString& id, const QString& password, const QDateTime& now,
                 const QByteArray& base64, QByteArray& soap, QString& error);
    bool createIap(const QByteArray& base64, QByteArray& iap, QString& signKey, QString& crptKey,
                   QString& error);

    int m_portCS;
    QString m_hostCS;
    int m_reciveTimeout;
    int m_sendTimeout;
    TRequestsCreatorForCS m_requestCreator;
};

// Entry routines of the signature core: each makes one TCryptoOperation
// and runs one method.
bool GetCertificateListCS(crypto::TArrayCertificateInfo& ACetificateList, QString& AErrorMessage,
                          const QString& host, int port, int sendTimeout, int reciveTimeout);
bool SignStreamCS(const QString& AIDCertificate, const QString& APassword,
                  const QByteArray& AContent, const QString& host, int port, int sendTimeout,
                  int reciveTimeout, QString& AErrorMessage,
                  crypto::TCertificateInfo& ACertificateInfo, QByteArray& ASignature,
                  const QDateTime& ASigningTime);
bool VerifySignatureCS(const QByteArray& AContent, const QByteArray& ASignature,
                       crypto::TVerifyInfo& AVerifyInfo, const QString& host, int port,
                       int sendTimeout, int reciveTimeout, QString& AErrorMessage,
                       crypto::TCertificateInfo& ACertificateInfo);
bool CreateIAPCS(const QByteArray& ASubscriber, QByteArray& AIap, QString& ASignPublicKey,
                 const QString& host, int port, int sendTimeout, int reciveTimeout,
                 QString& AErrorMessage, QString& ACrptPublicKey);

} // namespace arb::access
