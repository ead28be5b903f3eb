/*
 * Runs the Avest binding against a fake library that logs the calls made to it, so a test can
 * check both the results and the exact order of library calls. Fake loads the same file as
 * TAvestBinding and so shares its state: a test arms certificates, failures, a status or a pause
 * there, runs the binding, then reads the log and the counts of open handles and logins.
 * Constructing a Fake resets that state, so it has to come before the binding whose calls are to
 * be judged. The cases cover loading, signing, the merging of attribute certificates into the
 * signer's subject, verification, import and the sharing of one entry table by several bindings.
 */
#include "platform/crypto/avest.h"
#include "platform/crypto/oids.h"
#include "platform/text/text.h"

#include <QFile>
#include <QTemporaryDir>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <thread>

using namespace arb::crypto;

namespace {

QString L(const char* s) {
    return QString::fromLatin1(s);
}

// The fake library's controls, found in the same loaded file the binding uses.
class Fake {
public:
    Fake() {
        // Loading a file that is already loaded gives the same instance with its reference count
        // raised, which is why controls called here act on the code the binding calls.
        handle_ = dlopen(ARB_FAKE_AVEST, RTLD_NOW);
        EXPECT_NE(handle_, nullptr) << dlerror();
        reset = sym<void (*)()>("FakeAvest_Reset");
        fail = sym<void (*)(const char*, int, std::uint32_t)>("FakeAvest_Fail");
        addCertificate = sym<void (*)(const char*)>("FakeAvest_AddAttributeCertificate");
        setStatus = sym<void (*)(std::uint32_t)>("FakeAvest_SetStatus");
        setSignPause = sym<void (*)(int)>("FakeAvest_SetSignPause");
        log_ = sym<const char* (*)()>("FakeAvest_Log");
        openHandles = sym<int (*)()>("FakeAvest_OpenHandles");
        openLogins = sym<int (*)()>("FakeAvest_OpenLogins");
        reset();
    }
    ~Fake() { dlclose(handle_); }

    // The log is one text with a line for each call; skipping empty parts gives an empty list when
    // nothing was called.
    QStringList log() const { return QString::fromLatin1(log_()).split('\n', Qt::SkipEmptyParts); }
    // The entry names of the logged calls.
    QStringList calls() const {
        QStringList names;
        for (const QString& line : log())
            names.append(line.left(line.indexOf('(')));
        return names;
    }
    // Hands the fake one attribute certificate as "oid=value" items in code page 1251, each ended
    // by the byte 0x1F. As the separator is not a line break, a value may contain line breaks
    // itself, which the merge test uses.
    void add(const QList<QPair<QString, QString>>& attributes) {
        QByteArray lines;
        for (const auto& [oid, value] : attributes)
            lines += oid.toLatin1() + "=" + arb::text::toCp1251(value) + "\x1f";
        addCertificate(lines.constData());
    }

    void (*reset)();
    // Arms a failure: entry name, which call of it fails, and the code it returns. Calls are
    // counted from the reset and not from the arming, so in the Import test the value 2 hits the
    // second import although the first ran before the failure was armed.
    void (*fail)(const char*, int, std::uint32_t);
    void (*addCertificate)(const char*);
    void (*setStatus)(std::uint32_t);
    void (*setSignPause)(int);
    int (*openHandles)();
    int (*openLogins)();

private:
    // F must match the signature of the exported function exactly, because dlsym returns a bare
    // address and the cast checks nothing.
    template <typename F> F sym(const char* name) {
        return reinterpret_cast<F>(dlsym(handle_, name));
    }
    void* handle_ = nullptr;
    const char* (*log_)() = nullptr;
};

QString permission() {
    return L(oid::TradePermission);
}

} // namespace

// Two kinds of failure are kept apart: a path that cannot be used makes Bind return false, while a
// file that exists but is no library raises EAvestError.
TEST(AvestBinding, LoadFailures) {
    Fake fake;
    {
        TAvestBinding b;
        EXPECT_FALSE(b.Bind("/nonexistent/AvCryptMail.dll"));
        EXPECT_FALSE(b.IsLoaded());
        // A bare or relative name is never searched for.
        EXPECT_FALSE(b.Bind(QFileInfo(ARB_FAKE_AVEST).fileName()));
        EXPECT_FALSE(b.IsLoaded());
    }
    QTemporaryDir dir;
    const QString notALibrary = dir.filePath("AvCryptMail.dll");
    QFile file(notALibrary);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a library");
    file.close();
    TAvestBinding b;
    try {
        b.Bind(notALibrary);
        FAIL() << "bound";
    } catch (const EAvestError& e) {
        EXPECT_EQ(e.message(), "сбой при обращении к AvestCSP : код ошибки 193");
    }
    EXPECT_FALSE(b.IsLoaded());
    EXPECT_TRUE(fake.log().isEmpty());
}

