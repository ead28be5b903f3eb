#pragma once
// Reading the crypto service's answers: the check every answer goes
// through, then the certificate list, the signature, the verification, the
// wrapped subscriber data and the IAP.

#include "platform/crypto/service_records.h"

#include <QByteArray>
#include <QString>

namespace arb::access {

class TResponseManager {
public:
    bool XmlBufWithCertificatesToCertificateList(const QByteArray& xmlBuf, int sizeXmlBuf,
                                                 crypto::TArrayCertificateInfo& ACetificateList,
                                                 QString& AErrorMessage);
    // The signature's bytes are the "Signature" text in the 8-bit code page.
    bool GetSignatureAndCertificateInfoFromXmlBuff(const QByteArray& xmlBuf, int sizeXmlBuf,
                                                   QByteArray& ASignature,
                                                   crypto::TCertificateInfo& ACertificateInfo,
                                                   QString& AErrorMessage);
    bool GetSoapFromXmlBuff(const QByteArray& xmlBuf, int sizeXmlBuf, QByteArray& ASoap,
                            QString& AErrorMessage);
    bool GetIapFromXmlBuff(const QByteArray& xmlBuf, int sizeXmlBuf, QByteArray& AIap,
                           QString& ASignPublicKey, QString& ACrptPublicKey,
                           QString& AErrorMessage);
    bool GetVerifyInfoAndCertificateInfoFromXmlBuff(const QByteArray& xmlBuf, int sizeXmlBuf,
                                                    crypto::TVerifyInfo& AVerifyInfo,
                                                    crypto::TCertificateInfo& ACertificateInfo,
                                                    QString& AErrorMessage);
};

} // namespace arb::access
