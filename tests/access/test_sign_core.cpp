// The signature core on fake providers over the test PKI, the fake crypto
// service, the fake ID-card service and the fake Avest library.
#include "access/sign_core.h"
#include "peers/crypto/crypto_service_sim.h"
#include "peers/csp/fake_csp.h"
#include "peers/idcard/idcard_service.h"
#include "platform/crypto/cert_context.h"
#include "platform/crypto/crypto_error.h"
#include "platform/crypto/provider.h"
#include "platform/crypto/signed_message.h"
#include "platform/text/text.h"
#include "test_pki.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

using namespace arb::access;
using namespace arb::crypto;
using arb::peers::CryptoServiceSim;
using arb::peers::FakeContainer;
using arb::peers::FakeCryptoSystem;
using arb::peers::FakeProvider;
using arb::peers::ScopedCryptoSystem;
using arb::testpki::Issued;

namespace {

// Makes a QString from UTF-8 text. A QByteArray can be passed as well, through its conversion to a
// C string, which is how base64 results are compared further down.
QString L(const char* s) {
    return QString::fromUtf8(s);
}

// A container whose unique name is its name, with its certificate.
FakeContainer C(const char* name, std::shared_ptr<Issued> key) {
    FakeContainer c;
    c.unique = c.name = L(name);
    // The members not set here keep the defaults of the fake, so such containers suit the tests
    // that look at names and order.
    c.key = std::move(key);
    return c;
}

// With refuse set, the provider turns down the verify-only context, the one that is opened without
// naming a container.
FakeProvider P(const char* name, std::uint32_t type, QList<FakeContainer> containers,
               bool refuse = false) {
    FakeProvider p;
    p.name = L(name);
    p.type = type;
    p.containers = std::move(containers);
    p.refuseVerifyContext = refuse;
    return p;
}

// A port with nothing listening: the crypto service is absent.
int deadPort() {
    return 1; // tcpmux; nothing listens on it here
}

// Returns the code of the crypto error that the action raised, or 0 when it raised nothing, so a
// missing error fails the comparison with a real code. Exceptions of other types are let through
// and fail the test.
std::uint32_t cryptoCode(const std::function<void()>& action) {
    try {
        action();
    } catch (const ECryptoError& e) {
        return e.ErrorCode();
    }
    return 0;
}

// Returns the text of whatever standard exception the action raised. An empty string means that
// nothing was raised, which is why some tests check just that the result is not empty.
QString errorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

QStringList names(const TContainerList& list) {
    QStringList out;
    for (const auto& entry : list)
        out.append(entry.Name);
    return out;
}

// Describes a certificate in the XML form of the crypto service, with a subject, an issuer and a
// validity period. The id goes into the extension that holds the key identifier; the tests give
// the service's entry the same id, and it returns as the FQCN of the listed container.
QString serviceCertificate(const QString& cn, const QString& id) {
    return CryptoServiceSim::certificateElement(
        {{"2.5.4.3", cn}, {"2.5.4.10", "ООО Фирма"}}, {{"2.5.4.3", "Тестовый УЦ"}},
        "<Ext oid=\"2.5.29.14\">" + id + "</Ext>", "2025-01-10T00:00:00Z", "2026-01-10T00:00:00Z",
        "04ABCD");
}

// Runs the signature core on a fake crypto system that the tests fill through the shared pointer.
// Providers and store entries can be added or changed after construction, and the core sees them
// at its next call. The fake is declared before the object that takes it, and the core after both,
// so that it is destroyed first.
class SignCore : public ::testing::Test {
protected:
    SignCore() : fake(std::make_shared<FakeCryptoSystem>()), scoped(fake) {
        // The crypto service is asked in each listing mode, so tests that do not want it point the
        // core at a port without a listener. The small timeouts keep a missing answer from holding
        // a test up.
        core.CryptoPort = deadPort();
        core.CryptoSendTimeOut = 5;
        core.CryptoReciveTimeOut = 5;
    }

    // Issues a certificate from the test PKI with the given common name and a fixed organization.
    // Displayed names begin with the common name, so the tests compare just that beginning.
    std::shared_ptr<Issued> issue(const QString& cn) {
        arb::testpki::CertRequest request;
        request.subject = {{"2.5.4.3", cn}, {"2.5.4.10", "ООО Лес"}};
        return pki.Issue(request);
    }

    // A provider of type 75 with: a container with its certificate, one
    // whose certificate is only in the personal store, one without any.
    void standardProvider() {
        keyA = issue("Иванов Иван");
        keyB = issue("Петров Пётр");
        keyC = issue("Сидоров Сидор");
        FakeProvider p = P("Test Provider", 75, {});
        // The fields are the unique name, the short name, the key, whether the certificate lies in
        // the container, the key specification and the PIN. A has all of them, B holds an exchange
        // key without a certificate, and C has a signature key without one.
        p.containers = {{"\\\\.\\R\\A", "A", keyA, true, AT_SIGNATURE, "1234"},
                        {"\\\\.\\R\\B", "B", keyB, false, AT_KEYEXCHANGE, ""},
                        {"\\\\.\\R\\C", "C", keyC, false, AT_SIGNATURE, ""}};
        fake->providers.append(p);
        // The store entry points back to B by its unique name, provider name, provider type and
        // key specification. That link is what lets a listing attach the certificate to the
        // container.
        fake->store.append(FakeCryptoSystem::StoreEntry(*keyB, "\\\\.\\R\\B", "Test Provider", 75,
                                                        AT_KEYEXCHANGE));
    }

