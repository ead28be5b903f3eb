/*
 * Lists key containers and signs data with them, choosing the way to sign by the container's
 * provider. GetContainerList produces TContainerInfo entries, and a chosen entry goes to
 * SignByCont or SignStringArrayByCont, which send it to the crypto service, the library bound in
 * FAvestDLLHandle or, for single data only, a system provider. The ID card and a certificate found
 * by subject have methods of their own. The FIsAvest flags and the bound library are shared state
 * filled by GetCryptoProvidersType, so signing calls checkAvest first. Batch results carry their
 * provider type as a text marker, which SplitProviderMarker takes off again.
 */
#include "access/sign_core.h"

#include "access/crypto_service_client.h"
#include "access/idcard.h"
#include "platform/crypto/cert_context.h"
#include "platform/crypto/cert_fill.h"
#include "platform/crypto/crypto_error.h"
#include "platform/crypto/oids.h"
#include "platform/crypto/provider.h"
#include "platform/crypto/signed_message.h"
#include "platform/text/text.h"

#include <QFile>
#include <QIODevice>
#include <openssl/objects.h>
#include <openssl/x509.h>

namespace arb::access {

using namespace arb::crypto;

// User-visible text for data of zero length, used for single data and for an empty item inside a
// batch.
QString EmptyDataText() {
    return QStringLiteral("Нельзя подписывать пустые файлы");
}

// User-visible text for a batch that holds nothing at all, as opposed to one with an empty item.
QString EmptyBatchText() {
    return QStringLiteral("Не передан объект для подписания");
}

// User-visible text for a batch whose container belongs neither to the crypto service nor to the
// loaded library.
QString BatchProviderText() {
    return QStringLiteral("Пакетное подписание доступно только для криптографического ПО ЗАО "
                          "\"НТЦ Контакт\" и ЗАО \"Авест\"");
}

namespace {

// Must stay in capitals: it is searched for in provider names that have been through toUpper().
const QString kAvestName = QStringLiteral("AVEST CSP");

// The items of a batch; an empty one raises.
QStringList batchItems(const QString& list) {
    // Tested before the split, because splitting an empty string gives one empty item and would
    // raise the other message.
    if (list.isEmpty())
        throw ESignError(EmptyBatchText());
    // Empty parts are kept, so two separators in a row or one at the end yield an empty item and
    // the whole batch is refused. Dropping them would shift the signatures against the files they
    // belong to.
    const QStringList items = list.split(kBatchSeparator);
    for (const QString& item : items)
        if (item.isEmpty())
            throw ESignError(EmptyDataText());
    return items;
}

// Base64 text is plain ASCII, so the Latin-1 conversion loses nothing.
QString base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

// The subject in simple-name form: the common name, else the unit, the
// organisation or the e-mail address.
QString simpleName(const CertContext& certificate) {
    const X509_NAME* name = X509_get_subject_name(certificate.Handle());
    // The order is the preference: the first attribute that is present and converts to UTF-8 wins,
    // and later ones are not looked at.
    for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName,
                    NID_pkcs9_emailAddress}) {
        // Starting at -1 searches from the first entry, so with several common names the first one
        // is taken. A negative answer means the attribute is absent.
        const int at = X509_NAME_get_index_by_NID(name, nid, -1);
        if (at < 0)
            continue;
        // OpenSSL allocates this buffer on success. The text is copied into the QString with its
        // byte length n before the buffer is freed; on a negative n there is nothing to free.
        unsigned char* utf8 = nullptr;
        const int n =
            ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
        if (n < 0)
            continue;
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), n);
        OPENSSL_free(utf8);
        return text;
    }
    // None of the four attributes was usable, so the name is empty; callers get no error.
    return {};
}

// The certificate's display name (the text form's CertName).
QString displayName(const CertContext& certificate) {
    TCertInfo info;
    FillCertInfoFromContext(&certificate, &info);
    return info.CertName();
}

} // namespace

TSimpleSignVerify::TSimpleSignVerify() = default;
TSimpleSignVerify::~TSimpleSignVerify() = default;

