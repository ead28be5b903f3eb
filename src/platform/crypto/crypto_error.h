#pragma once
// Failures of the CryptoAPI-shaped layer as exceptions with Russian texts,
// and the Russian texts of chain status words and revocation reasons.
//
// Every call of the layer that can fail sets the calling thread's last error
// code (the CryptoAPI codes, 0x80090001 and the like), and the caller passes
// the call's result through CheckCryptoResult, as with the system's own
// CryptoAPI.

#include <QString>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace arb::crypto {

// Codes this layer sets itself.
namespace code {
inline constexpr std::uint32_t NTE_BAD_KEYSET = 0x80090016u;
inline constexpr std::uint32_t NTE_NO_MEMORY = 0x8009000Eu;
inline constexpr std::uint32_t NTE_BAD_SIGNATURE = 0x80090006u;
inline constexpr std::uint32_t NTE_FAIL = 0x80090020u;
inline constexpr std::uint32_t CRYPT_E_MSG_ERROR = 0x80091001u;
inline constexpr std::uint32_t CRYPT_E_HASH_VALUE = 0x80091007u;
inline constexpr std::uint32_t CRYPT_E_BAD_ENCODE = 0x80092002u;
inline constexpr std::uint32_t CRYPT_E_NOT_FOUND = 0x80092004u;
inline constexpr std::uint32_t CRYPT_E_REVOKED = 0x80092010u;
inline constexpr std::uint32_t SCARD_W_WRONG_CHV = 0x8010006Bu;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5u;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87u;
} // namespace code

// A failed call: what() / message() is the Russian text, ErrorCode the
// code, ErrorMessage the code's constant name.
class ECryptoError : public std::runtime_error {
public:
    ECryptoError(const QString& message, std::uint32_t errorCode, const QString& errorMessage);
    QString message() const { return QString::fromUtf8(what()); }
    std::uint32_t ErrorCode() const { return errorCode_; }
    QString ErrorMessage() const { return errorMessage_; }

private:
    std::uint32_t errorCode_;
    QString errorMessage_;
};

// The calling thread's last error, set by the layer's calls (0 = none).
std::uint32_t GetLastCryptoError();
void SetLastCryptoError(std::uint32_t code);

// Nothing for true; for false raises ECryptoError for the thread's last error.
void CheckCryptoResult(bool result);
// The same for a code already known: raises ECryptoError for `code`.
[[noreturn]] void RaiseCryptoError(std::uint32_t code);

// The constant name and the Russian text of a code; any code outside the
// layer's table gives the system-error text "System Error.  Code: %d.\r\n%s%s"
// with the system's message for it.
QString CryptoErrorName(std::uint32_t code);
QString CryptoErrorText(std::uint32_t code);

// Where the system's message for a code comes from (the operating-system
// layer unless replaced; tests put their own in). An empty function restores
// the default.
using SystemMessageSource = std::function<QString(std::uint32_t)>;
void SetSystemMessageSource(SystemMessageSource source);

// The texts of the set bits of a chain's error or information status word,
// each followed by CR LF, in table order; a word without a known bit gives
// the "unknown" text with the word in decimal.
QString ChainErrorStatusText(std::uint32_t flags);
QString ChainInfoStatusText(std::uint32_t flags);

// Revocation reasons of a revocation list entry (reason codes 0 to 6 and 8
// to 10; 7 is not assigned).
enum class CRLReason {
    unspecified = 0,
    keyCompromise = 1,
    cACompromise = 2,
    affiliationChanged = 3,
    superseded = 4,
    cessationOfOperation = 5,
    certificateHold = 6,
    removeFromCRL = 8,
    privilegeWithdrawn = 9,
    aACompromise = 10,
};

// "Сертификат или подпись была отозвана.\r\nПричина : " and the reason's
// text; any other code gives "".
QString CRLReasonText(int reasonCode);

} // namespace arb::crypto