    TContainerList list(TSignContainerList mode) {
        TContainerList out;
        core.GetContainerList(out, mode);
        return out;
    }

    arb::testpki::TestPki pki;
    std::shared_ptr<FakeCryptoSystem> fake;
    ScopedCryptoSystem scoped;
    TSimpleSignVerify core;
    // These stay null until standardProvider has run, so a test has to call it before it uses
    // them.
    std::shared_ptr<Issued> keyA, keyB, keyC;
};

} // namespace

TEST(SignCoreDefaults, PropertiesOfANewInstance) {
    TSimpleSignVerify core;
    EXPECT_EQ(core.About(), L("Quorb ClientDSLogin v0.8"));
    // The setter accepts a value but does not change the text; callers that assign it must not
    // expect to read it back.
    core.SetAbout(L("other"));
    EXPECT_EQ(core.About(), L("Quorb ClientDSLogin v0.8"));
    EXPECT_EQ(core.ChainEngine, TChainEngine::ceCurrentUser);
    EXPECT_EQ(core.SiteCRL, TSiteCRL::scStore);
    EXPECT_EQ(core.CryptoPort, 49018);
    EXPECT_EQ(core.CryptoServer, L("127.0.0.1"));
    EXPECT_EQ(core.CryptoSendTimeOut, 300);
    EXPECT_EQ(core.CryptoReciveTimeOut, 600);
    EXPECT_TRUE(core.DirectoryCRL.isEmpty());
    EXPECT_TRUE(core.IdCardReaderURL.isEmpty());
    // Avest providers are looked for on demand, not in the constructor. The flag is expected to
    // turn true once the provider types have been read.
    EXPECT_FALSE(core.IsAvestChecked());
}

// The system's own providers here: none, an empty store, and a direct call
// of a provider fails as a type that is not defined.
TEST(SignCoreSystem, NoProvidersEmptyStoreAndNoServiceGiveAnEmptyList) {
    TSimpleSignVerify core;
    core.CryptoPort = deadPort();
    EXPECT_TRUE(core.GetCryptoProvidersType().empty());
    EXPECT_TRUE(core.IsAvestChecked());
    for (auto mode : {TSignContainerList::coListWithCert, TSignContainerList::coListAll}) {
        // The stale entry shows that a listing replaces the contents of the list. If it merely
        // appended, the old container would still be there when nothing is found.
        TContainerList out{{L("stale"), std::make_shared<TContainerInfo>()}};
        core.GetContainerList(out, mode);
        EXPECT_TRUE(out.isEmpty());
    }
    QStringList certificates{L("stale")};
    core.GetCertificateList(certificates);
    EXPECT_TRUE(certificates.isEmpty());

    // The container is filled by hand because there is none to list. This takes the call past the
    // listing and straight to the provider, whose error must come through unchanged.
    TContainerInfo container;
    container.SetFQCN(L("\\\\.\\R\\A"));
    container.SetProviderType(75);
    QByteArray signature;
    EXPECT_EQ(cryptoCode([&] {
                  core.SignByCont(&container, L(""), "data", signature, nullptr, QDateTime());
              }),
              code::NTE_PROV_TYPE_NOT_DEF);
    TContainerInfo described;
    EXPECT_EQ(cryptoCode([&] { core.GetContainerInfo(L("x"), described, 75); }),
              code::NTE_PROV_TYPE_NOT_DEF);
}

TEST_F(SignCore, ContainerDescriptions) {
    standardProvider();
    TContainerInfo a;
    core.GetContainerInfo(L("\\\\.\\R\\A"), a, 75);
    EXPECT_EQ(a.FQCN(), L("\\\\.\\R\\A"));
    EXPECT_EQ(a.ContainerName(), L("A"));
    EXPECT_EQ(a.ProviderName(), L("Test Provider"));
    EXPECT_EQ(a.ProviderType(), 75u);
    EXPECT_TRUE(a.IsPasswordSet());
    EXPECT_EQ(a.KeySpecification(), AT_SIGNATURE);
    EXPECT_TRUE(a.IsCertInCont());
    EXPECT_EQ(a.CertData().CertEncodedData, keyA->CertDer());
    // The displayed name is built from the certificate found in the container, and it continues
    // after the common name, hence the comparison of the beginning only.
    EXPECT_TRUE(a.CertContName().startsWith(L("Иванов Иван")));
    // The exchange key when there is no signature key; no certificate.
    TContainerInfo b;
    core.GetContainerInfo(L("\\\\.\\R\\B"), b, 75);
    EXPECT_EQ(b.KeySpecification(), AT_KEYEXCHANGE);
    // The certificate of B is in the personal store, yet it is not reported here: this call
    // describes the container alone. The store is consulted when containers are listed.
    EXPECT_FALSE(b.IsCertInCont());
    EXPECT_TRUE(b.CertContName().isEmpty());
    // The container is acquired silently as a machine key set.
    const auto acquired = fake->acquired();
    ASSERT_FALSE(acquired.isEmpty());
    EXPECT_EQ(acquired.last().flags, CRYPT_SILENT | CRYPT_MACHINE_KEYSET);
    // The empty provider name means that the container was opened by its type alone. With several
    // providers of one type, the system's default for that type is used.
    EXPECT_TRUE(acquired.last().provider.isEmpty());
}