// Returns the usable provider types and, on the way, records which providers exist and loads the
// library if it is needed. Callers rely on these side effects as much as on the list.
ArrayofProvidersType TSimpleSignVerify::GetCryptoProvidersType() {
    ArrayofProvidersType types;
    const auto system = CurrentCryptoSystem();
    // The index is a byte, as the enumeration's caller holds it.
    for (std::uint32_t index = 0; index < 256; ++index) {
        QString name;
        std::uint32_t type = 0;
        // Indexes are taken as contiguous: the first one without a provider ends the listing, and
        // at most 256 are asked for, 0 to 255.
        if (!system->EnumProviders(index, name, type))
            break;
        // Type 24 is skipped and type 25 is kept. The skip comes before the name test, so a
        // provider with a low type does not set the flags either.
        if (type <= 24)
            continue;
        // The flags are only ever switched on here; a provider that disappears later does not
        // clear them.
        if (!FIsAvestExists && name.toUpper().contains(kAvestName))
            FIsAvestExists = true;
        if (type == kAvestBelProProviderType)
            FIsAvestBelProExists = true;
        types.push_back(type);
    }
    // Set before the library is tried, so checkAvest does not enumerate again after a failed load.
    // A direct call of this method still makes a new attempt while nothing is loaded.
    FIsAvestChecked = true;
    if (FIsAvestExists && !IsAvestLoaded()) {
        // Stored only once Bind succeeds; otherwise the new object is destroyed here and the
        // member keeps its value.
        auto binding = std::make_unique<TAvestBinding>();
        if (binding->Bind(AvestLibraryPath))
            FAvestDLLHandle = std::move(binding);
    }
    return types;
}

// Enumerates on first need only, so signing works without a prior GetContainerList and later calls
// cost nothing.
void TSimpleSignVerify::checkAvest() {
    if (!FIsAvestChecked)
        GetCryptoProvidersType();
}

// Fills the record step by step. Failures up to the provider name raise, while a missing key or
// certificate just ends the filling, leaving a usable entry without a certificate.
void TSimpleSignVerify::GetContainerInfo(const QString& sContainerNameUnique,
                                         TContainerInfo& ContainerInfo,
                                         std::uint32_t iProviderType) {
    ContainerInfo.SetFQCN(sContainerNameUnique);
    ContainerInfo.SetProviderType(iProviderType);
    // CRYPT_SILENT makes the provider fail instead of showing a window, which matters when many
    // containers are opened in a row. CRYPT_MACHINE_KEYSET looks in the machine's key store, not
    // the user's.
    auto context = AcquireContextChecked(sContainerNameUnique, QString(), iProviderType,
                                         CRYPT_SILENT | CRYPT_MACHINE_KEYSET);
    QString text;
    CheckCryptoResult(context->ContainerName(text));
    ContainerInfo.SetContainerName(text);
    CheckCryptoResult(context->ProviderName(text));
    ContainerInfo.SetProviderName(text);
    // Set without asking the provider; no password is tried here.
    ContainerInfo.SetIsPasswordSet(true);
    // The signature key is preferred and the exchange key is the fallback. The choice is kept in
    // KeySpecification because SignByCont later opens the signing key with it.
    std::unique_ptr<CryptoKey> key = context->UserKey(AT_SIGNATURE);
    if (key) {
        ContainerInfo.SetKeySpecification(AT_SIGNATURE);
    } else {
        // Written before the key is looked up, so a container with neither key is also left with
        // AT_KEYEXCHANGE.
        ContainerInfo.SetKeySpecification(AT_KEYEXCHANGE);
        key = context->UserKey(AT_KEYEXCHANGE);
        if (!key)
            return;
    }
    try {
        QByteArray encoded;
        if (!key->Certificate(encoded))
            return;
        // Decoding and naming come before the record is touched. If either throws, the container
        // has no half-loaded certificate.
        const auto certificate = CertContext::Decode(encoded);
        const QString name = displayName(*certificate);
        ContainerInfo.LoadCertAsCertCont(encoded.constData(),
                                         static_cast<std::uint32_t>(encoded.size()));
        ContainerInfo.SetCertContName(name);
    } catch (const std::exception&) {
        // A certificate that cannot be read leaves the container without one.
    }
}