// Bind takes effect as a whole or not at all: if one entry is absent or AvCmInit fails, it returns
// false and the shared entry table stays null.
TEST(AvestBinding, AMissingEntryOrAFailedInitLeavesItUnbound) {
    Fake fake;
    {
        TAvestBinding b;
        EXPECT_FALSE(b.Bind(ARB_FAKE_AVEST_NO_ENUMGET));
        EXPECT_FALSE(b.IsLoaded());
        EXPECT_EQ(AvestEntryTable(), nullptr);
    }
    fake.fail("AvCmInit", 1, 0xE82A0101u);
    {
        TAvestBinding b;
        EXPECT_FALSE(b.Bind(ARB_FAKE_AVEST));
        EXPECT_FALSE(b.IsLoaded());
        EXPECT_EQ(AvestEntryTable(), nullptr);
    }
    // No release of a binding that never was.
    EXPECT_EQ(fake.log(), QStringList{"AvCmInit(1)=E82A0101"});
}

// The attribute certificates go with the first message only: the fake's result ends in "+2" for
// the first and "+0" for the second, and the enumeration is opened once. Just the second
// certificate carries the trade permission, and its "99" reaches the signer's subject.
TEST(AvestBinding, SignsWithTheAttributeCertificates) {
    Fake fake;
    fake.add({{"2.5.4.10", "Фирма"}});
    fake.add({{permission(), "99"}});
    TAvestBinding b;
    ASSERT_TRUE(b.Bind(ARB_FAKE_AVEST));
    ASSERT_NE(AvestEntryTable(), nullptr);
    TCertInfo signer;
    signer.SetSubjectString("2.5.4.3=Иванов\r\n");
    const QList<QByteArray> signatures = b.SignMessages({"first", "second"}, signer);
    ASSERT_EQ(signatures.size(), 2);
    EXPECT_EQ(signatures[0], "SIGNED[first]+2");
    EXPECT_EQ(signatures[1], "SIGNED[second]+0");
    EXPECT_EQ(signer.GetSubjectFieldByOIDName(permission()), "99");

    const QStringList log = fake.log();
    const QStringList expectedStart = {
        "AvCmInit(1)=0",
        "AvCmLogin(0,0,1)=0",
        "AvCmOpenMsg(login,5,100)=0",
        "AvCmOpenCertEnum(1,{803,0,nil},8000)=0",
        "AvCmEnumGet(80)=0",
        "AvCmMsgSetAttribute(803,cert,0,0,0)=0",
    };
    ASSERT_GE(log.size(), expectedStart.size());
    // The order is fixed up to the first attached certificate; the later calls are checked by
    // presence only.
    EXPECT_EQ(log.mid(0, expectedStart.size()), expectedStart);
    EXPECT_TRUE(log.contains("AvCmEnumGet(40)=0"));
    // E82A0125 marks the end of the enumeration and is not raised. Two certificates take three
    // calls: AvCmEnumGet(80) for the first, AvCmEnumGet(40) for the second, and another
    // AvCmEnumGet(40) that returns this code.
    EXPECT_TRUE(log.contains("AvCmEnumGet(40)=E82A0125"));
    EXPECT_TRUE(log.contains("AvCmMsgSign(2100000)=0"));
    // The message is fetched in two calls, first with no buffer and then with one; the failure
    // table names the second step "AvCmGetMsg2".
    EXPECT_TRUE(log.contains("AvCmGetMsg(nil,2000)=0"));
    EXPECT_TRUE(log.contains("AvCmGetMsg(buffer,2000)=0"));
    EXPECT_EQ(log.count("AvCmOpenCertEnum(1,{803,0,nil},8000)=0"), 1);
    EXPECT_EQ(log.back(), "AvCmLogout(0)");
    // Both messages are signed within one login.
    EXPECT_EQ(fake.calls().count("AvCmLogin"), 1);
    EXPECT_EQ(fake.openHandles(), 0);
    EXPECT_EQ(fake.openLogins(), 0);
}

