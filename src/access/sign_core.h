#pragma once
// The signature core: the one place where the client meets the
// workstation's signature means. It finds the crypto providers, lists the key
// containers that can sign (from every provider, from the personal
// certificate store and from the local crypto service), and signs with the
// container the trader chose: through the crypto service (type 99999),
// through the Avest message library (a provider named "AVEST CSP"), through
// the ID-card service (type 424), or through the CryptoAPI-shaped layer.
//
// On systems without CryptoAPI no provider is found, so the listing holds
// only the crypto service's entries.

#include "platform/crypto/avest.h"
#include "platform/crypto/cert_info.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

class QIODevice;

namespace arb::access {

using ArrayofProvidersType = std::vector<std::uint32_t>;

enum class TSignContainerList {
    coListWithCert,
    coListWithoutCert,
    coListAll,
    coListOnlyContainerCert
};
enum class TChainEngine { ceCurrentUser, ceLocalMachine };
enum class TSiteCRL { scStore, scFile };

// A data blob (length and pointer) and the text that owns its bytes.
struct TCryptoAttrBlob {
    struct {
        std::uint32_t cbData = 0;
        const std::uint8_t* pbData = nullptr;
    } Blob;
    QByteArray Value;
    // Points the blob at Value.
    void Bind() {
        Blob.cbData = static_cast<std::uint32_t>(Value.size());
        Blob.pbData = reinterpret_cast<const std::uint8_t*>(Value.constData());
    }
};

// A container list entry: the container's unique name (or the crypto
// service certificate's subject text) and its description.
struct TContainerListEntry {
    QString Name;
    std::shared_ptr<crypto::TContainerInfo> Info;
};
using TContainerList = QList<TContainerListEntry>;

// A signing failure with a text of the core, the crypto service or the
// ID-card service.
class ESignError : public std::runtime_error {
public:
    explicit ESignError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Provider types and texts of the core.
inline constexpr std::uint32_t kCryptoServiceProviderType = 99999;
inline constexpr std::uint32_t kIdCardProviderType = 424;
inline constexpr std::uint32_t kDefaultMarkerProviderType = 421;
inline constexpr std::uint32_t kAvestBelProProviderType = 423;
inline constexpr std::uint32_t kAvestProProviderType = 422;
inline const QString kCryptoServiceProviderName = QStringLiteral("Contact");
inline const QString kBatchSeparator = QStringLiteral("@!@!@!");
inline const QString kProviderMarker = QStringLiteral("!!!");
QString EmptyDataText();     // "Нельзя подписывать пустые файлы"
QString EmptyBatchText();    // "Не передан объект для подписания"
QString BatchProviderText(); // batch signing only through the two vendors

class TSimpleSignVerify {
public:
    TSimpleSignVerify();
    ~TSimpleSignVerify();
    TSimpleSignVerify(const TSimpleSignVerify&) = delete;
    TSimpleSignVerify& operator=(const TSimpleSignVerify&) = delete;

    // Published settings.
    QString About() const { return QStringLiteral("Quorb ClientDSLogin v0.8"); }
    void SetAbout(const QString&) {}
    TChainEngine ChainEngine = TChainEngine::ceCurrentUser;
    TSiteCRL SiteCRL = TSiteCRL::scStore;
    QString DirectoryCRL;
    int CryptoPort = 49018;
    QString CryptoServer = QStringLiteral("127.0.0.1");
    int CryptoSendTimeOut = 300;   // seconds
    int CryptoReciveTimeOut = 600; // seconds
    QString IdCardReaderURL;
    // Where the Avest message library is (an absolute path; a setting).
    QString AvestLibraryPath;

    // Provider discovery: the types above 24, one element per provider; sets
    // the Avest flags and loads the Avest library when an Avest provider is
    // installed.
    ArrayofProvidersType GetCryptoProvidersType();

    void GetContainerList(TContainerList& slContainerList, TSignContainerList signCont);
    void GetContainerInfo(const QString& sContainerNameUnique,
                          crypto::TContainerInfo& ContainerInfo, std::uint32_t iProviderType);

    // An invalid signing time stands for 0: the local time now.
    void SignByCont(const crypto::TContainerInfo* AContainerInfo, const QString& APassword,
                    const QByteArray& ATextStream, QByteArray& ASignatureStream,
                    crypto::TCertInfo* ACertificateInfo, const QDateTime& ASigningTime);
    void SignByIDCard(const QByteArray& ATextStream, QString& AEncodedSignature, int& AProviderType,
                      const QDateTime& ASigningTime);
    void SignStringArrayByCont(const crypto::TContainerInfo* AContainerInfo,
                               const QString& APassword, const QString& AEncodedFilesList,
                               QString& AEncodedSignaturesList, crypto::TCertInfo* ACertificateInfo,
                               const QDateTime& ASigningTime, bool ISStringInBASE64);
    void SignStringArrayByIDCRD(const QString& aEncodedFilesList, QString& aEncodedSignaturesList,
                                bool ISStringInBASE64);
    void SignByCert(const QString& sSignerNameAsCertId, const QString& sPassword,
                    const QByteArray& msText, QByteArray& msSignature,
                    crypto::TCertInfo* CertificateInfo);

    void GetCertificateList(QStringList& slCertificateList);
    void GetCertificateInfoFromFile(const QString& sCertFileName,
                                    crypto::TCertInfo& CertificateInfo);
    void GetCertificateInfoFromStream(const QByteArray& msCertificate,
                                      crypto::TCertInfo& CertificateInfo);
    void CheckIsCryptoServiceLive(bool& AIsCryptoSErviceLive, QString& ACheckMessage);
    void GenerateContactKeys(const QByteArray& ASubscriberInfo, QByteArray& ACertificateRequest,
                             QString& ASignPublicKey, QString& ACrptPublicKey);
    void ImportAvestAttrCertifite(const QByteArray& ACertificate);

    static bool EncodeMIME(QIODevice* InStream, QString& Str64);
    static bool DecodeMIME(const QString& Str64, QIODevice* OutStream);
    static void AnsiStringToMemoryStream(const QByteArray& InStr, QIODevice* OutStream);
    static void LoadMemoryStreamFromFile(QByteArray& PMStream, const QString& FileName);

    // The discovery state.
    bool IsAvestChecked() const { return FIsAvestChecked; }
    bool IsAvestExists() const { return FIsAvestExists; }
    bool IsAvestBelProExists() const { return FIsAvestBelProExists; }
    bool IsAvestLoaded() const { return FAvestDLLHandle && FAvestDLLHandle->IsLoaded(); }

private:
    void checkAvest();
    bool avestPath(const crypto::TContainerInfo& container) const;
    void fillFromContainer(const crypto::TContainerInfo& container, crypto::TCertInfo& info) const;
    QByteArray signCryptoService(const crypto::TContainerInfo& container, const QString& password,
                                 const QByteArray& data, crypto::TCertInfo* info,
                                 const QDateTime& signingTime);
    void listCryptoService(TContainerList& list);

    bool FIsAvestChecked = false;
    bool FIsAvestExists = false;
    bool FIsAvestBelProExists = false;
    std::unique_ptr<crypto::TAvestBinding> FAvestDLLHandle;
};

// text := decimal type + "!!!" + text.
void AddProviderMarker(QString& text, std::uint32_t providerType);
// Takes the type off a marked text (421 when there is no marker); a head
// that is no number raises text::ConvertError.
void SplitProviderMarker(QString& text, int& providerType);

} // namespace arb::access
