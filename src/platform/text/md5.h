#pragma once
// MD5 message digest (RFC 1321). The login sends the digest of the password
// and the JSON bid import checks a file's check value with it.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>

namespace arb::md5 {

using Digest = std::array<std::uint8_t, 16>; // words A, B, C, D, each little-endian

// Incremental digest; the working state is wiped once the digest is taken
// and when the context goes away.
class Context {
public:
    Context() { reset(); }
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void reset();
    void update(const void* data, std::size_t count);
    Digest finish(); // leaves the context wiped; reset() before reuse

private:
    std::uint32_t state_[4];
    std::uint64_t bitCount_;
    std::uint8_t block_[64];
};

// Digest of a buffer of bytes.
Digest MD5Buffer(const void* data, std::size_t count);
// Digest of the text's bytes in the "windows-1251" code page, no terminating zero.
Digest MD5String(const QString& text);
// 32 upper-case hexadecimal digits, two per byte in digest order.
QString MD5ToHex(const Digest& digest);

// Fills memory with zeros in a way the compiler may not drop as a dead store.
void secureWipe(void* data, std::size_t count);

} // namespace arb::md5
