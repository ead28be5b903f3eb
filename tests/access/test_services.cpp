// The service proxies and the workers against the fake exchange: the eight
// called methods round-trip (requests checked by the fake's own parser),
// objects travel as multi-ref elements and are read multi-ref or inline,
// bad answers are parse errors, and the workers report through their
// callbacks with the right codes, or not at all once abandoned.
#include "access/services.h"
#include "access/workers.h"
#include "peers/access_services.h"
#include "peers/exchange_sim.h"
#include "platform/soap/soap_error.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>

using namespace arb::access;
using namespace arb::sim;
namespace soap = arb::soap;

namespace {

using arb::testing::waitFor;

// Each test gets its own fake exchange and its own services registered on it. A test scripts an
// answer under a method name, makes the call through a proxy or a worker, then reads the recorded
// call back to see what was sent. The member order matters: services is constructed from sim, so
// sim is declared first and is destroyed last.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing runs against an
        // exchange that did not start.
        ASSERT_TRUE(sim.start());
        // The list has to start empty, so that whatever TearDown finds in it came from the test
        // itself.
        ASSERT_TRUE(sim.rejections().isEmpty());
    }
    void TearDown() override {
        // The fake lists the requests it refused, so a malformed request fails the test here even
        // when the proxy accepted the answer.
        EXPECT_TRUE(sim.rejections().isEmpty()) << sim.rejections().join(u'\n').toStdString();
        // The count of running workers is static and so shared by the whole process. TearDown runs
        // before the members are destroyed, so waiting for zero here keeps a worker from outliving
        // the exchange it talks to or from being counted in the next test.
        ASSERT_TRUE(waitFor([] { return TServiceThread::Running() == 0; }));
    }
    soap::TransportSettings settings(const QString& intf) const {
        soap::TransportSettings s;
        // A transport is bound to one service, because the interface's path name is part of its
        // address. Tests that use two services therefore build two transports.
        s.url = ServiceUrl(sim.baseUrl(), intf);
        s.timeoutMs = 10000;
        return s;
    }
    ExchangeSim sim;
    AccessServices services{sim};
};

TEST_F(ServicesTest, PathLoaderAndNoticesRoundTrip) {
    soap::HttpTransport t(settings(IPathLoaderSrv::kPathName));
    ServiceAnswer a;
    a.result = true;
    // Out parameters are scripted by name. The menu holds a line break and the paths hold tabs, so
    // the comparisons below also show that this white space survives the trip through XML.
    a.outs = {{"Menu", QStringLiteral("Основное\nРезерв")},
              {"Paths", QStringLiteral("http://a\thttp://b\thttp://c\thttp://d")},
              {"Msg", QStringLiteral("")}};
    services.pathLoader.answer(QStringLiteral("GetDllPathAndMenu"), a);
    PathLoaderSrvProxy pl(t);
    // The answer's Msg is empty, so msg starts as "old": a proxy that left it untouched would fail
    // the comparison with an empty string.
    QString menu = QStringLiteral("old"), paths, msg = QStringLiteral("old");
    // The ampersand in the second argument has to be escaped in the request. The fake's parser
    // must give back "M & 1" for the check on MenuID to hold.
    EXPECT_TRUE(
        pl.GetDllPathAndMenu(QStringLiteral("{ID}"), QStringLiteral("M & 1"), menu, paths, msg));
    EXPECT_EQ(menu, QStringLiteral("Основное\nРезерв"));
    EXPECT_EQ(paths, QStringLiteral("http://a\thttp://b\thttp://c\thttp://d"));
    EXPECT_EQ(msg, QString());
    const SimCall* c = services.pathLoader.lastCall(QStringLiteral("GetDllPathAndMenu"));
    // This is a fatal check because the pointer is dereferenced on the next line.
    ASSERT_TRUE(c);
    EXPECT_EQ(c->text(QStringLiteral("SoftwareID")), QStringLiteral("{ID}"));
    EXPECT_EQ(c->text(QStringLiteral("MenuID")), QStringLiteral("M & 1"));

    soap::HttpTransport tn(settings(IQuorbInfo::kPathName));
    // The braces fill the answer by position, the method's result first and then its out
    // parameters. A false result is an ordinary return value for the proxy, not an exception;
    // turning it into an error is left to the worker.
    services.notices.answer(QStringLiteral("GetNotices"),
                            {false, {{"Response", QStringLiteral("Нет доступа")}}});
    NoticesProxy n(tn);
    QString response;
    EXPECT_FALSE(n.GetNotices(QStringLiteral("{ID}"), response));
    EXPECT_EQ(response, QStringLiteral("Нет доступа"));
    EXPECT_EQ(
        services.notices.lastCall(QStringLiteral("GetNotices"))->text(QStringLiteral("Request")),
        QStringLiteral("{ID}"));
}

