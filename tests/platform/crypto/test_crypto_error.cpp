#include "platform/crypto/crypto_error.h"

#include <gtest/gtest.h>
#include <thread>

using namespace arb::crypto;

namespace {

struct MessageSourceGuard {
    ~MessageSourceGuard() { SetSystemMessageSource({}); }
};

ECryptoError raised(std::uint32_t lastError) {
    SetLastCryptoError(lastError);
    try {
        CheckCryptoResult(false);
    } catch (const ECryptoError& e) {
        return e;
    }
    ADD_FAILURE() << "no error raised";
    return ECryptoError(QString(), 0, QString());
}

} // namespace

TEST(CryptoError, PinnedCodesGiveTheirNameAndText) {
    const struct {
        std::uint32_t code;
        const char* name;
        const char* text;
    } cases[] = {
        {0x80090016u, "NTE_BAD_KEYSET", "Ключевой набор не существует"},
        {0x80092010u, "CRYPT_E_REVOKED", "Сертификат или подпись была отозвана"},
        {0x8010006Bu, "SCARD_W_WRONG_CHV", "Смарт-карта недоступна - указан неверный PIN-код."},
        // The first and last code of the ranges.
        {0x80090001u, "NTE_BAD_UID", "Неверный UID."},
        {0x80090004u, "NTE_BAD_LEN", "Неверная длинна."},
        {0x80090021u, "NTE_SYS_ERR", "Возникла системная ошибка."},
        {0x80091001u, "CRYPT_E_MSG_ERROR",
         "В процессе выполнения криптографической операции возникла ошибка."},
        {0x80093000u, "CRYPT_E_OSS_ERROR",
         "OSS Certificate encode/decode error code base. See asn1code.h."},
        {0x80100001u, "SCARD_F_INTERNAL_ERROR", "Внутренняя проверка целостности не пройдена."},
        {0x8010006Fu, "SCARD_W_CARD_NOT_AUTHENTICATED",
         "PIN-код для доступа к смарт-карте не установлен."},
    };
    for (const auto& c : cases) {
        const ECryptoError e = raised(c.code);
        EXPECT_EQ(e.message(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(e.ErrorMessage(), QLatin1String(c.name));
        EXPECT_EQ(e.ErrorCode(), c.code);
    }
}

TEST(CryptoError, CodesOutsideTheRangesGiveTheSystemErrorText) {
    MessageSourceGuard guard;
    SetSystemMessageSource([](std::uint32_t code) {
        return code == 5 ? QStringLiteral("Отказано в доступе.") : QString();
    });
    const ECryptoError e = raised(5);
    const QString expected = QStringLiteral("System Error.  Code: 5.\r\nОтказано в доступе.");
    EXPECT_EQ(e.message(), expected);
    EXPECT_EQ(e.ErrorMessage(), expected);
    EXPECT_EQ(e.ErrorCode(), 5u);

    // Just past each range, and between them.
    for (std::uint32_t code : {0x80090000u, 0x80090022u, 0x80091012u, 0x80092015u, 0x8009202Cu,
                               0x80093001u, 0x80100032u, 0x80100064u, 0x80100070u})
        EXPECT_TRUE(CryptoErrorName(code).startsWith(QStringLiteral("System Error.  Code: ")))
            << std::hex << code;
    EXPECT_EQ(CryptoErrorText(0x80100032u),
              QStringLiteral("System Error.  Code: -2146435022.\r\n"));
}

TEST(CryptoError, WithoutAMessageSourceTheSystemHasNoMessageHere) {
    EXPECT_EQ(CryptoErrorText(5), QStringLiteral("System Error.  Code: 5.\r\n"));
}

TEST(CryptoError, CheckPassesTrueAndTheLastErrorIsPerThread) {
    SetLastCryptoError(code::NTE_BAD_KEYSET);
    EXPECT_NO_THROW(CheckCryptoResult(true));
    std::uint32_t seenThere = 1;
    std::thread other([&] {
        seenThere = GetLastCryptoError();
        SetLastCryptoError(code::CRYPT_E_REVOKED);
    });
    other.join();
    EXPECT_EQ(seenThere, 0u);
    EXPECT_EQ(GetLastCryptoError(), code::NTE_BAD_KEYSET);
}

TEST(ChainStatusText, SetBitsInTableOrderEachEndingTheLine) {
    const QString expired = QStringLiteral(
        "Этот сертификат или один из сертификатов в цепочке сертификатов просрочен.\r\n");
    const QString revoked = QStringLiteral("Этот сертификат или один из сертификатов в цепочке "
                                           "сертификатов отозван (не имеет доверия).\r\n");
    EXPECT_EQ(ChainErrorStatusText(0x1 | 0x4), expired + revoked);
    // The offline bit stands before the partial-chain bit in the table.
    EXPECT_EQ(ChainErrorStatusText(0x10000 | 0x1000000),
              QStringLiteral(
                  "Состояние отзыва сертификата или одного из сертификатов в цепочке сертификатов "
                  "недоступно или устарело.\r\nЦепочка сертификатов не является законченной.\r\n"));
    EXPECT_EQ(ChainErrorStatusText(0x100000),
              QStringLiteral("Неизвестная ошибка при проверке состояния сертификата : 1048576"));
    EXPECT_EQ(ChainErrorStatusText(0),
              QStringLiteral("Неизвестная ошибка при проверке состояния сертификата : 0"));
}

TEST(ChainStatusText, InformationBits) {
    // The complex-chain bit is worded as a complete chain, and comes before 100.
    EXPECT_EQ(
        ChainInfoStatusText(0x100 | 0x10000),
        QStringLiteral("Построенная цепочка сертификатов является полной.\r\n"
                       "Сертификат или цепочка сертификатов имеют предпочитаемого издателя.\r\n"));
    EXPECT_EQ(ChainInfoStatusText(0x8), QStringLiteral("Это самоподписанный сертификат.\r\n"));
    EXPECT_EQ(ChainInfoStatusText(0x20),
              QStringLiteral("Неизвестный статус состояния сертификата : 32"));
}

TEST(CRLReasonText, ReasonsByTheirCodes) {
    const QString prefix = QStringLiteral("Сертификат или подпись была отозвана.\r\nПричина : ");
    EXPECT_EQ(CRLReasonText(0), prefix + QStringLiteral("Не указана"));
    EXPECT_EQ(CRLReasonText(2), prefix + QStringLiteral("Компрометация ЦС"));
    EXPECT_EQ(CRLReasonText(8), prefix + QStringLiteral("Удаление из СОС"));
    EXPECT_EQ(CRLReasonText(10), prefix + QStringLiteral("Компрометация"));
    for (int unassigned : {7, 11, -1})
        EXPECT_EQ(CRLReasonText(unassigned), QString()) << unassigned;
}