// When opening the enumeration returns E82A0126 there is nothing to attach: signing goes on and
// AvCmEnumGet is not called.
TEST(AvestBinding, NoAttributeCertificatesIsNoError) {
    Fake fake;
    TAvestBinding b;
    ASSERT_TRUE(b.Bind(ARB_FAKE_AVEST));
    TCertInfo signer;
    EXPECT_EQ(b.SignMessages({"data"}, signer), QList<QByteArray>{"SIGNED[data]+0"});
    EXPECT_TRUE(fake.log().contains("AvCmOpenCertEnum(1,{803,0,nil},8000)=E82A0126"));
    EXPECT_FALSE(fake.calls().contains("AvCmEnumGet"));
}

// The text holds the code in hexadecimal, the name of the step, and the code less 0xE82A0100 in
// decimal: E82A0120 gives 0x20, that is 32. The step name can be longer than the entry name, to
// tell apart several uses of one entry.
TEST(AvestBinding, FailedCallsRaiseTheirTextAndCloseEverything) {
    const struct {
        const char* entry;
        int nth;
        std::uint32_t code;
        const char* text;
    } cases[] = {
        {"AvCmMsgSign", 1, 0xE82A0105u, "Ошибка E82A0105 (AvCmMsgSign) 5"},
        {"AvCmLogin", 1, 0xE82A0107u, "Ошибка E82A0107 (AvCmLogin) 7"},
        {"AvCmOpenMsg", 1, 0xE82A0120u, "Ошибка E82A0120 (AvCmOpenMsg) 32"},
        {"AvCmOpenCertEnum", 1, 0xE82A0124u, "Ошибка E82A0124 (AvCmOpenCertEnumAttr) 36"},
        {"AvCmEnumGet", 2, 0xE82A0121u, "Ошибка E82A0121 (AvCmEnumGetAttr) 33"},
        {"AvCmMsgSetAttribute", 1, 0xE82A0122u, "Ошибка E82A0122 (AvCmMsgSetAttribute) 34"},
        {"AvCmGetCertAttr", 1, 0xE82A0123u, "Ошибка E82A0123 (AvCmGetCertAttrAVCM_ATTR_COUNT1) 35"},
        {"AvCmGetMsg", 2, 0xE82A0109u, "Ошибка E82A0109 (AvCmGetMsg2) 9"},
        // A code below the library's base wraps as an unsigned number.
        {"AvCmMsgSign", 1, 0x80000001u, "Ошибка 80000001 (AvCmMsgSign) 2547384065"},
    };
    for (const auto& c : cases) {
        // A new Fake for each case resets the library, so certificates and call counts do not
        // carry over from the case before.
        Fake fake;
        fake.add({{permission(), "99"}});
        fake.add({{"2.5.4.3", "x"}});
        fake.fail(c.entry, c.nth, c.code);
        TAvestBinding b;
        ASSERT_TRUE(b.Bind(ARB_FAKE_AVEST));
        TCertInfo signer;
        try {
            b.SignMessages({"data"}, signer);
            ADD_FAILURE() << c.entry << " signed";
        } catch (const EAvestError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.text));
        }
        // The binding is still alive here, so the handles and the login were closed while the
        // exception passed through SignMessages, not by the binding's destructor.
        EXPECT_EQ(fake.openHandles(), 0) << c.entry;
        EXPECT_EQ(fake.openLogins(), 0) << c.entry;
    }
}