TEST_F(ServicesTest, UpdateBackParametersGoOutEmptyAndComeBack) {
    soap::HttpTransport t(settings(IUpdateSrv::kPathName));
    // The result here is the number 7, which is independent of iErrCode 1, so the checks can tell
    // the return value from the out parameter.
    services.update.answer(
        QStringLiteral("CheckVersionNew"),
        {7, {{"strErrMsg", QStringLiteral("Есть новая версия")}, {"iErrCode", 1}}});
    // strErrMsg is left out of this answer on purpose. The fake then returns what the request held
    // for it, which is the empty string checked below.
    services.update.answer(QStringLiteral("GetDownloadLinkNew"),
                           {QStringLiteral("https://dl.example/setup.exe"), {{"iErrCode", 0}}});
    UpdateSrvProxy u(t);
    QString err;
    int code = 0;
    EXPECT_EQ(u.CheckVersionNew(QStringLiteral("{ID}"), QStringLiteral("1.2.3.4"), err, code), 7);
    EXPECT_EQ(err, QStringLiteral("Есть новая версия"));
    EXPECT_EQ(code, 1);
    const SimCall* c = services.update.lastCall(QStringLiteral("CheckVersionNew"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->text(QStringLiteral("strVersion")), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(c->text(QStringLiteral("strErrMsg")), QString());
    // Both back parameters must be present in the request, the string as empty text and the
    // integer as "0". These are also the values the caller's variables hold before the call.
    EXPECT_EQ(c->text(QStringLiteral("iErrCode")), QStringLiteral("0"));

    // Fresh variables keep the text and the code 1 of the first call out of the second one, where
    // an echoed parameter would bring them back.
    QString err2;
    int code2 = 0;
    EXPECT_EQ(u.GetDownloadLinkNew(QStringLiteral("{ID}"), err2, code2),
              QStringLiteral("https://dl.example/setup.exe"));
    EXPECT_EQ(err2, QString()); // echoed
    EXPECT_EQ(code2, 0);
}

TEST_F(ServicesTest, LoginObjectsTravelAsMultiRefAndAreReadEitherWay) {
    // The flag changes just the form of the server's objects in the answers. The request side is
    // expected to be the same in both passes, with multi-ref elements.
    for (const bool inlineObjects : {false, true}) {
        SCOPED_TRACE(inlineObjects);
        soap::HttpTransport t(settings(ILogin::kPathName));
        LoginProxy l(t);
        // The fraction .625 is 5/8, which a double holds exactly, so the value loses nothing in
        // binary and can be compared directly.
        services.login.answer(QStringLiteral("GetServerDateTime"), {46000.625, {}});
        EXPECT_DOUBLE_EQ(l.GetServerDateTime(), 46000.625);

        // The method has no result, so the first brace is empty and the key comes back through the
        // out parameter.
        services.login.answer(QStringLiteral("GetTempKey"),
                              {{}, {{"TempKey", QStringLiteral("K-1")}}});
        QString key;
        l.GetTempKey(key);
        EXPECT_EQ(key, QStringLiteral("K-1"));

        ServiceAnswer a;
        a.inlineObjects = inlineObjects;
        a.outs = {{"AuthorizedUserData", QVariantMap{{"SessionKey", QStringLiteral("S1")},
                                                     {"IDTrader", 11},
                                                     {"IDFirm", 22},
                                                     {"IDRole", 3}}}};
        services.login.answer(QStringLiteral("LoginByPassword"), a);
        TAuthorisationData auth{QStringLiteral("иванов"), QStringLiteral("ABC"),
                                QStringLiteral("{ID}"), QStringLiteral("1.0")};
        TAuthorizedUserData user;
        // The scripted object has no WarningMessage. Seeding the field shows that the proxy does
        // not merge the answer into the old contents: a value the server leaves empty must not
        // keep "stale".
        user.WarningMessage = QStringLiteral("stale");
        l.LoginByPassword(auth, user);
        EXPECT_EQ(user.SessionKey, QStringLiteral("S1"));
        EXPECT_EQ(user.IDTrader, 11);
        EXPECT_EQ(user.IDFirm, 22);
        EXPECT_EQ(user.IDRole, 3);
        EXPECT_EQ(user.WarningMessage, QString()); // the server's value replaces the client's
        const SimCall* c = services.login.lastCall(QStringLiteral("LoginByPassword"));
        ASSERT_TRUE(c);
        // The call has two object arguments, the login data and the user data that comes back, and
        // each must have gone out as its own multi-ref element.
        EXPECT_EQ(c->multiRefs.size(), 2);
        // The recorded parameter is looked up through the service and comes back as a map of the
        // object's fields.
        const QVariantMap sent =
            services.login.value(*c, QStringLiteral("AuthorisationData")).toMap();
        EXPECT_EQ(sent.value("Login").toString(), QStringLiteral("иванов"));
        EXPECT_EQ(sent.value("ApplicationVersion").toString(), QStringLiteral("1.0"));

        ServiceAnswer e;
        e.inlineObjects = inlineObjects;
        // This answer carries two objects, and the certificate holds an array of objects in turn,
        // so references or inline elements must be followed through more than one level.
        // IssuerInfo is not scripted and has to come out empty.
        e.outs = {{"AuthorizedUserData",
                   QVariantMap{{"SessionKey", QStringLiteral("S2")}, {"IDTrader", 5}}},
                  {"SignerCertificateData",
                   QVariantMap{{"SerialNumber", QStringLiteral("01AB")},
                               {"ValidFrom", 45000.5},
                               {"ProviderType", 424},
                               {"SubjectInfo",
                                QVariantList{QVariantMap{{"OIDName", "CN"}, {"OIDValue", "Иванов"}},
                                             QVariantMap{{"OIDName", "C"}, {"OIDValue", "BY"}}}}}}};
        services.login.answer(QStringLiteral("LoginByElectronicSignature"), e);
        TAuthorizedUserData u2;
        TSignerCertificateData cert;
        // The braced list is built into the signature login data in place. The certificate is
        // passed in its default state, which is what the request checks at the end of the loop
        // look at.
        l.LoginByElectronicSignature({QStringLiteral("K-1"), QStringLiteral("424!!!c2ln"),
                                      QStringLiteral("{ID}"), QStringLiteral("1.0")},
                                     u2, cert);
        EXPECT_EQ(u2.SessionKey, QStringLiteral("S2"));
        EXPECT_EQ(u2.IDTrader, 5);
        EXPECT_EQ(cert.SerialNumber, QStringLiteral("01AB"));
        EXPECT_DOUBLE_EQ(cert.ValidFrom, 45000.5);
        EXPECT_EQ(cert.ProviderType, 424);
        // The size check is fatal because the elements are indexed right after it. Checking the
        // value of the first and the name of the second also pins down the order of the array.
        ASSERT_EQ(cert.SubjectInfo.size(), 2);
        EXPECT_EQ(cert.SubjectInfo[0].OIDValue, QStringLiteral("Иванов"));
        EXPECT_EQ(cert.SubjectInfo[1].OIDName, QStringLiteral("C"));
        EXPECT_TRUE(cert.IssuerInfo.isEmpty());
        // The empty certificate went out with its two empty arrays.
        const SimCall* ce = services.login.lastCall(QStringLiteral("LoginByElectronicSignature"));
        ASSERT_TRUE(ce);
        const QVariantMap sentCert =
            services.login.value(*ce, QStringLiteral("SignerCertificateData")).toMap();
        EXPECT_TRUE(sentCert.value("SubjectInfo").toList().isEmpty());
        // An unset date goes out as the number 0 rather than as a missing or empty element.
        EXPECT_EQ(sentCert.value("ValidTo").toString(), QStringLiteral("0"));
    }
}

TEST_F(ServicesTest, AnswersLackingOrMistypingAValueAreParseErrors) {
    soap::HttpTransport t(settings(IPathLoaderSrv::kPathName));
    PathLoaderSrvProxy pl(t);
    // The answers are filled by position: the ninth member names the values to omit and the tenth
    // maps a name to the wrong text to send for it. The members before them keep neutral values,
    // so in each case one thing alone is wrong with the answer.
    const struct {
        const char* what;
        ServiceAnswer answer;
    } cases[] = {
        {"no return", {{}, {}, {}, {}, 0, false, 0, false, {QStringLiteral("return")}, {}}},
        {"no Paths", {{}, {}, {}, {}, 0, false, 0, false, {QStringLiteral("Paths")}, {}}},
        {"return not Boolean",
         {{}, {}, {}, {}, 0, false, 0, false, {}, {{QStringLiteral("return"), "maybe"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        services.pathLoader.answer(QStringLiteral("GetDllPathAndMenu"), c.answer);
        QString m, p, msg;
        // The name "return" stands for the method's result, so a missing result is treated like a
        // missing out parameter: the proxy throws instead of leaving a default in place.
        EXPECT_THROW(pl.GetDllPathAndMenu(QStringLiteral("x"), QString(), m, p, msg),
                     soap::SoapParseError);
    }
    soap::HttpTransport tl(settings(ILogin::kPathName));
    LoginProxy l(tl);
    ServiceAnswer bad;
    // Here plain text is sent where an object is expected, so the failure comes from reading a
    // structure rather than a simple value.
    bad.mistype = {{QStringLiteral("AuthorizedUserData"), QStringLiteral("eleven")}};
    services.login.answer(QStringLiteral("LoginByPassword"), bad);
    TAuthorizedUserData user;
    EXPECT_THROW(l.LoginByPassword({}, user), soap::SoapParseError);
}

TEST_F(ServicesTest, RegisteredFaultClassesAreRaisedAsThemselves) {
    soap::HttpTransport t(settings(ILogin::kPathName));
    LoginProxy l(t);
    ServiceAnswer a;
    a.fault = QStringLiteral("Неверный пароль");
    // The detail element bears the name of the exception class in the service's namespace, and its
    // children fill the fields of the exception. The fault text itself becomes the message.
    a.faultDetail = QStringLiteral(
        "<NS1:DSLoginBusinessLogicException xmlns:NS1=\"urn:LoginIntf\">"
        "<ErrorCode>17</ErrorCode><ErrorData>x</ErrorData></NS1:DSLoginBusinessLogicException>");
    services.login.answer(QStringLiteral("LoginByPassword"), a);
    TAuthorizedUserData user;
    // A try block is used instead of EXPECT_THROW because the fields of the exception are checked
    // too. Any other exception type passes this handler and fails the test.
    try {
        l.LoginByPassword({}, user);
        // Reached when the call returns normally, which would otherwise let the test pass without
        // a single check.
        ADD_FAILURE() << "no fault";
    } catch (const DSLoginBusinessLogicException& e) {
        EXPECT_EQ(e.ErrorCode, 17);
        EXPECT_EQ(e.ErrorData, QStringLiteral("x"));
        EXPECT_EQ(e.message(), QStringLiteral("Неверный пароль"));
    }
}

// ---- workers

struct Reports {
    // Both counters are kept so that a test can wait for whichever callback comes first. The code
    // starts at -100, a value that none of the tests expects, so a code that was never set cannot
    // be taken for the 0 of a fault or the -1 of a refusal.
    int results = 0, errors = 0;
    QString text;
    int code = -100;
};

TEST_F(ServicesTest, WorkerErrorsReachTheErrorCallbackWithTheirCodes) {
    TRequestOwner owner;
    // Runs one whole request: it scripts the answer, starts the worker, waits for a report and
    // returns it. The callbacks write into the local r by reference, so the wait must come before
    // the return.
    const auto notices = [&](const ServiceAnswer& a) {
        services.notices.answer(QStringLiteral("GetNotices"), a);
        Reports r;
        TMessageBoardThread::Start(
            owner,
            [&](TNoticesRequest& in) {
                // The spaces around the address are deliberate: the worker has to trim them before
                // it builds the service's address.
                in.URL = QStringLiteral(" ") + sim.baseUrl() + QStringLiteral(" ");
                in.SoftwareID = QStringLiteral("{ID}");
            },
            [&](const TNoticesAnswer& out) {
                ++r.results;
                r.text = out.Response;
            },
            [&](const std::exception& e, int code) {
                ++r.errors;
                r.text = ExceptionText(e);
                r.code = code;
            });
        // The owner counts as busy as soon as Start returns and is expected to be free again once
        // a report has been seen.
        EXPECT_TRUE(owner.InProcess());
        EXPECT_TRUE(waitFor([&] { return r.results + r.errors > 0; }));
        EXPECT_FALSE(owner.InProcess());
        return r;
    };
    // The euro sign has a place in the 8-bit code page and stays, while the check mark has none
    // and turns into a question mark.
    Reports ok = notices({true, {{"Response", QStringLiteral("Торги в 10:00 € ✓")}}});
    EXPECT_EQ(ok.results, 1);
    EXPECT_EQ(ok.text, QStringLiteral("Торги в 10:00 € ?")); // narrowed to the 8-bit code page

    ServiceAnswer fault;
    fault.fault = QStringLiteral("Session is closed");
    Reports f = notices(fault);
    EXPECT_EQ(f.errors, 1);
    // A SOAP fault has no numeric code of its own, so it is reported as 0, and the display text is
    // then the fault's text without a number in front.
    EXPECT_EQ(f.code, 0);
    EXPECT_EQ(f.text, QStringLiteral("Session is closed"));
    EXPECT_EQ(ErrorDisplayText(f.code, f.text), QStringLiteral("Session is closed"));

    ServiceAnswer s404;
    s404.status = 404;
    Reports h = notices(s404);
    // An HTTP failure is reported with its status as the code. That is what makes ErrorDisplayText
    // put "(404)" before the message.
    EXPECT_EQ(h.code, 404);
    EXPECT_EQ(ErrorDisplayText(h.code, h.text), QStringLiteral("(404) Ресурс не найден"));

    Reports refused = notices({false, {{"Response", QStringLiteral("Отказано")}}});
    // The call itself succeeded here, but its result was false. The worker turns that into an
    // error with code -1 and the server's Response as the text, which is displayed without the -1.
    EXPECT_EQ(refused.code, -1);
    EXPECT_EQ(ErrorDisplayText(refused.code, refused.text), QStringLiteral("Отказано"));

    ServiceAnswer missing;
    missing.omit = {QStringLiteral("Response")};
    Reports parse = notices(missing);
    EXPECT_EQ(parse.errors, 1);
    // An answer that cannot be parsed shares code 0 with a fault; the two differ by their texts
    // alone.
    EXPECT_EQ(parse.code, 0);

    ServiceAnswer closed;
    closed.close = true;
    Reports c = notices(closed);
    EXPECT_EQ(c.errors, 1);
    // A connection closed without an answer gives a code above 12000, far outside the three-digit
    // HTTP statuses, so the two kinds cannot be confused.
    EXPECT_GT(c.code, 12000);
}

TEST_F(ServicesTest, UpdateWorkerTranslatesWithItsOwnTextsAndNoCode) {
    TRequestOwner owner;
    // Same pattern as the notices helper, except that this worker's error callback receives no
    // code. In the Reports returned here the code is therefore the server's iErrCode, and after an
    // error it stays at -100.
    const auto check = [&](const ServiceAnswer& a) {
        services.update.answer(QStringLiteral("CheckVersionNew"), a);
        Reports r;
        TUpdateThread::Start(
            owner,
            [&](TUpdateRequest& in) {
                in.URL = sim.baseUrl();
                in.SoftwareID = QStringLiteral("{ID}");
                in.Version = QStringLiteral("2.0.0.1");
            },
            [&](const TUpdateAnswer& out) {
                ++r.results;
                r.text = out.ErrMsg;
                r.code = out.ErrCode;
            },
            [&](const std::exception& e) {
                ++r.errors;
                r.text = ExceptionText(e);
            });
        EXPECT_TRUE(waitFor([&] { return r.results + r.errors > 0; }));
        return r;
    };
    // A result of 0 is still a normal answer: the text and the code 2 reach the result callback
    // and are not turned into an error.
    Reports ok = check({0, {{"strErrMsg", QStringLiteral("Обновление")}, {"iErrCode", 2}}});
    EXPECT_EQ(ok.results, 1);
    EXPECT_EQ(ok.code, 2);
    EXPECT_EQ(ok.text, QStringLiteral("Обновление"));
    EXPECT_EQ(services.update.lastCall(QStringLiteral("CheckVersionNew"))
                  ->text(QStringLiteral("strVersion")),
              QStringLiteral("2.0.0.1"));
    // The texts are expected without a status number: for 404 it is the bare message, where the
    // notices worker's display text has "(404)" in front.
    for (const auto& [status, text] :
         {std::pair{404, "Ресурс не найден"}, std::pair{400, "Некорректный запрос"},
          std::pair{502, "Некорректный шлюз"}}) {
        ServiceAnswer a;
        a.status = status;
        Reports r = check(a);
        EXPECT_EQ(r.errors, 1);
        EXPECT_EQ(r.text, QString::fromUtf8(text));
    }
}

TEST_F(ServicesTest, AnAbandonedWorkerNeverReports) {
    TRequestOwner owner;
    ServiceAnswer slow;
    // The delay leaves a window in which the request is under way. The limits below are chosen
    // around it: 1200 ms lies under it and the 2000 ms pause runs past it.
    slow.delayMs = 1500;
    services.notices.answer(QStringLiteral("GetNotices"), slow);
    int reports = 0;
    TMessageBoardThread::Start(
        owner, [&](TNoticesRequest& in) { in.URL = sim.baseUrl(); },
        [&](const TNoticesAnswer&) { ++reports; }, [&](const std::exception&, int) { ++reports; });
    // Waiting until the fake has recorded the call makes sure that Abandon interrupts a transfer
    // in progress and not a worker that has yet to connect.
    ASSERT_TRUE(waitFor([&] { return services.notices.calls().size() == 1; }));
    owner.Abandon();
    EXPECT_FALSE(owner.InProcess());
    // The abort ends the transfer long before the answer would come.
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(waitFor([] { return TServiceThread::Running() == 0; }));
    // Staying under 1200 ms shows that the worker was cut off, since one that waited for its
    // answer would need about 1500 ms.
    EXPECT_LT(t.elapsed(), 1200);
    // A condition that is never true turns waitFor into a plain pause. It has to outlast the
    // delay, or a late report would go unnoticed.
    waitFor([] { return false; }, 2000); // the delayed answer comes and goes
    EXPECT_EQ(reports, 0);

    // A new request of the same owner still reports; a gone owner drops the report.
    services.notices.answer(QStringLiteral("GetNotices"),
                            {true, {{"Response", QStringLiteral("ok")}}});
    // Abandon drops the request in progress but does not disable the owner, so the same object can
    // start another one.
    TMessageBoardThread::Start(
        owner, [&](TNoticesRequest& in) { in.URL = sim.baseUrl(); },
        [&](const TNoticesAnswer&) { ++reports; }, [&](const std::exception&, int) { ++reports; });
    EXPECT_TRUE(waitFor([&] { return reports == 1; }));
    {
        // The owner is destroyed at the end of this block, right after Start, without a call to
        // Abandon. Its destruction alone must be enough to suppress the report.
        auto gone = std::make_unique<TRequestOwner>();
        TMessageBoardThread::Start(
            *gone, [&](TNoticesRequest& in) { in.URL = sim.baseUrl(); },
            [&](const TNoticesAnswer&) { ++reports; },
            [&](const std::exception&, int) { ++reports; });
    }
    waitFor([] { return TServiceThread::Running() == 0; });
    waitFor([] { return false; }, 300);
    // The total is still the 1 from the request before, so the worker of the destroyed owner added
    // nothing. The pause before this check gives a late report the time to arrive.
    EXPECT_EQ(reports, 1);
}

TEST_F(ServicesTest, PathLoaderWorkerTriesEachAddressAndReportsTheLast) {
    // A second exchange gives the worker a second address whose answers are scripted separately.
    // TearDown looks at the fixture's own exchange alone, so the rejections of this one are
    // checked at the end of the test.
    ExchangeSim second;
    ASSERT_TRUE(second.start());
    AccessServices secondServices(second);
    TRequestOwner owner;
    // Starts the worker with a list of addresses and waits for its single report, whatever number
    // of addresses it had to try.
    const auto run = [&](const QStringList& urls) {
        Reports r;
        QString paths;
        TPathLoaderThread::Start(
            owner,
            [&](TPathLoaderRequest& in) {
                in.URLs = urls;
                in.SoftwareID = QStringLiteral("{ID}");
                in.MenuID = QStringLiteral("7");
            },
            [&](const TPathLoaderAnswer& out) {
                ++r.results;
                r.text = out.Menu;
                paths = out.Paths;
            },
            [&](const std::exception& e, int code) {
                ++r.errors;
                r.text = ExceptionText(e);
                r.code = code;
            });
        EXPECT_TRUE(waitFor([&] { return r.results + r.errors > 0; }));
        return r;
    };
    // A refusal at the first address, success at the second.
    services.pathLoader.answer(QStringLiteral("GetDllPathAndMenu"),
                               {false, {{"Msg", QStringLiteral("Нет")}}});
    secondServices.pathLoader.answer(QStringLiteral("GetDllPathAndMenu"),
                                     {true, {{"Menu", QStringLiteral("Один")}}});
    // The blank entry between the two addresses must be skipped, not tried and reported as an
    // error. The refusal at the first address is not reported either, because a later one
    // succeeds.
    Reports ok = run({sim.baseUrl(), QStringLiteral("  "), second.baseUrl()});
    EXPECT_EQ(ok.results, 1);
    EXPECT_EQ(ok.text, QStringLiteral("Один"));
    EXPECT_EQ(secondServices.pathLoader.lastCall(QStringLiteral("GetDllPathAndMenu"))
                  ->text(QStringLiteral("MenuID")),
              QStringLiteral("7"));

    // A refusal at the first address, a fault at the last: the fault is
    // reported with code 0, not the earlier refusal's -1.
    ServiceAnswer fault;
    fault.fault = QStringLiteral("Down");
    secondServices.pathLoader.answer(QStringLiteral("GetDllPathAndMenu"), fault);
    // The blank entry at the end does not count as the last address; the fault of the second
    // exchange is what remains to be reported.
    Reports f = run({sim.baseUrl(), second.baseUrl(), QStringLiteral("")});
    EXPECT_EQ(f.errors, 1);
    EXPECT_EQ(f.text, QStringLiteral("Down"));
    EXPECT_EQ(f.code, 0);

    // A refusal at the last address.
    Reports refused = run({second.baseUrl(), sim.baseUrl()});
    EXPECT_EQ(refused.code, -1);
    EXPECT_EQ(refused.text, QStringLiteral("Нет"));

    // 503 at the last address.
    ServiceAnswer busy;
    busy.status = 503;
    services.pathLoader.answer(QStringLiteral("GetDllPathAndMenu"), busy);
    Reports b = run({sim.baseUrl()});
    EXPECT_EQ(ErrorDisplayText(b.code, b.text), QStringLiteral("(503) Сервис недоступен"));

    // No address at all.
    Reports none = run({QStringLiteral(" "), QString()});
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.text, QStringLiteral("Не задан адрес сервиса подключения"));
    EXPECT_TRUE(second.rejections().isEmpty()) << second.rejections().join(u'\n').toStdString();
}

TEST_F(ServicesTest, LoginWorkersMakeTheirCalls) {
    TRequestOwner owner;
    ServiceAnswer a;
    a.outs = {{"AuthorizedUserData", QVariantMap{{"SessionKey", QStringLiteral("S")},
                                                 {"IDTrader", 1},
                                                 {"IDFirm", 2},
                                                 {"IDRole", 3}}}};
    services.login.answer(QStringLiteral("LoginByPassword"), a);
    services.login.answer(QStringLiteral("LoginByElectronicSignature"), a);
    services.login.answer(QStringLiteral("GetTempKey"), {{}, {{"TempKey", QStringLiteral("TK")}}});
    services.login.answer(QStringLiteral("GetServerDateTime"), {45500.25, {}});
    // Both login workers share this request data. The two functions leave a readable trace in
    // their results, so the recorded calls show what each worker passed to them and what it did
    // with the outcome.
    const auto fill = [&](TLoginRequest& in) {
        in.LoginURL = sim.baseUrl();
        in.Login = QStringLiteral("u");
        in.Password = QStringLiteral("p");
        in.SoftwareID = QStringLiteral("{ID}");
        in.Version = QStringLiteral("1.0");
        in.DigestPassword = [](const QString& p) { return QStringLiteral("D(") + p + u')'; };
        // Joins the marker, the temporary key and the time with two decimals. With the key TK and
        // the time 45500.25 the result is "424!!!TK45500.25".
        in.SignTempKey = [](const QString& k, double time, const QString&) {
            return QStringLiteral("424!!!") + k + QString::number(time, 'f', 2);
        };
    };
    // An empty optional means that no answer has come yet. An error would be recorded as a failure
    // and then let the wait below run out.
    std::optional<TLoginAnswer> got;
    TClienLoginThread::Start(
        owner, fill, [&](const TLoginAnswer& r) { got = r; },
        [&](const std::exception& e, int) { ADD_FAILURE() << e.what(); });
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    EXPECT_EQ(got->SessionKey, QStringLiteral("S"));
    EXPECT_EQ(got->Role, 3);
    const SimCall* c = services.login.lastCall(QStringLiteral("LoginByPassword"));
    ASSERT_TRUE(c);
    // The password must leave the program in digested form: "p" goes in and "D(p)" is sent.
    EXPECT_EQ(services.login.value(*c, QStringLiteral("AuthorisationData"))
                  .toMap()
                  .value("Password")
                  .toString(),
              QStringLiteral("D(p)"));

    // Without the reset the wait below would be satisfied at once by the answer to the password
    // login.
    got.reset();
    TClienLoginThreadIDCard::Start(
        owner, fill, [&](const TLoginAnswer& r) { got = r; },
        [&](const std::exception& e, int) { ADD_FAILURE() << e.what(); });
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    EXPECT_EQ(got->FirmID, 2);
    const SimCall* e = services.login.lastCall(QStringLiteral("LoginByElectronicSignature"));
    ASSERT_TRUE(e);
    // This value can only come about in one order: the worker fetches the temporary key and the
    // server's time, has both signed, and then sends the signature with the login call.
    EXPECT_EQ(services.login.value(*e, QStringLiteral("AuthorisationData"))
                  .toMap()
                  .value("TempKeySignature")
                  .toString(),
              QStringLiteral("424!!!TK45500.25"));
}

} // namespace
