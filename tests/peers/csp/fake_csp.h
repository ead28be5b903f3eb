#pragma once
// Fake crypto providers over the test PKI: providers with names and types,
// their key containers (a key of the PKI, the certificate stored with it or
// not, a PIN), a personal store whose certificates carry key-provider
// information, and a provider that refuses a verify-only context. Installed
// with crypto::SetCryptoSystem.

#include "platform/crypto/provider.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>

namespace arb::testpki {
class Issued;
}

namespace arb::peers {

struct FakeContainer {
    QString unique; // the unique (fully qualified) name
    QString name;   // PP_CONTAINER
    std::shared_ptr<testpki::Issued> key;
    bool certificateInContainer = true;
    std::uint32_t keySpec = crypto::AT_SIGNATURE; // 0: the container has no key
    QString pin;                                  // empty: any PIN
};

struct FakeProvider {
    QString name;
    std::uint32_t type = 0;
    QList<FakeContainer> containers;
    bool refuseVerifyContext = false;
};

class FakeCryptoSystem : public crypto::CryptoSystem {
public:
    QList<FakeProvider> providers;
    QList<crypto::StoreCertificate> store;

    // What was asked of the providers.
    struct Acquired {
        QString container;
        QString provider;
        std::uint32_t type;
        std::uint32_t flags;
    };
    QList<Acquired> acquired() const;
    QList<QByteArray> pins() const;

    bool EnumProviders(std::uint32_t index, QString& name, std::uint32_t& type) override;
    std::unique_ptr<crypto::CryptoContext> AcquireContext(const QString& container,
                                                          const QString& providerName,
                                                          std::uint32_t providerType,
                                                          std::uint32_t flags) override;
    QList<crypto::StoreCertificate> PersonalStore() override;

    // A store entry for a key of the PKI with the key-provider information.
    static crypto::StoreCertificate StoreEntry(const testpki::Issued& key, const QString& container,
                                               const QString& provider, std::uint32_t type,
                                               std::uint32_t keySpec = crypto::AT_SIGNATURE);

    void recordPin(const QByteArray& pin);

private:
    mutable std::mutex mutex_;
    QList<Acquired> acquired_;
    QList<QByteArray> pins_;
};

// Installs the system for the life of the guard, then the system's own again.
class ScopedCryptoSystem {
public:
    explicit ScopedCryptoSystem(std::shared_ptr<crypto::CryptoSystem> system);
    ~ScopedCryptoSystem();
    ScopedCryptoSystem(const ScopedCryptoSystem&) = delete;
    ScopedCryptoSystem& operator=(const ScopedCryptoSystem&) = delete;
};

} // namespace arb::peers