// Adds one entry for each certificate the service offers. A service that does not answer adds
// nothing and its error text is dropped, so the local containers remain listed.
void TSimpleSignVerify::listCryptoService(TContainerList& list) {
    TArrayCertificateInfo certificates;
    QString error;
    if (!GetCertificateListCS(certificates, error, CryptoServer, CryptoPort, CryptoSendTimeOut,
                              CryptoReciveTimeOut))
        return;
    for (const auto& certificate : certificates) {
        auto info = std::make_shared<TContainerInfo>();
        const QString subject = certificate->CertSubjectName();
        info->SetContainerName(subject);
        info->SetProviderType(kCryptoServiceProviderType);
        info->SetProviderName(kCryptoServiceProviderName);
        info->SetIsPasswordSet(true);
        // For these entries FQCN holds the service's certificate ID, not a container path;
        // signCryptoService sends it back to pick the key.
        info->SetFQCN(certificate->IDCertificate);
        list.append({subject, info});
    }
}

// Works in four steps: enumerate the containers, add certificates from the personal store, filter
// by signCont, and append the crypto service's entries. The order matters, since the filter judges
// what the first two steps loaded.
void TSimpleSignVerify::GetContainerList(TContainerList& slContainerList,
                                         TSignContainerList signCont) {
    slContainerList.clear();
    for (const std::uint32_t type : GetCryptoProvidersType()) {
        // The flag is already final here, because the enumeration that sets it finishes before the
        // loop's first pass.
        if (type == kAvestProProviderType && FIsAvestBelProExists)
            continue;
        // A provider that refuses a verify-only context ends the listing.
        auto provider = AcquireContextChecked(QString(), QString(), type, CRYPT_VERIFYCONTEXT);
        // Containers already appended stay in the list when a later one fails.
        try {
            QString unique;
            // The flag is true only on the first pass, to start the enumeration, and false
            // afterwards to continue it.
            for (bool first = true; provider->EnumContainers(first, unique); first = false) {
                auto info = std::make_shared<TContainerInfo>();
                // Runs before the append, so a container that cannot be opened is not listed.
                GetContainerInfo(unique, *info, type);
                slContainerList.append({unique, info});
            }
        } catch (const std::exception&) {
            // Ends this provider's containers; the next provider follows.
        }
    }
    // Skipped for an empty list, with nothing to match, and for coListOnlyContainerCert, where a
    // certificate from the store must not count.
    if (!slContainerList.isEmpty() && signCont != TSignContainerList::coListOnlyContainerCert) {
        const auto system = CurrentCryptoSystem();
        for (const StoreCertificate& stored : system->PersonalStore()) {
            // Without key provider data the certificate cannot be tied to a container.
            if (!stored.KeyProvider)
                continue;
            const KeyProviderInfo& key = *stored.KeyProvider;
            try {
                // Opened only to see that the container is reachable; the context is released at
                // once. A null result passes over this certificate.
                if (!system->AcquireContext(key.ContainerName, key.ProviderName, key.ProviderType,
                                            CRYPT_SILENT))
                    continue;
                for (TContainerListEntry& entry : slContainerList) {
                    if (entry.Name != key.ContainerName)
                        continue;
                    if (entry.Info->ProviderType() == key.ProviderType) {
                        // Decoded and named first, so an unreadable certificate throws before the
                        // entry is changed.
                        const auto certificate = CertContext::Decode(stored.Encoded);
                        const QString name = displayName(*certificate);
                        entry.Info->LoadCertAsCertStor(
                            stored.Encoded.constData(),
                            static_cast<std::uint32_t>(stored.Encoded.size()));
                        entry.Info->SetCertStorName(name);
                    }
                    break;
                }
            } catch (const std::exception&) {
                // This certificate is passed over.
            }
        }
    }
    // Runs from the end because removal shifts later entries down: with five entries, removing
    // index 3 moves entry 4 to 3, which has been judged already. A forward loop would skip it.
    for (qsizetype i = slContainerList.size() - 1; i >= 0; --i) {
        const TContainerInfo& info = *slContainerList[i].Info;
        bool remove = false;
        switch (signCont) {
        case TSignContainerList::coListWithCert:
        case TSignContainerList::coListOnlyContainerCert:
            // One test serves both modes. They differ because the store step above was left out
            // for coListOnlyContainerCert, so only a container's own certificate can be present
            // there.
            remove = !info.CertData().IsAvailable;
            break;
        case TSignContainerList::coListWithoutCert:
            remove = info.IsCertInCont();
            break;
        case TSignContainerList::coListAll:
            break;
        }
        if (remove)
            slContainerList.removeAt(i);
    }
    // Appended after the filter, so the service's entries appear last and in every mode,
    // coListWithoutCert included.
    listCryptoService(slContainerList);
}

