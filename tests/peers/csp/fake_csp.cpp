/*
 * Plays the system's crypto providers from lists held in memory. AcquireContext() picks a provider
 * and container and returns a FakeContext, which in turn gives out a FakeKey for the certificate
 * or the private key for signing. Contexts and keys copy their container, but a context also keeps
 * a reference to the FakeCryptoSystem to record PINs, so the system must outlive it. Failures
 * return false or null after setting the last crypto error. mutex_ covers the logs of acquisitions
 * and PINs, not providers or store, so those should be filled before other threads use them.
 */
#include "peers/csp/fake_csp.h"

#include "peers/pki/test_pki.h"
#include "platform/crypto/crypto_error.h"
#include "platform/text/text.h"

namespace arb::peers {

using namespace arb::crypto;

namespace {

class FakeKey final : public CryptoKey {
public:
    explicit FakeKey(const FakeContainer& c) : container_(c) {}
    bool Certificate(QByteArray& encoded) const override {
        if (!container_.certificateInContainer || !container_.key) {
            SetLastCryptoError(code::CRYPT_E_NOT_FOUND);
            return false;
        }
        encoded = container_.key->CertDer();
        return true;
    }

private:
    FakeContainer container_;
};

class FakeContext final : public CryptoContext {
public:
    // A null container makes a verify-only context: it can still list the provider's containers,
    // but has no container name and gives no keys.
    FakeContext(FakeCryptoSystem& system, FakeProvider provider, const FakeContainer* container)
        : system_(system), provider_(std::move(provider)) {
        if (container)
            container_ = *container;
        verifyOnly_ = container == nullptr;
    }
    bool ContainerName(QString& name) const override {
        if (verifyOnly_) {
            SetLastCryptoError(code::NTE_BAD_KEYSET);
            return false;
        }
        name = container_.name;
        return true;
    }
    bool ProviderName(QString& name) const override {
        name = provider_.name;
        return true;
    }
    // The position lives in the context between calls. With two containers, a call with first set
    // gives the first, the next call the second, and the third fails with ERROR_NO_MORE_ITEMS.
    bool EnumContainers(bool first, QString& uniqueName) override {
        if (first)
            next_ = 0;
        if (next_ >= provider_.containers.size()) {
            SetLastCryptoError(code::ERROR_NO_MORE_ITEMS);
            return false;
        }
        uniqueName = provider_.containers[next_++].unique;
        return true;
    }
    // Needs no PIN and does not look at whether the container has a key; that shows later, when
    // Certificate() fails.
    std::unique_ptr<CryptoKey> UserKey(std::uint32_t keySpec) override {
        if (verifyOnly_ || container_.keySpec != keySpec) {
            SetLastCryptoError(code::NTE_NO_KEY);
            return nullptr;
        }
        return std::make_unique<FakeKey>(container_);
    }
    // Any PIN is accepted and logged here. A wrong one shows only in SigningKey(), which compares
    // it.
    bool SetSignaturePin(const QByteArray& pin) override {
        pin_ = pin;
        system_.recordPin(pin);
        return true;
    }
    EVP_PKEY* SigningKey(std::uint32_t keySpec) override {
        if (verifyOnly_ || !container_.key || container_.keySpec != keySpec) {
            SetLastCryptoError(code::NTE_NO_KEY);
            return nullptr;
        }
        // A container with an empty PIN skips the check. The comparison is on CP1251 bytes, so a
        // Cyrillic PIN set as UTF-8 counts as wrong.
        if (!container_.pin.isEmpty() && pin_ != text::toCp1251(container_.pin)) {
            SetLastCryptoError(code::SCARD_W_WRONG_CHV);
            return nullptr;
        }
        return container_.key->Key();
    }

private:
    FakeCryptoSystem& system_;
    FakeProvider provider_;
    FakeContainer container_;
    bool verifyOnly_ = false;
    qsizetype next_ = 0;
    QByteArray pin_;
};

} // namespace

QList<FakeCryptoSystem::Acquired> FakeCryptoSystem::acquired() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return acquired_;
}

QList<QByteArray> FakeCryptoSystem::pins() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pins_;
}

void FakeCryptoSystem::recordPin(const QByteArray& pin) {
    std::lock_guard<std::mutex> lock(mutex_);
    pins_.append(pin);
}

bool FakeCryptoSystem::EnumProviders(std::uint32_t index, QString& name, std::uint32_t& type) {
    if (index >= static_cast<std::uint32_t>(providers.size())) {
        SetLastCryptoError(code::ERROR_NO_MORE_ITEMS);
        return false;
    }
    name = providers[index].name;
    type = providers[index].type;
    return true;
}

std::unique_ptr<CryptoContext> FakeCryptoSystem::AcquireContext(const QString& container,
                                                                const QString& providerName,
                                                                std::uint32_t providerType,
                                                                std::uint32_t flags) {
    {
        // Logged before any check, so refused attempts appear in acquired() as well.
        std::lock_guard<std::mutex> lock(mutex_);
        acquired_.append({container, providerName, providerType, flags});
    }
    // The named provider, else the type's default (the first of the type).
    const FakeProvider* provider = nullptr;
    // The type must match even when a name is given: a known name asked for under another type
    // ends in NTE_PROV_TYPE_NOT_DEF.
    for (const FakeProvider& p : providers)
        if (p.type == providerType && (providerName.isEmpty() || p.name == providerName)) {
            provider = &p;
            break;
        }
    if (!provider) {
        SetLastCryptoError(code::NTE_PROV_TYPE_NOT_DEF);
        return nullptr;
    }
    // The container argument plays no part in a verify-only request, apart from being logged.
    if (flags & CRYPT_VERIFYCONTEXT) {
        if (provider->refuseVerifyContext) {
            SetLastCryptoError(code::NTE_BAD_KEYSET);
            return nullptr;
        }
        return std::make_unique<FakeContext>(*this, *provider, nullptr);
    }
    // Either the unique or the plain name will do, and the first match in list order wins.
    for (const FakeContainer& c : provider->containers)
        if (c.unique == container || c.name == container)
            return std::make_unique<FakeContext>(*this, *provider, &c);
    SetLastCryptoError(code::NTE_BAD_KEYSET);
    return nullptr;
}

QList<StoreCertificate> FakeCryptoSystem::PersonalStore() {
    return store;
}

// The entry refers to its container by name only; for AcquireContext() to find it, providers must
// hold a matching one.
StoreCertificate FakeCryptoSystem::StoreEntry(const testpki::Issued& key, const QString& container,
                                              const QString& provider, std::uint32_t type,
                                              std::uint32_t keySpec) {
    StoreCertificate entry;
    entry.Encoded = key.CertDer();
    entry.KeyProvider = KeyProviderInfo{container, provider, type, 0, keySpec};
    return entry;
}

ScopedCryptoSystem::ScopedCryptoSystem(std::shared_ptr<CryptoSystem> system) {
    SetCryptoSystem(std::move(system));
}

// Sets null instead of restoring an earlier system, so these scopes must not be nested.
ScopedCryptoSystem::~ScopedCryptoSystem() {
    SetCryptoSystem(nullptr);
}

} // namespace arb::peers
