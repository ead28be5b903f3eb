/*
 * Computes MD5 digests, piecewise or in one call, and writes them as hexadecimal. Message bytes
 * enter through update, which passes full 64-byte blocks to transform and keeps the remainder for
 * the next call. The final padding and length go through the same update, so finish has no block
 * handling of its own. The bit counter ties the steps together: it tells how full the kept block
 * is and supplies the length at the end. Text is hashed as its windows-1251 bytes.
 */
#include "platform/text/md5.h"

#include "platform/text/text.h"

#include <cstring>

namespace arb::md5 {

namespace {

// T[i] = the integer part of 4294967296 * abs(sin(i + 1)), i in radians.
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// s must lie between 1 and 31, since a shift by 32 is undefined; the steps below use 4 to 23.
constexpr std::uint32_t rotl(std::uint32_t v, int s) {
    return (v << s) | (v >> (32 - s));
}

// The four auxiliary functions, written in forms with fewer dependent
// operations that give the same bits: F = XY or (not X)Z, G = XZ or Y(not Z)
// (its two terms share no bit, so "or" is "+"), H = X xor Y xor Z,
// I = Y xor (X or not Z).
constexpr std::uint32_t f(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    // Where a bit of x is set, z cancels out and y remains; where it is clear, z remains.
    return ((y ^ z) & x) ^ z;
}
constexpr std::uint32_t g(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    // Here z chooses: x where its bit is set, y where it is clear.
    return (x & z) + (y & ~z);
}
constexpr std::uint32_t h(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return x ^ y ^ z;
}
constexpr std::uint32_t i(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return y ^ (x | ~z);
}

// One step: a = b + ((a + fn(b, c, d) + x + t) <<< s); the sum that does not
// wait for fn comes first.
#define MD5_STEP(fn, a, b, c, d, xk, s, t)                                                         \
    (a) = (b) + rotl((a) + fn((b), (c), (d)) + (xk) + (t), (s))

// Built byte by byte, so the result does not depend on the machine's byte order and p needs no
// alignment: 01 02 03 04 gives 0x04030201.
std::uint32_t load32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

void store32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// Mixes one block into the state. 64 bytes must be readable at block, which may be the caller's
// own data.
void transform(std::uint32_t state[4], const std::uint8_t* block) {
    std::uint32_t x[16];
    for (int k = 0; k < 16; ++k)
        x[k] = load32(block + 4 * k);

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // Round 1: words in order, shifts 7 12 17 22.
    MD5_STEP(f, a, b, c, d, x[0], 7, kSine[0]);
    // The variables take turns as the target (a, d, c, b) instead of the values being moved along,
    // so four steps renew each of them once.
    MD5_STEP(f, d, a, b, c, x[1], 12, kSine[1]);
    MD5_STEP(f, c, d, a, b, x[2], 17, kSine[2]);
    MD5_STEP(f, b, c, d, a, x[3], 22, kSine[3]);
    MD5_STEP(f, a, b, c, d, x[4], 7, kSine[4]);
    MD5_STEP(f, d, a, b, c, x[5], 12, kSine[5]);
    MD5_STEP(f, c, d, a, b, x[6], 17, kSine[6]);
    MD5_STEP(f, b, c, d, a, x[7], 22, kSine[7]);
    MD5_STEP(f, a, b, c, d, x[8], 7, kSine[8]);
    MD5_STEP(f, d, a, b, c, x[9], 12, kSine[9]);
    MD5_STEP(f, c, d, a, b, x[10], 17, kSine[10]);
    MD5_STEP(f, b, c, d, a, x[11], 22, kSine[11]);
    MD5_STEP(f, a, b, c, d, x[12], 7, kSine[12]);
    MD5_STEP(f, d, a, b, c, x[13], 12, kSine[13]);
    MD5_STEP(f, c, d, a, b, x[14], 17, kSine[14]);
    MD5_STEP(f, b, c, d, a, x[15], 22, kSine[15]);

    // Round 2: word (1 + 5i) mod 16, shifts 5 9 14 20.
    MD5_STEP(g, a, b, c, d, x[1], 5, kSine[16]);
    MD5_STEP(g, d, a, b, c, x[6], 9, kSine[17]);
    MD5_STEP(g, c, d, a, b, x[11], 14, kSine[18]);
    // In the round headings i counts the steps of the round from 0: here i = 3, and 1 + 15 = 16
    // gives word 0.
    MD5_STEP(g, b, c, d, a, x[0], 20, kSine[19]);
    MD5_STEP(g, a, b, c, d, x[5], 5, kSine[20]);
    MD5_STEP(g, d, a, b, c, x[10], 9, kSine[21]);
    MD5_STEP(g, c, d, a, b, x[15], 14, kSine[22]);
    MD5_STEP(g, b, c, d, a, x[4], 20, kSine[23]);
    MD5_STEP(g, a, b, c, d, x[9], 5, kSine[24]);
    MD5_STEP(g, d, a, b, c, x[14], 9, kSine[25]);
    MD5_STEP(g, c, d, a, b, x[3], 14, kSine[26]);
    MD5_STEP(g, b, c, d, a, x[8], 20, kSine[27]);
    MD5_STEP(g, a, b, c, d, x[13], 5, kSine[28]);
    MD5_STEP(g, d, a, b, c, x[2], 9, kSine[29]);
    MD5_STEP(g, c, d, a, b, x[7], 14, kSine[30]);
    MD5_STEP(g, b, c, d, a, x[12], 20, kSine[31]);

    // Round 3: word (5 + 3i) mod 16, shifts 4 11 16 23.
    MD5_STEP(h, a, b, c, d, x[5], 4, kSine[32]);
    MD5_STEP(h, d, a, b, c, x[8], 11, kSine[33]);
    MD5_STEP(h, c, d, a, b, x[11], 16, kSine[34]);
    MD5_STEP(h, b, c, d, a, x[14], 23, kSine[35]);
    MD5_STEP(h, a, b, c, d, x[1], 4, kSine[36]);
    MD5_STEP(h, d, a, b, c, x[4], 11, kSine[37]);
    MD5_STEP(h, c, d, a, b, x[7], 16, kSine[38]);
    MD5_STEP(h, b, c, d, a, x[10], 23, kSine[39]);
    MD5_STEP(h, a, b, c, d, x[13], 4, kSine[40]);
    MD5_STEP(h, d, a, b, c, x[0], 11, kSine[41]);
    MD5_STEP(h, c, d, a, b, x[3], 16, kSine[42]);
    MD5_STEP(h, b, c, d, a, x[6], 23, kSine[43]);
    MD5_STEP(h, a, b, c, d, x[9], 4, kSine[44]);
    MD5_STEP(h, d, a, b, c, x[12], 11, kSine[45]);
    MD5_STEP(h, c, d, a, b, x[15], 16, kSine[46]);
    MD5_STEP(h, b, c, d, a, x[2], 23, kSine[47]);

    // Round 4: word 7i mod 16, shifts 6 10 15 21.
    MD5_STEP(i, a, b, c, d, x[0], 6, kSine[48]);
    MD5_STEP(i, d, a, b, c, x[7], 10, kSine[49]);
    MD5_STEP(i, c, d, a, b, x[14], 15, kSine[50]);
    MD5_STEP(i, b, c, d, a, x[5], 21, kSine[51]);
    MD5_STEP(i, a, b, c, d, x[12], 6, kSine[52]);
    MD5_STEP(i, d, a, b, c, x[3], 10, kSine[53]);
    MD5_STEP(i, c, d, a, b, x[10], 15, kSine[54]);
    MD5_STEP(i, b, c, d, a, x[1], 21, kSine[55]);
    MD5_STEP(i, a, b, c, d, x[8], 6, kSine[56]);
    MD5_STEP(i, d, a, b, c, x[15], 10, kSine[57]);
    MD5_STEP(i, c, d, a, b, x[6], 15, kSine[58]);
    MD5_STEP(i, b, c, d, a, x[13], 21, kSine[59]);
    MD5_STEP(i, a, b, c, d, x[4], 6, kSine[60]);
    MD5_STEP(i, d, a, b, c, x[11], 10, kSine[61]);
    MD5_STEP(i, c, d, a, b, x[2], 15, kSine[62]);
    MD5_STEP(i, b, c, d, a, x[9], 21, kSine[63]);

    // Added to the old state, not assigned: this chains the blocks, and without it the steps could
    // be run backwards from the result.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;

    // The decoded block is message material: do not leave it on the stack.
    volatile std::uint32_t* wipe = x;
    for (int k = 0; k < 16; ++k)
        wipe[k] = 0;
}

#undef MD5_STEP

} // namespace

// A count of 0 touches nothing, so data is not dereferenced then.
void secureWipe(void* data, std::size_t count) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (count--)
        *p++ = 0;
}