// Needs both the provider name and the loaded library. If the library is missing, SignByCont goes
// on with the system provider, while a batch is refused.
bool TSimpleSignVerify::avestPath(const TContainerInfo& container) const {
    return container.ProviderName().toUpper().contains(kAvestName) && IsAvestLoaded();
}

// Needs a container with a readable certificate, since Decode raises otherwise. The provider type
// is set after the fill so that the container's value is the one that stays.
void TSimpleSignVerify::fillFromContainer(const TContainerInfo& container, TCertInfo& info) const {
    const auto certificate = CertContext::Decode(container.CertData().CertEncodedData);
    FillCertInfoFromContext(certificate.get(), &info);
    info.SetProviderType(container.ProviderType());
}

// Returns the signature or raises the service's own error text. info may be null; it is filled
// only after a successful signing.
QByteArray TSimpleSignVerify::signCryptoService(const TContainerInfo& container,
                                                const QString& password, const QByteArray& data,
                                                TCertInfo* info, const QDateTime& signingTime) {
    QString error;
    TCertificateInfo certificate;
    QByteArray signature;
    if (!SignStreamCS(container.FQCN(), password, data, CryptoServer, CryptoPort, CryptoSendTimeOut,
                      CryptoReciveTimeOut, error, certificate, signature, signingTime))
        throw ESignError(error);
    if (info)
        FillCertInfoFromService(info, &certificate);
    return signature;
}

// Tries three routes in order: crypto service, bound library, system provider. ASignatureStream is
// assigned only when a route has succeeded, so it keeps its old content if an exception is raised.
void TSimpleSignVerify::SignByCont(const TContainerInfo* AContainerInfo, const QString& APassword,
                                   const QByteArray& ATextStream, QByteArray& ASignatureStream,
                                   TCertInfo* ACertificateInfo, const QDateTime& ASigningTime) {
    Q_ASSERT(AContainerInfo);
    if (ATextStream.isEmpty())
        throw ESignError(EmptyDataText());
    // Must come before avestPath, which looks at whether the library is loaded.
    checkAvest();
    const TContainerInfo& container = *AContainerInfo;
    if (container.ProviderType() == kCryptoServiceProviderType) {
        ASignatureStream =
            signCryptoService(container, APassword, ATextStream, ACertificateInfo, ASigningTime);
        return;
    }
    if (avestPath(container)) {
        // The library call needs a certificate record in any case, so a local one stands in when
        // the caller passed null.
        TCertInfo own;
        TCertInfo& info = ACertificateInfo ? *ACertificateInfo : own;
        fillFromContainer(container, info);
        // A batch of one. value(0) gives an empty array if the library returns no signature, where
        // indexing would be invalid. The password and signing time are not handed over on this
        // route.
        ASignatureStream = FAvestDLLHandle->SignMessages({ATextStream}, info).value(0);
        return;
    }
    if (ACertificateInfo)
        ACertificateInfo->SetProviderType(container.ProviderType());
    // Opened silently, so no window can ask for the PIN; it has to be set on the context before
    // the key is used.
    auto context =
        AcquireContextChecked(container.FQCN(), QString(), container.ProviderType(), CRYPT_SILENT);
    // The PIN goes in as Windows-1251 bytes here, whereas SignByCert passes UTF-16. The two forms
    // are not interchangeable.
    CheckCryptoResult(context->SetSignaturePin(text::toCp1251(APassword)));
    const auto certificate = CertContext::Decode(container.CertData().CertEncodedData);
    // A plain pointer obtained from the context and not freed here; the context stays in scope
    // until signing is done. Null is turned into a crypto error.
    EVP_PKEY* key = context->SigningKey(container.KeySpecification());
    CheckCryptoResult(key != nullptr);
    QByteArray signature;
    // The hash algorithm follows from the certificate. The signature is detached, so the signed
    // data is not in it and must be kept for verification.
    CheckCryptoResult(SignDetachedMessage(*certificate, key,
                                          CertificateSignatureHashOid(*certificate), ATextStream,
                                          ASigningTime, signature));
    ASignatureStream = signature;
    if (ACertificateInfo)
        FillCertInfoFromContext(certificate.get(), ACertificateInfo);
}