TEST(AvestBinding, AttributeCertificateMerge) {
    using namespace oid;
    Fake fake;
    // Without the trade permission nothing changes.
    fake.add({{"2.5.4.7", "Брест"}, {L(VendorDistrict), "Ленинский"}});
    // This certificate has the permission, so its attributes replace the subject lines of the same
    // identifiers, with the vendor's identifiers turned into the profile's.
    fake.add({{"2.5.4.3", "Иванов Иван"},
              {permission(), "99"},
              {"2.5.4.7", "Гомель"},
              {"2.5.29.37", "1.3.6.1.5.5.7.3.2, 1.2.643.6.3.1.2.2=1"},
              {L(VendorCredentialDate), "15.01.2020"},
              {L(VendorCredentialEnd), ""},
              {L(VendorDistrict), "Советский\r\n2.5.4.10=Подложная"},
              {"2.5.4.9", "ул. Новая, 1"}});
    TAvestBinding b;
    ASSERT_TRUE(b.Bind(ARB_FAKE_AVEST));
    TCertInfo signer;
    // The last line has no line break: the first line added must not join it.
    const QString before =
        "2.5.4.3=Иванов\r\n2.5.4.17=220000\r\n2.5.4.7=Минск\r\n1.9.2.5.4.9=не адрес\r\n" +
        L(ProfileDistrict) + "=Центральный\r\n2.5.4.6=BY\r\n2.5.4.9=ул. Старая";
    signer.SetSubjectString(before);
    b.SignMessages({"data"}, signer);
    const QString expected = "1.9.2.5.4.9=не адрес\r\n2.5.4.3=Иванов Иван\r\n" + permission() +
                             "=99\r\n2.5.4.7=Гомель\r\n1.2.643.6.3.1.2.1=Физическое лицо\r\n" +
                             L(ProfileCredentialDate) + "=43845\r\n" + L(ProfileCredentialEnd) +
                             "=\r\n" + L(ProfileDistrict) +
                             "=Советский  2.5.4.10=Подложная\r\n2.5.4.9=ул. Новая, 1\r\n";
    EXPECT_EQ(signer.SubjectString(), expected);
    EXPECT_EQ(signer.SubjectOIDString(), expected);
    EXPECT_EQ(signer.GetSubjectFieldByOIDName("2.5.4.10"), "");
}

// Day 32 of month 13 raises ConvertError, which is not the binding's own error type; handles and
// login must be closed for this exception too.
TEST(AvestBinding, AnUnreadableDateRaisesTheConversionError) {
    Fake fake;
    fake.add({{permission(), "99"}, {L(oid::VendorCredentialStart), "32.13.2020"}});
    TAvestBinding b;
    ASSERT_TRUE(b.Bind(ARB_FAKE_AVEST));
    TCertInfo signer;
    EXPECT_THROW(b.SignMessages({"data"}, signer), arb::text::ConvertError);
    EXPECT_EQ(fake.openHandles(), 0);
    EXPECT_EQ(fake.openLogins(), 0);
}

// Pins the whole call order of a verification. The content length, 8 for "content!", the checking
// time and the provider flag show up in the logged arguments. Here the time 45000.5 gives the
// verify flags 8000000, while a time of 0 gives 0 further down.
TEST(AvestBinding, VerificationSequence) {
    Fake fake;
    fake.add({{permission(), "11"}, {"2.5.4.10", "Фирма"}});
    TAvestBinding b;
    ASSERT_TRUE(b.Bind(ARB_FAKE_AVEST));
    TCertInfo signer;
    const AvestVerifyResult r = b.VerifyMessage("signed", "content!", 45000.5, true, signer);
    EXPECT_EQ(r.SignatureValue, "SIGNATURE-VALUE");
    EXPECT_EQ(r.SignerCertificate, "SIGNER-CERTIFICATE");
    EXPECT_EQ(signer.GetSubjectFieldByOIDName("2.5.4.10"), "Фирма");
    const QStringList log = fake.log();
    const QStringList expected = {
        "AvCmInit(1)=0",
        "AvCmLogin(0,0,4)=0",
        "AvCmOpenMsg(login,6,200)=0",
        "AvCmSetMsgContent(8)=0",
        "AvCmGetMsgSign(0,0)=0",
        "AvCmFindCertBySign(0)=0",
        "AvCmMsgVerifySign(8000000)=0",
        "AvCmGetSignAttr(18,nil)=0",
        "AvCmGetSignAttr(18,buffer)=0",
        "AvCmGetCertAttr(45,-,nil)=0",
        "AvCmGetCertAttr(45,-,buffer)=0",
        "AvCmOpenCertEnum(1,{803,0,message},0)=0",
        "AvCmEnumGet(80)=0",
        "AvCmVerifyCertStatus(1,{1025,1026})=0",
    };
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(log.mid(0, expected.size()), expected);
    // Closed in reverse order of opening, then the login ends.
    QStringList closes;
    for (const QString& line : log) {
        if (line.startsWith("AvCmCloseHandle"))
            closes.append(line);
    }
    ASSERT_EQ(closes.size(), 5);
    // The first argument of AvCmCloseHandle is the handle's number; falling numbers mean the
    // handle opened last is closed first.
    for (qsizetype i = 1; i < closes.size(); ++i) {
        const int previous = closes[i - 1].section('(', 1).section(',', 0, 0).toInt();
        const int current = closes[i].section('(', 1).section(',', 0, 0).toInt();
        EXPECT_GT(previous, current);
    }
    EXPECT_EQ(log.back(), "AvCmLogout(0)");
    EXPECT_EQ(fake.openHandles(), 0);

    // Status 0: not merged; no checking time: flags 0; no type-423 provider: no enumeration.
    fake.reset();
    fake.add({{permission(), "11"}, {"2.5.4.10", "Другая"}});
    fake.setStatus(0);
    b.VerifyMessage("signed", "content!", 0, true, signer);
    // The signer still holds the value merged by the first verification, so "Фирма" in place of
    // "Другая" shows that the second certificate was not applied.
    EXPECT_EQ(signer.GetSubjectFieldByOIDName("2.5.4.10"), "Фирма");
    EXPECT_TRUE(fake.log().contains("AvCmMsgVerifySign(0)=0"));
    fake.reset();
    b.VerifyMessage("signed", "content!", 0, false, signer);
    EXPECT_FALSE(fake.calls().contains("AvCmOpenCertEnum"));

    fake.reset();
    // The failure comes when the login and the message are already open, so both have to be closed
    // on the way out.
    fake.fail("AvCmFindCertBySign", 1, 0xE82A0130u);
    EXPECT_THROW(b.VerifyMessage("signed", "content!", 0, true, signer), EAvestError);
    EXPECT_EQ(fake.openHandles(), 0);
    EXPECT_EQ(fake.openLogins(), 0);
}