// Covers a context dropped before finish was called; after finish it clears the same fields once
// more.
Context::~Context() {
    secureWipe(state_, sizeof state_);
    secureWipe(&bitCount_, sizeof bitCount_);
    secureWipe(block_, sizeof block_);
}

// The start values are prescribed by MD5. The zero count makes the next update begin at the start
// of the block.
void Context::reset() {
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    bitCount_ = 0;
    std::memset(block_, 0, sizeof block_);
}

void Context::update(const void* data, std::size_t count) {
    // Returns before memcpy could be given the null pointer of an empty buffer.
    if (count == 0)
        return;
    const auto* in = static_cast<const std::uint8_t*>(data);
    // Bytes waiting in block_, taken before the counter moves on: after 100 bytes, 100 & 63 = 36
    // are waiting.
    std::size_t used = std::size_t(bitCount_ >> 3) & 63;
    bitCount_ += std::uint64_t(count) << 3; // the length counts modulo 2^64 bits

    if (used != 0) {
        std::size_t take = 64 - used;
        // Too little to fill the block: with 36 waiting, fewer than 28 new bytes are just stored.
        if (count < take) {
            std::memcpy(block_ + used, in, count);
            return;
        }
        std::memcpy(block_ + used, in, take);
        transform(state_, block_);
        in += take;
        count -= take;
    }
    // Whole blocks are hashed where they lie, without a copy.
    for (; count >= 64; in += 64, count -= 64)
        transform(state_, in);
    // block_ holds nothing pending at this point, so the remaining 1 to 63 bytes go to its start.
    if (count != 0)
        std::memcpy(block_, in, count);
}