void TSimpleSignVerify::SignByIDCard(const QByteArray& ATextStream, QString& AEncodedSignature,
                                     int& AProviderType, const QDateTime&) {
    // Cleared before the checks, so an earlier signature does not survive when the empty-data
    // error is raised.
    AEncodedSignature.clear();
    if (ATextStream.isEmpty())
        throw ESignError(EmptyDataText());
    // The type is returned separately, as this text gets no marker, unlike the items of
    // SignStringArrayByIDCRD.
    AProviderType = kIdCardProviderType;
    SignStringByIdCard(base64(ATextStream), AEncodedSignature, IdCardReaderURL);
}

// Splits the list, turns each item into bytes, signs them all and joins the marked signatures in
// the same order. The output is assigned last, so a failure at any item leaves the caller's list
// as it was.
void TSimpleSignVerify::SignStringArrayByCont(
    const TContainerInfo* AContainerInfo, const QString& APassword,
    const QString& AEncodedFilesList, QString& AEncodedSignaturesList, TCertInfo* ACertificateInfo,
    const QDateTime& ASigningTime, bool ISStringInBASE64) {
    Q_ASSERT(AContainerInfo);
    if (AEncodedFilesList.isEmpty())
        throw ESignError(EmptyBatchText());
    checkAvest();
    const QStringList items = batchItems(AEncodedFilesList);
    QList<QByteArray> contents;
    // Items are either Base64 of the file or plain text. Text is signed as its Windows-1251 bytes,
    // so a verifier has to use that encoding too.
    for (const QString& item : items)
        contents.append(ISStringInBASE64 ? QByteArray::fromBase64(item.toLatin1())
                                         : text::toCp1251(item));
    const TContainerInfo& container = *AContainerInfo;
    QList<QByteArray> signatures;
    if (container.ProviderType() == kCryptoServiceProviderType) {
        // Each item is a separate request to the service. The same container signs them all, so
        // the certificate record is filled from the first answer only.
        for (qsizetype i = 0; i < contents.size(); ++i)
            signatures.append(signCryptoService(container, APassword, contents[i],
                                                i == 0 ? ACertificateInfo : nullptr, ASigningTime));
    } else if (avestPath(container)) {
        TCertInfo own;
        TCertInfo& info = ACertificateInfo ? *ACertificateInfo : own;
        fillFromContainer(container, info);
        signatures = FAvestDLLHandle->SignMessages(contents, info);
    } else {
        throw ESignError(BatchProviderText());
    }
    QStringList marked;
    for (const QByteArray& signature : signatures) {
        QString text = base64(signature);
        // Each item gets its own marker, so it can be split and checked on its own after the list
        // is taken apart.
        AddProviderMarker(text, container.ProviderType());
        marked.append(text);
    }
    AEncodedSignaturesList = marked.join(kBatchSeparator);
}

void TSimpleSignVerify::SignStringArrayByIDCRD(const QString& aEncodedFilesList,
                                               QString& aEncodedSignaturesList,
                                               bool ISStringInBASE64) {
    const QStringList items = batchItems(aEncodedFilesList);
    QStringList marked;
    for (const QString& item : items) {
        // The card call takes Base64. Items already in that form pass unchanged, and plain text
        // becomes Windows-1251 bytes and then Base64.
        const QString data = ISStringInBASE64 ? item : base64(text::toCp1251(item));
        QString signature;
        SignStringByIdCard(data, signature, IdCardReaderURL);
        AddProviderMarker(signature, kIdCardProviderType);
        marked.append(signature);
    }
    aEncodedSignaturesList = marked.join(kBatchSeparator);
}

