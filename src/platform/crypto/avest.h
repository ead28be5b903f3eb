#pragma once
// The Avest provider binding: the vendor's message library loaded by
// absolute path, one entry table for the process, and the library's
// signing, attribute-certificate reading, verification and import.
//
// On systems without CryptoAPI no Avest provider is ever found, so the
// binding is reached only from tests (against a fake library).

#include "platform/crypto/avest_entries.h"
#include "platform/crypto/cert_info.h"
#include "platform/crypto/library_loader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <stdexcept>

namespace arb::crypto {

// A failing library call, or a library that could not be loaded.
class EAvestError : public std::runtime_error {
public:
    explicit EAvestError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Raised by the import when no Avest provider is installed.
QString AvestImportNeedsProviderText();

// The entry table the process shares while any binding holds it (null when
// none does).
std::shared_ptr<const avest::AvestEntries> AvestEntryTable();

// What the verification gives.
struct AvestVerifyResult {
    QByteArray SignatureValue;
    QByteArray SignerCertificate; // encoded
};

class TAvestBinding {
public:
    TAvestBinding() = default;
    // Deinitialises the library (AvCmInit(2)) and lets go of the table; the
    // table is cleared when the last binding goes.
    ~TAvestBinding();
    TAvestBinding(const TAvestBinding&) = delete;
    TAvestBinding& operator=(const TAvestBinding&) = delete;

    // Loads and binds the library. A missing file is not reported (false);
    // another load failure raises "сбой при обращении к AvestCSP : код ошибки "
    // with the system code. A missing entry point or a failing AvCmInit(1)
    // unloads the library without a report (false).
    bool Bind(const QString& absolutePath);
    bool IsLoaded() const { return entries_ != nullptr; }

    // Nothing for 0; else raises the library's text, " (", `operation`, ") "
    // and the code minus E82A0100.
    void CheckAvestResult(const char* operation, avest::AvResult code, avest::AvHandle login) const;

    // Signs each item under one login; the signer's attribute certificates
    // go into the first item's message and are read into `signer`.
    QList<QByteArray> SignMessages(const QList<QByteArray>& items, TCertInfo& signer) const;

    // Merges the attributes of a trade-permission attribute certificate into
    // the description's subject texts.
    void ReadAttributeCertificate(avest::AvHandle login, avest::AvHandle certificate,
                                  TCertInfo& info) const;

    // Verifies an Avest signature of `content`; with `attributeProvider` (a
    // provider of type 423 installed) the message's attribute certificates
    // whose status is not 0 are merged into `signer`.
    AvestVerifyResult VerifyMessage(const QByteArray& signature, const QByteArray& content,
                                    double revocationCheckTime, bool attributeProvider,
                                    TCertInfo& signer) const;

    // Imports an attribute certificate into the Avest store.
    void ImportAvestAttrCertifite(const QByteArray& certificate, bool avestProviderInstalled) const;

private:
    void release();

    SharedLibrary library_;
    std::shared_ptr<const avest::AvestEntries> entries_;
};

} // namespace arb::crypto