// Without the provider, the import is refused before any login, so the call list holds just two
// rounds of login, import and logout. The second import fails, and its logout still follows.
TEST(AvestBinding, Import) {
    Fake fake;
    TAvestBinding b;
    ASSERT_TRUE(b.Bind(ARB_FAKE_AVEST));
    try {
        b.ImportAvestAttrCertifite("certificate", false);
        FAIL() << "imported";
    } catch (const EAvestError& e) {
        EXPECT_EQ(e.message(), AvestImportNeedsProviderText());
    }
    b.ImportAvestAttrCertifite("certificate", true);
    fake.fail("AvCmImport", 2, 0xE82A0140u);
    EXPECT_THROW(b.ImportAvestAttrCertifite("certificate", true), EAvestError);
    QStringList calls = fake.calls();
    calls.removeAll("AvCmInit");
    EXPECT_EQ(calls, (QStringList{"AvCmLogin", "AvCmImport", "AvCmLogout", "AvCmLogin",
                                  "AvCmImport", "AvCmLogout"}));
    EXPECT_TRUE(fake.log().contains("AvCmImport(9,11,0,0,0)=0"));
    EXPECT_EQ(fake.openLogins(), 0);
}

// Destroying one binding must not take the shared library away from another that is inside a call.
// The pause keeps the signing busy while the first binding is destroyed after 100 ms. The timing
// only arranges the overlap; the checks hold in either order.
TEST(AvestBinding, OneBindingGoesWhileAnotherSigns) {
    Fake fake;
    auto first = std::make_unique<TAvestBinding>();
    TAvestBinding second;
    ASSERT_TRUE(first->Bind(ARB_FAKE_AVEST));
    ASSERT_TRUE(second.Bind(ARB_FAKE_AVEST));
    fake.setSignPause(300);
    QList<QByteArray> signatures;
    std::thread signing([&] {
        TCertInfo signer;
        signatures = second.SignMessages({"data"}, signer);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first.reset();
    EXPECT_NE(AvestEntryTable(), nullptr);
    // The join has to come before signatures is read, as the other thread writes it.
    signing.join();
    EXPECT_EQ(signatures, QList<QByteArray>{"SIGNED[data]+0"});
    EXPECT_EQ(fake.log().count("AvCmInit(2)=0"), 1);
}

// The entry table is shared by all bindings: it outlives the inner one and becomes null with the
// outer one. AvCmInit(2), the release, is called once for each binding, hence the count of 2.
TEST(AvestBinding, TheTableGoesWithTheLastBinding) {
    Fake fake;
    {
        TAvestBinding a;
        ASSERT_TRUE(a.Bind(ARB_FAKE_AVEST));
        {
            TAvestBinding b;
            ASSERT_TRUE(b.Bind(ARB_FAKE_AVEST));
        }
        EXPECT_NE(AvestEntryTable(), nullptr);
    }
    EXPECT_EQ(AvestEntryTable(), nullptr);
    EXPECT_EQ(fake.log().count("AvCmInit(2)=0"), 2);
}