// Finds the certificate by a part of its X.500 subject, ignoring case, and signs with the key it
// is linked to. The first match in store order is used, so the search text should be specific; an
// empty one matches the first readable certificate.
void TSimpleSignVerify::SignByCert(const QString& sSignerNameAsCertId, const QString& sPassword,
                                   const QByteArray& msText, QByteArray& msSignature,
                                   TCertInfo* CertificateInfo) {
    std::shared_ptr<const CertContext> found;
    KeyProviderInfo key;
    for (const StoreCertificate& stored : CurrentCryptoSystem()->PersonalStore()) {
        // Create gives null for unreadable data where Decode raises, so one bad certificate does
        // not stop the search.
        auto certificate = CertContext::Create(stored.Encoded);
        if (!certificate || !certificate->SubjectText(NameForm::X500)
                                 .contains(sSignerNameAsCertId, Qt::CaseInsensitive))
            continue;
        // A match without a linked key ends the search with the same error as no match; later
        // certificates are not tried.
        if (!stored.KeyProvider)
            RaiseCryptoError(code::CRYPT_E_NOT_FOUND);
        found = std::move(certificate);
        // Copied, because the stored entry belongs to the loop and is not available after it.
        key = *stored.KeyProvider;
        break;
    }
    if (!found)
        RaiseCryptoError(code::CRYPT_E_NOT_FOUND);
    auto context =
        AcquireContextChecked(key.ContainerName, key.ProviderName, key.ProviderType, CRYPT_SILENT);
    // The length covers the terminating null, at two bytes for each UTF-16 unit: a PIN of 4
    // characters gives (4 + 1) * 2 = 10 bytes.
    const QByteArray pin(reinterpret_cast<const char*>(sPassword.utf16()),
                         (sPassword.size() + 1) * 2);
    CheckCryptoResult(context->SetSignaturePin(pin));
    QByteArray signature;
    // Uses a fixed hash identifier, where SignByCont derives it from the certificate, and passes a
    // null date as signing time.
    CheckCryptoResult(SignDetachedMessage(*found, context->SigningKey(key.KeySpec),
                                          QString::fromLatin1(oid::VendorNationalHash), msText,
                                          QDateTime(), signature));
    msSignature = signature;
    if (CertificateInfo)
        FillCertInfoFromContext(found.get(), CertificateInfo);
}

// Unreadable certificates are left out, so a position in this list need not equal the position in
// the store. A subject with none of the known attributes gives an empty line.
void TSimpleSignVerify::GetCertificateList(QStringList& slCertificateList) {
    slCertificateList.clear();
    for (const StoreCertificate& stored : CurrentCryptoSystem()->PersonalStore())
        if (const auto certificate = CertContext::Create(stored.Encoded))
            slCertificateList.append(simpleName(*certificate));
}

// Raises if the file cannot be opened or its content is not a certificate; the record is not
// touched before both steps have succeeded.
void TSimpleSignVerify::GetCertificateInfoFromFile(const QString& sCertFileName,
                                                   TCertInfo& CertificateInfo) {
    QByteArray bytes;
    LoadMemoryStreamFromFile(bytes, sCertFileName);
    GetCertificateInfoFromStream(bytes, CertificateInfo);
}

void TSimpleSignVerify::GetCertificateInfoFromStream(const QByteArray& msCertificate,
                                                     TCertInfo& CertificateInfo) {
    const auto certificate = CertContext::Decode(msCertificate);
    FillCertInfoFromContext(certificate.get(), &CertificateInfo);
}