TEST_F(SignCore, ListingModesAndTheStoreCertificate) {
    standardProvider();
    // A has its certificate inside, B in the store and C nowhere. B therefore appears both among
    // the containers with a certificate and among those without one, since the second mode looks
    // at the container alone. The mode for container certificates leaves A.
    const struct {
        TSignContainerList mode;
        QStringList expected;
    } cases[] = {
        {TSignContainerList::coListWithCert, {L("\\\\.\\R\\A"), L("\\\\.\\R\\B")}},
        {TSignContainerList::coListOnlyContainerCert, {L("\\\\.\\R\\A")}},
        {TSignContainerList::coListWithoutCert, {L("\\\\.\\R\\B"), L("\\\\.\\R\\C")}},
        {TSignContainerList::coListAll, {L("\\\\.\\R\\A"), L("\\\\.\\R\\B"), L("\\\\.\\R\\C")}},
    };
    for (const auto& c : cases) {
        const TContainerList out = list(c.mode);
        EXPECT_EQ(names(out), c.expected) << int(c.mode);
    }
    const TContainerList all = list(TSignContainerList::coListAll);
    // B comes second because the listing follows the order of the provider's containers.
    const TContainerInfo& b = *all[1].Info;
    EXPECT_FALSE(b.IsCertInCont());
    EXPECT_TRUE(b.IsCertInStor());
    EXPECT_TRUE(b.CertStorName().startsWith(L("Петров Пётр")));
    // For B the certificate data come from the store, so signing can use them although the
    // container has no certificate.
    EXPECT_EQ(b.CertData().CertEncodedData, keyB->CertDer());
    // A store certificate of another provider type is passed over.
    fake->store[0].KeyProvider->ProviderType = 80;
    // The store entry now names type 80 while the container belongs to type 75. The link no longer
    // matches, so B loses its certificate and A alone remains.
    EXPECT_EQ(names(list(TSignContainerList::coListWithCert)), QStringList{L("\\\\.\\R\\A")});
}

TEST_F(SignCore, ProviderTypesDuplicatesBelProAndStandardTypes) {
    auto k1 = issue("Один");
    auto k2 = issue("Два");
    // Four providers cover the rules at once: a standard type, type 422, and two providers that
    // share type 423.
    fake->providers = {
        P("Microsoft Base", 1, {C("ms", k1)}),
        P("Avest Pro", 422, {C("pro", k1)}),
        P("Avest BelPro", 423, {C("belpro", k2)}),
        P("Second 423", 423, {C("other", k2)}),
    };
    // Type 1 is left out as a standard type, while 423 appears twice because the list has one
    // element per provider and not per type.
    EXPECT_EQ(core.GetCryptoProvidersType(), (ArrayofProvidersType{422, 423, 423}));
    EXPECT_TRUE(core.IsAvestBelProExists());
    // Type 422 and type 423 do not count for this check; it is type 421 that satisfies it in the
    // Avest test below.
    EXPECT_FALSE(core.IsAvestExists());
    // Type 422 is not listed; the default provider of 423 is listed twice.
    EXPECT_EQ(names(list(TSignContainerList::coListAll)), (QStringList{L("belpro"), L("belpro")}));
    // Without a 423 provider, 422 is listed.
    TSimpleSignVerify fresh;
    fresh.CryptoPort = deadPort();
    // The two calls remove both providers of type 423, which leaves types 1 and 422.
    fake->providers.removeLast();
    fake->providers.removeLast();
    TContainerList out;
    fresh.GetContainerList(out, TSignContainerList::coListAll);
    EXPECT_EQ(names(out), QStringList{L("pro")});
}

TEST_F(SignCore, RefusedVerifyOnlyContextAbortsTheListing) {
    standardProvider();
    // The refusal comes after a provider that can be listed. The error must still reach the
    // caller, so a listing does not end quietly with part of the containers.
    FakeProvider refusing = P("Refusing", 80, {}, true);
    fake->providers.append(refusing);
    TContainerList out;
    EXPECT_EQ(cryptoCode([&] { core.GetContainerList(out, TSignContainerList::coListAll); }),
              code::NTE_BAD_KEYSET);
}

TEST_F(SignCore, AContainerThatFailsItsDescriptionEndsItsProvider) {
    auto k = issue("Один");
    // The second name enumerates but cannot be acquired: the third is not
    // listed, the next provider is.
    FakeProvider p = P("P", 75, {C("one", k), C("ghost", k), C("three", k)});
    fake->providers.append(p);
    FakeProvider q = P("Q", 76, {C("four", k)});
    fake->providers.append(q);
    // Overrides the acquisition of one container by name and leaves the rest to the fake. It
    // reports failure the way the layer does, by setting the last error and returning null.
    struct Ghostly : FakeCryptoSystem {
        std::unique_ptr<CryptoContext> AcquireContext(const QString& container, const QString& n,
                                                      std::uint32_t t, std::uint32_t f) override {
            if (container == L("ghost")) {
                SetLastCryptoError(code::NTE_BAD_KEYSET);
                return nullptr;
            }
            return FakeCryptoSystem::AcquireContext(container, n, t, f);
        }
    };
    auto ghostly = std::make_shared<Ghostly>();
    // The new system starts out empty, so it takes over the providers prepared above before it
    // replaces the fixture's fake.
    ghostly->providers = fake->providers;
    SetCryptoSystem(ghostly);
    // In P, "one" is described, "ghost" fails and "three" is not reached. The failure ends just
    // that provider, so "four" from Q still follows, and no error is raised.
    EXPECT_EQ(names(list(TSignContainerList::coListAll)), (QStringList{L("one"), L("four")}));
}

