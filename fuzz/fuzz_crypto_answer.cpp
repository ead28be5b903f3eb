// The crypto service's answer readers: the first byte picks the reader, the
// rest is the answer body. Every input gives a result and a text; nothing
// may escape or crash.
#include "access/crypto_service_answer.h"

#include <cstddef>
#include <cstdint>

using namespace arb::access;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const int n = int(body.size());
    TResponseManager answers;
    QString error;
    arb::crypto::TCertificateInfo info;
    QByteArray bytes;
    QString a;
    QString b;
    switch (data[0] % 5) {
    case 0: {
        arb::crypto::TArrayCertificateInfo list;
        answers.XmlBufWithCertificatesToCertificateList(body, n, list, error);
        for (const auto& c : list)
            (void)c->CertSubjectName();
        break;
    }
    case 1:
        answers.GetSignatureAndCertificateInfoFromXmlBuff(body, n, bytes, info, error);
        break;
    case 2: {
        arb::crypto::TVerifyInfo verify;
        answers.GetVerifyInfoAndCertificateInfoFromXmlBuff(body, n, verify, info, error);
        break;
    }
    case 3:
        answers.GetSoapFromXmlBuff(body, n, bytes, error);
        break;
    default:
        answers.GetIapFromXmlBuff(body, n, bytes, a, b, error);
        break;
    }
    return 0;
}