Digest Context::finish() {
    std::uint8_t length[8];
    // Saved first, because the padding goes through update and raises bitCount_, while the length
    // must be that of the message alone.
    const std::uint64_t bits = bitCount_;
    for (int k = 0; k < 8; ++k)
        length[k] = std::uint8_t(bits >> (8 * k));

    // A 0x80 byte, then zeros up to 56 bytes modulo 64, then the bit length.
    static const std::uint8_t padding[64] = {0x80};
    std::size_t used = std::size_t(bits >> 3) & 63;
    // Leaves 8 bytes of a block for the length. With 3 bytes used, 53 are added and 3 + 53 + 8 =
    // 64; with 60 used, 60 are added and the message ends in a second block. The result is 1 to
    // 64, so the 0x80 byte is included and the array suffices.
    std::size_t padLength = used < 56 ? 56 - used : 120 - used;
    update(padding, padLength);
    update(length, sizeof length);

    // The length completed the last block, so the state now covers the whole message.
    Digest digest;
    for (int k = 0; k < 4; ++k)
        store32(digest.data() + 4 * k, state_[k]);

    secureWipe(state_, sizeof state_);
    secureWipe(&bitCount_, sizeof bitCount_);
    secureWipe(block_, sizeof block_);
    secureWipe(length, sizeof length);
    return digest;
}

Digest MD5Buffer(const void* data, std::size_t count) {
    Context context;
    context.update(data, count);
    return context.finish();
}

Digest MD5String(const QString& text) {
    // Characters outside the code page become "?", so texts that differ in such characters alone
    // share a digest.
    QByteArray bytes = arb::text::toCp1251(text);
    Digest digest = MD5Buffer(bytes.constData(), std::size_t(bytes.size()));
    secureWipe(bytes.data(), std::size_t(bytes.size())); // a password passes through here
    return digest;
}

QString MD5ToHex(const Digest& digest) {
    static const char hex[] = "0123456789ABCDEF";
    QString text(32, QChar(u'0'));
    for (std::size_t k = 0; k < digest.size(); ++k) {
        // High half first, so the byte 0x0F is written "0F".
        text[qsizetype(2 * k)] = QChar(hex[digest[k] >> 4]);
        text[qsizetype(2 * k + 1)] = QChar(hex[digest[k] & 15]);
    }
    return text;
}

} // namespace arb::md5