TEST_F(SignCore, CryptoServiceEntriesInEveryMode) {
    standardProvider();
    CryptoServiceSim sim;
    auto k = sim.pki().Issue({});
    // An entry consists of the id, the password, the certificate element and the key. Empty
    // passwords are enough here, because nothing is signed.
    sim.setCertificates({{"AA11", "", serviceCertificate("Первый", "AA11"), k},
                         {"BB22", "", serviceCertificate("Второй", "BB22"), k}});
    core.CryptoPort = sim.port();
    // The service's entries do not depend on the mode: even the mode without certificates and the
    // one for container certificates must include them.
    for (auto mode : {TSignContainerList::coListWithCert, TSignContainerList::coListWithoutCert,
                      TSignContainerList::coListAll, TSignContainerList::coListOnlyContainerCert}) {
        const TContainerList out = list(mode);
        // The service's entries follow the containers of the providers, so they are found by
        // counting from the end. The size check keeps size - 2 from running below zero.
        ASSERT_GE(out.size(), 2);
        const auto& first = out[out.size() - 2];
        const auto& second = out[out.size() - 1];
        EXPECT_TRUE(first.Name.startsWith(L("Первый (ООО Фирма) на период с ")));
        EXPECT_TRUE(second.Name.startsWith(L("Второй")));
        for (const auto* e : {&first, &second}) {
            // Type 99999 marks a container that belongs to the service. The signing call uses the
            // type to choose its path, and the FQCN then identifies the certificate to the
            // service.
            EXPECT_EQ(e->Info->ProviderType(), 99999u);
            EXPECT_EQ(e->Info->ProviderName(), L("Contact"));
            EXPECT_TRUE(e->Info->IsPasswordSet());
            EXPECT_EQ(e->Info->ContainerName(), e->Name);
        }
        EXPECT_EQ(first.Info->FQCN(), L("AA11"));
        EXPECT_EQ(second.Info->FQCN(), L("BB22"));
    }
    bool live = false;
    // The text starts as "x" to show that a successful check clears it instead of leaving an old
    // message behind.
    QString message = L("x");
    core.CheckIsCryptoServiceLive(live, message);
    EXPECT_TRUE(live);
    EXPECT_TRUE(message.isEmpty());
    // The same instance is pointed at the dead port, so the check has to use the current property
    // and not a remembered result.
    core.CryptoPort = deadPort();
    core.CheckIsCryptoServiceLive(live, message);
    EXPECT_FALSE(live);
    EXPECT_FALSE(message.isEmpty());
}

