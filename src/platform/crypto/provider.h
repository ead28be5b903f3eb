#pragma once
// The workstation's crypto providers as CryptoAPI offers them: provider
// enumeration, contexts (verify-only or on a key container, acquired
// silently), provider parameters, the keys of a container with the
// certificates stored with them, the signature PIN, and the current user's
// personal certificate store ("MY") with the key-provider information of its
// certificates.
//
// The system's providers stand behind CryptoSystem. On systems without
// CryptoAPI (Linux) the system lists no provider, its personal store is
// empty, and acquiring any context fails with NTE_PROV_TYPE_NOT_DEF. Tests
// put providers of their own in with SetCryptoSystem.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

typedef struct evp_pkey_st EVP_PKEY;

namespace arb::crypto {

// Acquire flags, key specifications and codes of the seam.
inline constexpr std::uint32_t CRYPT_VERIFYCONTEXT = 0xF0000000u;
inline constexpr std::uint32_t CRYPT_MACHINE_KEYSET = 0x20u;
inline constexpr std::uint32_t CRYPT_SILENT = 0x40u;
inline constexpr std::uint32_t AT_KEYEXCHANGE = 1u;
inline constexpr std::uint32_t AT_SIGNATURE = 2u;

namespace code {
inline constexpr std::uint32_t NTE_BAD_ALGID = 0x80090008u;
inline constexpr std::uint32_t NTE_NO_KEY = 0x8009000Du;
inline constexpr std::uint32_t NTE_PROV_TYPE_NOT_DEF = 0x80090017u;
inline constexpr std::uint32_t ERROR_NO_MORE_ITEMS = 259u;
} // namespace code

// A key of a container.
class CryptoKey {
public:
    virtual ~CryptoKey();
    // The certificate stored with the key (KP_CERTIFICATE); false with the
    // thread's last error when there is none.
    virtual bool Certificate(QByteArray& encoded) const = 0;
};

// An acquired provider context (HCRYPTPROV).
class CryptoContext {
public:
    virtual ~CryptoContext();
    // PP_CONTAINER and PP_NAME.
    virtual bool ContainerName(QString& name) const = 0;
    virtual bool ProviderName(QString& name) const = 0;
    // PP_ENUMCONTAINERS with the unique-name flag: the first name (`first`)
    // or the next; false with ERROR_NO_MORE_ITEMS at the end.
    virtual bool EnumContainers(bool first, QString& uniqueName) = 0;
    // The key of that specification; null with NTE_NO_KEY when there is none.
    virtual std::unique_ptr<CryptoKey> UserKey(std::uint32_t keySpec) = 0;
    // PP_SIGNATURE_PIN (the PIN's bytes as the caller encodes them).
    virtual bool SetSignaturePin(const QByteArray& pin) = 0;
    // The private key the signature is made with (after the PIN); null with
    // the thread's last error when the key cannot sign. The context owns it.
    virtual EVP_PKEY* SigningKey(std::uint32_t keySpec) = 0;
};

// CRYPT_KEY_PROV_INFO.
struct KeyProviderInfo {
    QString ContainerName;
    QString ProviderName;
    std::uint32_t ProviderType = 0;
    std::uint32_t Flags = 0;
    std::uint32_t KeySpec = 0;
};

// A certificate of the personal store.
struct StoreCertificate {
    QByteArray Encoded;
    std::optional<KeyProviderInfo> KeyProvider;
};

class CryptoSystem {
public:
    virtual ~CryptoSystem();
    // The provider at `index` (CryptEnumProviders); false with
    // ERROR_NO_MORE_ITEMS past the last.
    virtual bool EnumProviders(std::uint32_t index, QString& name, std::uint32_t& type) = 0;
    // CryptAcquireContext; an empty provider name means the type's default
    // provider. Null with the thread's last error on failure.
    virtual std::unique_ptr<CryptoContext> AcquireContext(const QString& container,
                                                          const QString& providerName,
                                                          std::uint32_t providerType,
                                                          std::uint32_t flags) = 0;
    // The current user's personal store ("MY"), in the store's order.
    virtual QList<StoreCertificate> PersonalStore() = 0;
};

// The system in use: the system's own unless replaced. A caller keeps the
// one it was given for its whole operation, whatever is installed meanwhile.
std::shared_ptr<CryptoSystem> CurrentCryptoSystem();
// Replaces the system (null restores the system's own).
void SetCryptoSystem(std::shared_ptr<CryptoSystem> system);

// Acquires a context, raising ECryptoError on failure.
std::unique_ptr<CryptoContext> AcquireContextChecked(const QString& container,
                                                     const QString& providerName,
                                                     std::uint32_t providerType,
                                                     std::uint32_t flags);

} // namespace arb::crypto