// Counts the service as live if it can deliver its certificate list; the list itself is thrown
// away. The message is cleared first so that no old text remains after a success.
void TSimpleSignVerify::CheckIsCryptoServiceLive(bool& AIsCryptoSErviceLive,
                                                 QString& ACheckMessage) {
    TArrayCertificateInfo certificates;
    ACheckMessage.clear();
    AIsCryptoSErviceLive = GetCertificateListCS(certificates, ACheckMessage, CryptoServer,
                                                CryptoPort, CryptoSendTimeOut, CryptoReciveTimeOut);
}

void TSimpleSignVerify::GenerateContactKeys(const QByteArray& ASubscriberInfo,
                                            QByteArray& ACertificateRequest,
                                            QString& ASignPublicKey, QString& ACrptPublicKey) {
    QString error;
    // The error text stands between the time-outs and the last key in this argument list; both are
    // strings, so swapping them would compile.
    if (!CreateIAPCS(ASubscriberInfo, ACertificateRequest, ASignPublicKey, CryptoServer, CryptoPort,
                     CryptoSendTimeOut, CryptoReciveTimeOut, error, ACrptPublicKey))
        throw ESignError(error);
}

void TSimpleSignVerify::ImportAvestAttrCertifite(const QByteArray& ACertificate) {
    checkAvest();
    // The import exists only in the bound library, so without it there is no other route and the
    // call raises.
    if (!IsAvestLoaded())
        throw EAvestError(AvestImportNeedsProviderText());
    FAvestDLLHandle->ImportAvestAttrCertifite(ACertificate, FIsAvestExists);
}

// Encodes the device from its start, wherever it stood, and rewinds it afterwards. Str64 changes
// only on success; a device that cannot seek gives false.
bool TSimpleSignVerify::EncodeMIME(QIODevice* InStream, QString& Str64) {
    if (!InStream || !InStream->seek(0))
        return false;
    const QByteArray bytes = InStream->readAll();
    if (!InStream->seek(0))
        return false;
    Str64 = base64(bytes);
    return true;
}

bool TSimpleSignVerify::DecodeMIME(const QString& Str64, QIODevice* OutStream) {
    if (!OutStream)
        return false;
    // Strict decoding: one invalid character refuses the whole text before anything is written.
    // Characters outside Latin-1 become "?" first, which is not Base64 either.
    const auto decoded =
        QByteArray::fromBase64Encoding(Str64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A short write counts as failure too. Writing starts at the device's current position.
    if (!decoded || OutStream->write(decoded.decoded) != decoded.decoded.size())
        return false;
    return OutStream->seek(0);
}

// Needs a non-null device open for writing; it is rewound so the next reader starts at the first
// byte.
void TSimpleSignVerify::AnsiStringToMemoryStream(const QByteArray& InStr, QIODevice* OutStream) {
    OutStream->write(InStr);
    OutStream->seek(0);
}

void TSimpleSignVerify::LoadMemoryStreamFromFile(QByteArray& PMStream, const QString& FileName) {
    // Files are opened for reading with sharing allowed for all here, so the
    // second attempt of a system that locks files is the first one.
    QFile file(FileName);
    // The error joins the file name with the system's reason, and PMStream keeps its old content
    // in that case.
    if (!file.open(QIODevice::ReadOnly))
        throw ESignError(QStringLiteral("Cannot open file \"") + FileName + QStringLiteral("\". ") +
                         file.errorString());
    PMStream = file.readAll();
}

// Puts the decimal type and the marker in front: type 30 and "QUJD" give "30", the marker, then
// "QUJD". Calling it twice adds a second prefix.
void AddProviderMarker(QString& text, std::uint32_t providerType) {
    text = QString::number(providerType) + kProviderMarker + text;
}

// Undoes AddProviderMarker at the first marker found. Text without one is left as it is and gets
// the default type.
void SplitProviderMarker(QString& text, int& providerType) {
    const qsizetype at = text.indexOf(kProviderMarker);
    if (at < 0) {
        providerType = static_cast<int>(kDefaultMarkerProviderType);
        return;
    }
    // Read before text is cut, since it needs the prefix. With "30" in front the marker is at 2,
    // so left(2) is the number and the rest starts after the marker's length.
    providerType = text::textToInt(text.left(at));
    text = text.mid(at + kProviderMarker.size());
}

} // namespace arb::access
