/*
 * Keeps one process-wide crypto system behind a mutex and hands out shared ownership of it. Until
 * another is installed, NoProviders answers, refusing enumeration and contexts through the
 * thread's last error. AcquireContextChecked asks the current system for a context and turns a
 * null result into an exception.
 */
#include "platform/crypto/provider.h"

#include "platform/crypto/crypto_error.h"

#include <mutex>

namespace arb::crypto {

CryptoKey::~CryptoKey() = default;
CryptoContext::~CryptoContext() = default;
CryptoSystem::~CryptoSystem() = default;

namespace {

// The system's own providers: none here, as there is no CryptoAPI.
class NoProviders final : public CryptoSystem {
public:
    bool EnumProviders(std::uint32_t, QString&, std::uint32_t&) override {
        SetLastCryptoError(code::ERROR_NO_MORE_ITEMS);
        return false;
    }
    std::unique_ptr<CryptoContext> AcquireContext(const QString&, const QString&, std::uint32_t,
                                                  std::uint32_t) override {
        SetLastCryptoError(code::NTE_PROV_TYPE_NOT_DEF);
        return nullptr;
    }
    QList<StoreCertificate> PersonalStore() override { return {}; }
};

std::mutex& systemMutex() {
    static std::mutex m;
    return m;
}

// Returns a reference to the shared slot, so callers hold systemMutex while they use it.
std::shared_ptr<CryptoSystem>& installed() {
    static std::shared_ptr<CryptoSystem> s = std::make_shared<NoProviders>();
    return s;
}

} // namespace

std::shared_ptr<CryptoSystem> CurrentCryptoSystem() {
    std::lock_guard<std::mutex> lock(systemMutex());
    // The copy is made under the lock, so the caller's system stays alive even if it is replaced.
    return installed();
}

void SetCryptoSystem(std::shared_ptr<CryptoSystem> system) {
    std::lock_guard<std::mutex> lock(systemMutex());
    installed() = system ? std::move(system) : std::make_shared<NoProviders>();
}

std::unique_ptr<CryptoContext> AcquireContextChecked(const QString& container,
                                                     const QString& providerName,
                                                     std::uint32_t providerType,
                                                     std::uint32_t flags) {
    auto context =
        CurrentCryptoSystem()->AcquireContext(container, providerName, providerType, flags);
    // Must directly follow the acquire on the same thread, because the exception is built from
    // that thread's last error, which another call may overwrite.
    CheckCryptoResult(context != nullptr);
    return context;
}

} // namespace arb::crypto