// The CryptoAPI path: a detached PKCS #7 message that OpenSSL's own command
// verifies, with the given signing time and the signer certificate in it.
TEST_F(SignCore, CryptoApiPathSignatureVerifiesWithOpenssl) {
    standardProvider();
    TContainerList out = list(TSignContainerList::coListWithCert);
    ASSERT_EQ(out.size(), 2);
    // The number sign and the Cyrillic letters become bytes above 127, so the signature is tested
    // on content that is not plain ASCII.
    const QByteArray content = arb::text::toCp1251(L("Заявка № 5"));
    const QDateTime signingTime(QDate(2026, 3, 5), QTime(10, 20, 30));
    TCertInfo info;
    QByteArray signature;
    core.SignByCont(out[0].Info.get(), L("1234"), content, signature, &info, signingTime);
    EXPECT_EQ(info.ProviderType(), 75u);
    EXPECT_TRUE(info.CertName().startsWith(L("Иванов Иван")));
    EXPECT_EQ(info.CertRawData(), keyA->CertDer());
    // On this path the PIN reaches the provider as plain bytes, unlike the two-byte characters
    // used by SignByCert.
    EXPECT_EQ(fake->pins().last(), QByteArray("1234"));

    QTemporaryDir dir;
    // Writes a file into the temporary directory and returns its path. Opening for writing
    // truncates, so a second call with the same name replaces the contents.
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(L(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QString sig = write("sig.der", signature);
    const QString data = write("data.bin", content);
    const QString root = write("root.pem", pki.Root().CertPem());
    QProcess verify;
    // The signature is detached, so the content is passed separately. The binary option keeps
    // openssl from changing line ends, and the purpose is left open so that the check rests on the
    // signature and the chain to the test root.
    verify.start(L("openssl"), {L("cms"), L("-verify"), L("-binary"), L("-inform"), L("DER"),
                                L("-in"), sig, L("-content"), data, L("-CAfile"), root,
                                L("-purpose"), L("any"), L("-out"), L("/dev/null")});
    ASSERT_TRUE(verify.waitForFinished(30000));
    EXPECT_EQ(verify.exitCode(), 0) << verify.readAllStandardError().constData();
    // Tampered content does not verify.
    write("data.bin", content + "x");
    // The program and its arguments are unchanged; only the contents of data.bin differ, by one
    // byte at the end. The failure is therefore due to the content.
    verify.start(verify.program(), verify.arguments());
    ASSERT_TRUE(verify.waitForFinished(30000));
    EXPECT_NE(verify.exitCode(), 0);

    QProcess print;
    print.start(L("openssl"),
                {L("cms"), L("-cmsout"), L("-print"), L("-inform"), L("DER"), L("-in"), sig});
    ASSERT_TRUE(print.waitForFinished(30000));
    const QString dump = QString::fromLatin1(print.readAllStandardOutput());
    // Setting this environment variable prints the whole dump, which helps when one of the text
    // checks below stops matching.
    if (qEnvironmentVariableIsSet("SIGN_CORE_DUMP"))
        printf("%s\n", dump.toLatin1().constData());
    // The clock time given above, 10:20:30, is written unchanged although the field is labelled
    // GMT. No shift by the local time zone takes place.
    EXPECT_TRUE(dump.contains(L("UTCTIME:Mar  5 10:20:30 2026 GMT"))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(L("eContent: <ABSENT>")));
    EXPECT_TRUE(dump.contains(L("crls:\n      <ABSENT>")));
    // One certificate means that the signer's own was included and the issuing root was not.
    EXPECT_EQ(dump.count(L("d.certificate:")), 1);
    // The hash of the certificate's ecdsa-with-SHA256.
    EXPECT_TRUE(dump.contains(L("digestAlgorithm: \n          algorithm: sha256")));
    EXPECT_TRUE(dump.contains(L("signingTime")));
    EXPECT_FALSE(dump.contains(L("SMIMECapabilities")));
}

TEST_F(SignCore, CryptoApiPathFailures) {
    standardProvider();
    TContainerList out = list(TSignContainerList::coListAll);
    QByteArray signature;
    // A wrong PIN.
    EXPECT_EQ(cryptoCode([&] {
                  // Container A expects the PIN 1234, so the provider's own error for a wrong PIN
                  // has to come through.
                  core.SignByCont(out[0].Info.get(), L("0000"), "x", signature, nullptr,
                                  QDateTime());
              }),
              code::SCARD_W_WRONG_CHV);
    // A container without any certificate.
    EXPECT_EQ(cryptoCode([&] {
                  // C is listed in the mode that shows all containers but has no certificate,
                  // neither inside nor in the store. Signing fails because there is no certificate
                  // to decode.
                  core.SignByCont(out[2].Info.get(), L(""), "x", signature, nullptr, QDateTime());
              }),
              code::CRYPT_E_BAD_ENCODE);
    // Signing time 0: now, local time written as it is.
    TCertInfo info;
    // B is signed with the certificate that the listing attached from the store. An invalid
    // QDateTime asks for the current time.
    core.SignByCont(out[1].Info.get(), L(""), "x", signature, &info, QDateTime());
    EXPECT_FALSE(signature.isEmpty());
    EXPECT_EQ(info.CertRawData(), keyB->CertDer()); // the store certificate
}

TEST(SignCoreTime, SigningTimeWrittenAsGivenOrNow) {
    const QDateTime given(QDate(2026, 3, 5), QTime(10, 20, 30), Qt::LocalTime);
    const QDateTime written = SigningTimeAsWritten(given);
    // The result carries the digits of the local time under a UTC label. So 10:20:30 local becomes
    // 10:20:30 UTC, which is a different instant in most time zones, but the message then shows
    // the local clock.
    EXPECT_EQ(written.timeSpec(), Qt::UTC);
    EXPECT_EQ(written.date(), given.date());
    EXPECT_EQ(written.time(), given.time());
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime now = SigningTimeAsWritten(QDateTime());
    // To compare with the present, the digits have to be read back as local time. The five seconds
    // allow for the time between the two readings of the clock.
    const QDateTime asLocal(now.date(), now.time(), Qt::LocalTime);
    EXPECT_LE(std::abs(asLocal.secsTo(before)), 5);
}

TEST_F(SignCore, EmptyDataOnEveryPath) {
    standardProvider();
    const QString empty = EmptyDataText();
    EXPECT_EQ(empty, L("Нельзя подписывать пустые файлы"));
    QByteArray signature;
    // The types select three signing paths: the crypto service, Avest and CryptoAPI. No container
    // is named, so the data have to be checked before the path needs one.
    for (std::uint32_t type : {99999u, 420u, 75u}) {
        TContainerInfo c;
        c.SetProviderType(type);
        c.SetProviderName(type == 420 ? L("AVEST CSP") : L("P"));
        EXPECT_EQ(errorText([&] {
                      core.SignByCont(&c, L(""), QByteArray(), signature, nullptr, QDateTime());
                  }),
                  empty)
            << type;
        EXPECT_EQ(errorText([&] {
                      QString out;
                      // Two separators in a row make three items, of which the middle one is
                      // empty. One empty item refuses the whole batch. For type 75 this error also
                      // comes before the one that says batches are not available.
                      core.SignStringArrayByCont(&c, L(""), L("YQ==@!@!@!@!@!@!Yg=="), out, nullptr,
                                                 QDateTime(), true);
                  }),
                  empty);
        EXPECT_EQ(errorText([&] {
                      QString out;
                      // A list that is empty as a whole is a different error from a list with an
                      // empty item, and it has its own text.
                      core.SignStringArrayByCont(&c, L(""), L(""), out, nullptr, QDateTime(), true);
                  }),
                  L("Не передан объект для подписания"));
    }
    // The output starts as "x" and must be empty after the error, so a caller cannot mistake an
    // old value for a signature.
    QString encoded = L("x");
    int type = 0;
    EXPECT_EQ(errorText([&] { core.SignByIDCard(QByteArray(), encoded, type, QDateTime()); }),
              empty);
    EXPECT_TRUE(encoded.isEmpty());
    QString out;
    // The separator at the end creates an empty second item. No reader address is set in this
    // test, so the refusal happens before any request to the ID-card service.
    EXPECT_EQ(errorText([&] { core.SignStringArrayByIDCRD(L("a@!@!@!"), out, false); }), empty);
    EXPECT_EQ(errorText([&] { core.SignStringArrayByIDCRD(L(""), out, false); }), EmptyBatchText());
}

TEST_F(SignCore, BatchOfOtherProvidersIsRefused) {
    standardProvider();
    TContainerList out = list(TSignContainerList::coListAll);
    QString signatures;
    EXPECT_EQ(errorText([&] {
                  // The same container can sign single data with this PIN; it is the batch that is
                  // limited to the two kinds of provider named in the text.
                  core.SignStringArrayByCont(out[0].Info.get(), L("1234"), L("YQ=="), signatures,
                                             nullptr, QDateTime(), true);
              }),
              QString::fromUtf8("Пакетное подписание доступно только для криптографического ПО "
                                "ЗАО \"НТЦ Контакт\" и ЗАО \"Авест\""));
}

TEST_F(SignCore, CryptoServiceSigningAndBatchesInBothModes) {
    CryptoServiceSim sim;
    arb::testpki::CertRequest request;
    request.subject = {{"2.5.4.3", "Иванов Иван"}};
    auto key = sim.pki().Issue(request);
    sim.setCertificates({{"AA11", "секрет", serviceCertificate("Иванов Иван", "AA11"), key}});
    core.CryptoPort = sim.port();
    // A container need not come from a listing. For the service, the provider type, the provider
    // name and the certificate's id as FQCN are enough.
    TContainerInfo c;
    c.SetProviderType(99999);
    c.SetProviderName(L("Contact"));
    c.SetFQCN(L("AA11"));

    TCertInfo info;
    QByteArray signature;
    core.SignByCont(&c, L("секрет"), "one", signature, &info, QDateTime());
    EXPECT_FALSE(signature.isEmpty());
    EXPECT_EQ(info.ProviderType(), 99999u);
    EXPECT_TRUE(info.CertName().startsWith(L("Иванов Иван")));
    // A refused password raises the service's text.
    EXPECT_FALSE(errorText([&] {
                     core.SignByCont(&c, L("плохой"), "one", signature, nullptr, QDateTime());
                 }).isEmpty());

    for (bool base64 : {true, false}) {
        // In base64 mode the items are decoded first: b25l gives "one" and dHdv gives "two". In
        // text mode they are signed as text, so the Cyrillic item shows the conversion to the
        // 8-bit code page.
        const QString list = base64 ? L("b25l@!@!@!dHdv") : QString::fromUtf8("один@!@!@!two");
        QString signatures;
        TCertInfo batchInfo;
        core.SignStringArrayByCont(&c, L("секрет"), list, signatures, &batchInfo, QDateTime(),
                                   base64);
        const QStringList parts = signatures.split(kBatchSeparator);
        ASSERT_EQ(parts.size(), 2);
        const QList<QByteArray> contents =
            base64 ? QList<QByteArray>{"one", "two"}
                   : QList<QByteArray>{arb::text::toCp1251(QString::fromUtf8("один")), "two"};
        // Taken after the batch, so the last two requests belong to its two items, in the order of
        // the list. Earlier requests, such as those of the single signature, stay in front.
        const auto requests = sim.requests();
        for (int i = 0; i < 2; ++i) {
            QString body = parts[i];
            int type = 0;
            // Every item of the batch has its own marker in front. The call removes it from body,
            // so that what is left is pure base64, and puts the number into type.
            SplitProviderMarker(body, type);
            EXPECT_EQ(type, 99999);
            EXPECT_FALSE(QByteArray::fromBase64(body.toLatin1()).isEmpty());
            // The service was sent the item's bytes.
            const auto& sent = requests[requests.size() - 2 + i];
            EXPECT_EQ(QByteArray::fromBase64(sent.fields.value(L("Content")).toLatin1()),
                      contents[i])
                << sent.fields.keys().join(',').toStdString();
        }
        EXPECT_TRUE(batchInfo.CertName().startsWith(L("Иванов Иван")));
    }
}

TEST_F(SignCore, IdCardSigningAndBatchesInBothModes) {
    arb::sim::ExchangeSim exchange;
    ASSERT_TRUE(exchange.start(0));
    arb::sim::IdCardService service{exchange};
    // The signature repeats the data behind a prefix, so the tests can read from the result
    // exactly which bytes were sent for signing.
    service.setSigner([](const QByteArray& data) { return "SIG:" + data; });
    core.IdCardReaderURL = service.url();

    QString encoded;
    int type = 0;
    core.SignByIDCard("abc", encoded, type, QDateTime());
    // The core returns the type separately here and leaves the text without a marker; in a batch
    // the same 424 is written in front of each item.
    EXPECT_EQ(type, 424);
    EXPECT_EQ(QByteArray::fromBase64(encoded.toLatin1()), QByteArray("SIG:abc"));

    for (bool base64 : {true, false}) {
        const QString list = base64 ? L("b25l@!@!@!dHdv") : L("one@!@!@!two");
        QString signatures;
        // Both modes must send the same bytes, because the base64 list decodes to the words of the
        // plain one. The expected signatures are therefore the same in both passes.
        core.SignStringArrayByIDCRD(list, signatures, base64);
        const QStringList parts = signatures.split(kBatchSeparator);
        ASSERT_EQ(parts.size(), 2);
        const QByteArray expected[] = {"SIG:one", "SIG:two"};
        for (int i = 0; i < 2; ++i) {
            QString body = parts[i];
            int marker = 0;
            SplitProviderMarker(body, marker);
            EXPECT_EQ(marker, 424);
            EXPECT_EQ(QByteArray::fromBase64(body.toLatin1()), expected[i]);
        }
    }
}

namespace {

// The fake Avest library's controls.
struct FakeAvestControls {
    FakeAvestControls() {
        // Opening a library that the process also loads elsewhere from the same file gives the
        // same loaded object. The log read here is therefore the one that the core's calls write
        // to.
        handle = dlopen(ARB_FAKE_AVEST, RTLD_NOW);
        reset = reinterpret_cast<void (*)()>(dlsym(handle, "FakeAvest_Reset"));
        log = reinterpret_cast<const char* (*)()>(dlsym(handle, "FakeAvest_Log"));
        // The library's state belongs to the process, not to the test, so it is cleared before
        // use.
        reset();
    }
    // Releases this object's reference alone; a library that the core holds open stays loaded.
    ~FakeAvestControls() { dlclose(handle); }
    void* handle;
    void (*reset)();
    const char* (*log)();
};

} // namespace

TEST_F(SignCore, AvestSignatureThroughTheFakeLibrary) {
    FakeAvestControls controls;
    auto k = issue("Иванов Иван");
    fake->providers = {P("Avest CSP Bel", 421, {C("av1", k)})};
    // The path has to be set before the core looks for the library, which the checks below make it
    // do.
    core.AvestLibraryPath = L(ARB_FAKE_AVEST);
    EXPECT_EQ(core.GetCryptoProvidersType(), ArrayofProvidersType{421});
    EXPECT_TRUE(core.IsAvestExists());
    ASSERT_TRUE(core.IsAvestLoaded());
    TContainerList out = list(TSignContainerList::coListWithCert);
    ASSERT_EQ(out.size(), 1);
    TCertInfo info;
    QByteArray signature;
    core.SignByCont(out[0].Info.get(), L("ignored"), "text", signature, &info, QDateTime());
    // The fake library puts the signed text into its result, so the comparison shows that the
    // content reached it unchanged.
    EXPECT_EQ(signature, QByteArray("SIGNED[text]+0"));
    EXPECT_EQ(info.ProviderType(), 421u);
    EXPECT_TRUE(info.CertName().startsWith(L("Иванов Иван")));
    EXPECT_TRUE(fake->pins().isEmpty()); // the password is not used

    QString signatures;
    core.SignStringArrayByCont(out[0].Info.get(), L(""), L("one@!@!@!two"), signatures, nullptr,
                               QDateTime(), false);
    // Unlike the single signature, which is returned as raw bytes, each batch item is base64 with
    // the provider's marker in front, joined by the same separator that divides the input.
    EXPECT_EQ(signatures, L("421!!!") + L(QByteArray("SIGNED[one]+0").toBase64()) +
                              kBatchSeparator + L("421!!!") +
                              L(QByteArray("SIGNED[two]+0").toBase64()));
    // One login covers the batch.
    const QString log = L(controls.log());
    // One login comes from the single signature and one from the batch of two. A login for each
    // item would make the count 3.
    EXPECT_EQ(log.count(L("AvCmLogin(")), 2);
    core.ImportAvestAttrCertifite("attr");
    EXPECT_TRUE(L(controls.log()).contains(L("AvCmImport")));
}

TEST_F(SignCore, AvestImportWithoutProvider) {
    // With no Avest provider registered, the import must stop with its own explanation instead of
    // failing somewhere inside the library.
    EXPECT_EQ(errorText([&] { core.ImportAvestAttrCertifite("attr"); }),
              AvestImportNeedsProviderText());
}

TEST_F(SignCore, SignByCertFindsItsCertificateThenHasNoNationalHash) {
    standardProvider();
    EXPECT_EQ(cryptoCode([&] {
                  QByteArray s;
                  // The search text is lower case and just a part of the name "Петров Пётр", so
                  // the match ignores case and accepts a fragment.
                  core.SignByCert(L("петров"), L("pin"), "x", s, nullptr);
              }),
              code::NTE_BAD_ALGID);
    // The error arises after the key container has been opened, so the record of acquisitions
    // shows which certificate was found: the one linked to B.
    const auto acquired = fake->acquired();
    ASSERT_FALSE(acquired.isEmpty());
    EXPECT_EQ(acquired.last().container, L("\\\\.\\R\\B"));
    // Opened without the machine key set flag, in contrast to the acquisition that describes a
    // container.
    EXPECT_EQ(acquired.last().flags, CRYPT_SILENT);
    const QByteArray pin = fake->pins().last();
    // The PIN is passed as two-byte characters, low byte first, with a two-byte zero at the end:
    // three letters and the terminator make 8 bytes. The length is given explicitly because the
    // text contains zeros.
    EXPECT_EQ(pin, QByteArray("p\0i\0n\0\0\0", 8));
    EXPECT_EQ(cryptoCode([&] {
                  QByteArray s;
                  // A name that matches nothing fails with a code of its own, so the caller can
                  // tell a missing certificate from the missing hash above.
                  core.SignByCert(L("Никто"), L(""), "x", s, nullptr);
              }),
              code::CRYPT_E_NOT_FOUND);
}

TEST_F(SignCore, CertificateListAndCertificateFiles) {
    standardProvider();
    QStringList certificates;
    core.GetCertificateList(certificates);
    // The list is read from the personal store, so A is absent although its container holds a
    // certificate. The entry is the bare common name, without the rest of the displayed form.
    EXPECT_EQ(certificates, QStringList{L("Петров Пётр")});

    QTemporaryDir dir;
    QFile f(dir.filePath(L("c.cer")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(keyA->CertDer());
    // Closing the file writes the buffered bytes out, so that the core reads the complete
    // certificate.
    f.close();
    TCertInfo info;
    core.GetCertificateInfoFromFile(f.fileName(), info);
    EXPECT_TRUE(info.CertName().startsWith(L("Иванов Иван")));
    EXPECT_FALSE(
        errorText([&] { core.GetCertificateInfoFromFile(dir.filePath(L("no")), info); }).isEmpty());
    // Bytes that are not a certificate raise a crypto error with a code, so callers can handle
    // them like the other failures of the core.
    EXPECT_EQ(cryptoCode([&] { core.GetCertificateInfoFromStream("junk", info); }),
              code::CRYPT_E_BAD_ENCODE);
}

TEST(SignCoreMarkers, AddAndSplit) {
    QString text = L("QUJD");
    AddProviderMarker(text, 99999);
    EXPECT_EQ(text, L("99999!!!QUJD"));
    const struct {
        const char* in;
        int type;
        const char* rest;
    } cases[] = {
        {"424!!!QUJD", 424, "QUJD"},
        {"QUJD", 421, "QUJD"},
        {"421!!!a!!!b", 421, "a!!!b"},
    };
    for (const auto& c : cases) {
        QString t = L(c.in);
        int type = 0;
        SplitProviderMarker(t, type);
        EXPECT_EQ(type, c.type) << c.in;
        EXPECT_EQ(t, L(c.rest)) << c.in;
    }
    // When a separator is present, the part before it has to be a number. A word or nothing at all
    // raises a conversion error and does not fall back to 421.
    for (const char* bad : {"abc!!!QUJD", "!!!QUJD"}) {
        QString t = L(bad);
        int type = 0;
        EXPECT_THROW(SplitProviderMarker(t, type), arb::text::ConvertError) << bad;
    }
}

TEST(SignCoreMime, EncodeDecodeAndStreams) {
    QBuffer in;
    in.open(QIODevice::ReadWrite);
    TSimpleSignVerify::AnsiStringToMemoryStream(arb::text::toCp1251(L("Лес")), &in);
    EXPECT_EQ(in.pos(), 0);
    // The position is moved away from the start on purpose. All three bytes must still be encoded,
    // so EncodeMIME reads the stream from its beginning and leaves it there again.
    in.seek(2);
    QString b64;
    ASSERT_TRUE(TSimpleSignVerify::EncodeMIME(&in, b64));
    EXPECT_EQ(b64, L(arb::text::toCp1251(L("Лес")).toBase64()));
    EXPECT_EQ(in.pos(), 0);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    ASSERT_TRUE(TSimpleSignVerify::DecodeMIME(b64, &out));
    // The stream is rewound after writing, so a caller can read the decoded bytes without seeking
    // first.
    EXPECT_EQ(out.pos(), 0);
    EXPECT_EQ(out.data(), arb::text::toCp1251(L("Лес")));
    QBuffer bad;
    bad.open(QIODevice::ReadWrite);
    // Invalid base64 and a missing stream are answered with false rather than an exception, so
    // callers have to look at the result.
    EXPECT_FALSE(TSimpleSignVerify::DecodeMIME(L("@@@"), &bad));
    EXPECT_FALSE(TSimpleSignVerify::EncodeMIME(nullptr, b64));
    TCryptoAttrBlob blob;
    blob.Value = "abc";
    // Bind points the blob at the storage of Value instead of copying it. After Value changes, the
    // pointer and the length have to be set again by another call.
    blob.Bind();
    EXPECT_EQ(blob.Blob.cbData, 3u);
    EXPECT_EQ(static_cast<const void*>(blob.Blob.pbData), blob.Value.constData());
}

// The hash follows the certificate's own signature algorithm.
TEST(SignCoreHash, TheCertificatesSignatureAlgorithmNamesTheHash) {
    arb::testpki::TestPki pki;
    auto issued = pki.Issue({});
    // A copy is signed again with SHA-384, so the certificate's algorithm differs from the SHA-256
    // seen in the test above and a fixed hash would be noticed.
    X509* resigned = X509_dup(issued->Cert());
    ASSERT_GT(X509_sign(resigned, pki.Root().Key(), EVP_sha384()), 0);
    unsigned char* der = nullptr;
    // With a null pointer passed in, OpenSSL allocates the buffer itself. It has to be released
    // with OPENSSL_free, which is done after the bytes have been copied and decoded.
    const int n = i2d_X509(resigned, &der);
    const auto certificate = CertContext::Decode(QByteArray(reinterpret_cast<char*>(der), n));
    OPENSSL_free(der);
    X509_free(resigned);
    // This is the identifier of SHA-384, the hash alone, taken from the combined signature
    // algorithm of the certificate.
    EXPECT_EQ(CertificateSignatureHashOid(*certificate), L("2.16.840.1.101.3.4.2.2"));
    QByteArray signature;
    ASSERT_TRUE(SignDetachedMessage(*certificate, issued->Key(),
                                    CertificateSignatureHashOid(*certificate), "x",
                                    QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)), signature));
    // The parser moves the pointer it is given, so a separate variable is used and the signature's
    // own data pointer stays untouched.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(signature.constData());
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, signature.size());
    ASSERT_NE(cms, nullptr);
    // The signer and the algorithm objects fetched from here on are owned by the message. They are
    // not freed one by one, and they are valid until the message is freed below.
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
    X509_ALGOR* digest = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest, nullptr);
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, digest);
    // The message itself must name SHA-384, which shows that the identifier passed in was used for
    // the digest and not merely accepted.
    EXPECT_EQ(OBJ_obj2nid(object), NID_sha384);
    EXPECT_EQ(CMS_signed_get_attr_count(si), 3); // content type, signing time, digest
    CMS_ContentInfo_free(cms);
    // A hash the layer does not have.
    EXPECT_FALSE(SignDetachedMessage(*certificate, issued->Key(), L("1.3.6.1.4.1.32479.1.3.1"), "x",
                                     QDateTime(), signature));
    // At this level a failure is a false result plus a last-error code. The code has to be read
    // before another call can replace it.
    EXPECT_EQ(GetLastCryptoError(), code::NTE_BAD_ALGID);
}
