#include "platform/text/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <random>
#include <string>
#include <vector>

using arb::md5::Digest;
using arb::md5::MD5Buffer;
using arb::md5::MD5String;
using arb::md5::MD5ToHex;

namespace {

QString hexOf(const std::string& bytes) {
    return MD5ToHex(MD5Buffer(bytes.data(), bytes.size()));
}

Digest opensslMd5(const std::vector<unsigned char>& bytes) {
    Digest out{};
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, EVP_md5(), nullptr), 1);
    EXPECT_EQ(size, out.size());
    return out;
}

} // namespace

// Appendix A.5 of the RFC, plus the lengths where the padding changes: 55
// bytes still fit the length in the last block, 56 need another, 64 is one
// whole block followed by a block of padding only.
TEST(Md5, KnownDigests) {
    struct Case {
        std::string text;
        const char* hex;
    };
    const Case cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
        {std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
        {std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
        {std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(hexOf(c.text), QString::fromLatin1(c.hex));
        // ASCII is the same in the 8-bit code page.
        EXPECT_EQ(MD5ToHex(MD5String(QString::fromLatin1(c.text.data(), qsizetype(c.text.size())))),
                  QString::fromLatin1(c.hex));
    }
}

// Every length across the first few block boundaries, against OpenSSL, both
// in one piece and fed in uneven chunks.
TEST(Md5, MatchesOpensslForEveryLengthUpTo300) {
    std::mt19937 random(20240607);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t length = 0; length <= 300; ++length) {
        SCOPED_TRACE(length);
        std::vector<unsigned char> bytes(length);
        for (auto& b : bytes)
            b = static_cast<unsigned char>(byte(random));
        const Digest expected = opensslMd5(bytes);

        EXPECT_EQ(MD5Buffer(bytes.data(), bytes.size()), expected);

        arb::md5::Context context;
        std::size_t done = 0;
        for (std::size_t chunk = 1; done < length; chunk = chunk * 3 % 71 + 1) {
            std::size_t take = std::min(chunk, length - done);
            context.update(bytes.data() + done, take);
            done += take;
        }
        EXPECT_EQ(context.finish(), expected);
    }
}

// The password is digested as its bytes in the "windows-1251" code page.
TEST(Md5, CyrillicTextIsDigestedInWindows1251) {
    EXPECT_EQ(MD5ToHex(MD5String(QStringLiteral(u"Пароль"))),
              QStringLiteral("08F8E03BD59A7C67DC44028B3E073D5E"));
}

TEST(Md5, HexIsUpperCaseTwoDigitsPerByteInOrder) {
    Digest d{};
    for (std::size_t k = 0; k < d.size(); ++k)
        d[k] = static_cast<std::uint8_t>(k * 17 + (k == 0 ? 0 : 10));
    d[15] = 0xab;
    EXPECT_EQ(MD5ToHex(d), QStringLiteral("001B2C3D4E5F708192A3B4C5D6E7F8AB"));
}
