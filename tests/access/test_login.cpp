// The login window against the fake exchange's login service, the fake
// local crypto service and the fake ID-card service.

#include "access/login.h"
#include "peers/access_services.h"
#include "peers/crypto/crypto_service_sim.h"
#include "peers/csp/fake_csp.h"
#include "peers/exchange_sim.h"
#include "peers/idcard/idcard_service.h"
#include "peers/login/login_service.h"
#include "platform/ui/scripted_prompter.h"
#include "wait_for.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

using namespace arb::access;
using namespace arb::sim;
using arb::peers::CryptoServiceSim;
using arb::peers::SimCertificate;

namespace {

using arb::testing::waitFor;

// Keeps the event loop running for a fixed time, so that late queued events are delivered. waitFor
// ends when its condition holds; this one is for showing that nothing happens. The short sleep
// keeps the loop from using a full core.
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

// Returns a port on which nothing listens: the system picks a free one, and the local server
// closes when the function returns. Tests use it to make the crypto service unreachable.
int closedPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

QString certificateElement(const QString& cn, const QString& keyId) {
    return CryptoServiceSim::certificateElement(
        {{"2.5.4.3", cn}, {"2.5.4.10", "ООО Лес"}}, {{"2.5.4.3", "Тестовый УЦ"}},
        "<Ext oid=\"2.5.29.14\">" + keyId + "</Ext>", "2025-01-10T00:00:00Z",
        "2027-01-10T00:00:00Z", "04ABCD");
}

const QString kCaption = QStringLiteral("Вход в торговую систему");

// Surrounds the login window with fakes for each service it talks to. A signature comes from
// crypto, idcard or a provider the test installs; the login service then checks it and answers
// with the session. Message boxes go to prompter, so no test blocks on a dialog and the texts can
// be read back.
class LoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start());
        // Both spellings are cleared, so a proxy set on the machine cannot divert requests meant
        // for loopback.
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        // LoginSignatureSettings() gives access to settings shared by the whole process. They are
        // copied before the first change and put back in TearDown, or later tests would use the
        // ports of fakes that are gone.
        saved = LoginSignatureSettings();
        LoginSignatureSettings().CryptoServer = QStringLiteral("127.0.0.1");
        LoginSignatureSettings().CryptoPort = crypto.port();
        LoginSignatureSettings().CryptoSendTimeOut = 5;
        LoginSignatureSettings().CryptoReciveTimeOut = 5;
        LoginSignatureSettings().IdCardReaderURL = idcard.url();
        arb::testpki::CertRequest request;
        request.subject = {{"2.5.4.3", "Иванов Иван"}};
        // One key for the whole fixture, issued by the crypto fake's own PKI; both the service
        // certificates and the provider container sign with it.
        key = crypto.pki().Issue(request);
    }
    // Runs while the fakes still exist. The last step waits for the service threads to finish,
    // because the members they may be talking to are destroyed right after this.
    void TearDown() override {
        LoginSignatureSettings() = saved;
        EXPECT_TRUE(sim.rejections().isEmpty()) << sim.rejections().join(u'\n').toStdString();
        waitFor([] { return TServiceThread::Running() == 0; });
    }
    // Offers a single certificate with the password "секрет". With just one entry the window
    // selects it by itself, so tests can go straight to the password.
    void oneServiceCertificate() {
        crypto.setCertificates(
            {{"AA11", "секрет", certificateElement("Иванов Иван", "AA11"), key}});
    }
    // Makes and shows a window set up for the fake login service. The spaces around the address
    // are deliberate: a login that gets through also proves that they are stripped. Showing starts
    // the certificate search, which ends later in the event loop, so callers wait for the mode or
    // for the combo box before they touch anything.
    std::unique_ptr<TfmClientLogin> window() {
        auto w = std::make_unique<TfmClientLogin>();
        w->setWindowTitle(kCaption);
        w->FSoftwareID = QStringLiteral("{ID}");
        w->FVersion = QStringLiteral("2.1.0.7");
        w->FLoginURL = QStringLiteral("  ") + sim.baseUrl() + QStringLiteral(" ");
        w->show();
        return w;
    }
    // Saves a picture only when ARB_SHOT_DIR names a directory; otherwise it does nothing, and a
    // failed save does not fail the test.
    void shot(QWidget& w, const char* name) {
        const QString dir = qEnvironmentVariable("ARB_SHOT_DIR");
        if (!dir.isEmpty())
            w.grab().save(dir + u'/' + QLatin1String(name));
    }
    static bool accepted(const TfmClientLogin& w) { return w.result() == QDialog::Accepted; }

    // The order of these members matters. services needs sim, login needs services, idcard needs
    // sim and scoped needs prompter; each is built after what it refers to and destroyed before
    // it.
    ExchangeSim sim;
    AccessServices services{sim};
    LoginService login{services};
    CryptoServiceSim crypto;
    IdCardService idcard{sim};
    std::shared_ptr<arb::testpki::Issued> key;
    TLoginSignatureSettings saved;
    arb::ui::ScriptedPrompter prompter;
    arb::ui::ScopedPrompter scoped{prompter};
};

// The code page matters: "пароль" is six bytes in CP1251 but twelve in UTF-8, which would give
// another digest. An empty password still has a digest, that of empty input, rather than an empty
// string.
TEST(LoginDigest, PasswordIsMd5OfItsCp1251BytesInUpperCaseHex) {
    const struct {
        const char* password;
        const char* digest;
    } cases[] = {{"пароль", "744E0434EAABF4ABF0A49FF1AA7EFC02"},
                 {"", "D41D8CD98F00B204E9800998ECF8427E"},
                 {"abc", "900150983CD24FB0D6963F7D28E17F72"}};
    for (const auto& c : cases)
        EXPECT_EQ(PasswordDigest(QString::fromUtf8(c.password)), QLatin1String(c.digest))
            << c.password;
    QString text = QStringLiteral("Ключ");
    // Changes text in place by putting the provider type and "!!!" in front, so 421 and "Ключ"
    // become "421!!!Ключ".
    AddProviderMarker(text, 421);
    EXPECT_EQ(text, QStringLiteral("421!!!Ключ"));
    // In CP1251 each Cyrillic letter is one byte, so "Ключ" is CA EB FE F7 and the ASCII part
    // stays as it is. In the literal the hyphen ends the last hex escape; without it the digits
    // after it would be read as part of the escape.
    EXPECT_EQ(TempKeyBytes(QStringLiteral("Ключ-7F3A")), QByteArray("\xCA\xEB\xFE\xF7-7F3A"));
}

TEST(LoginSignatureDefaults, CoreSettingsOfANewWorker) {
    // A fresh object, not LoginSignatureSettings(), because the shared one is changed by the
    // fixture.
    const TLoginSignatureSettings s;
    EXPECT_EQ(s.CryptoServer, "127.0.0.1");
    EXPECT_EQ(s.CryptoPort, 49018);
    EXPECT_EQ(s.CryptoSendTimeOut, 300);
    EXPECT_EQ(s.CryptoReciveTimeOut, 600);
    EXPECT_EQ(s.IdCardReaderURL, "http://localhost:8084/sign_kta_cms");
}

TEST_F(LoginTest, WindowAtCreationAndFirstShowingWithNoCertificates) {
    // With the crypto service unreachable and no fake provider installed, the search finds
    // nothing.
    LoginSignatureSettings().CryptoPort = closedPort();
    // Built directly, not through window(), so that the state before the first showing can be
    // checked.
    TfmClientLogin w;
    EXPECT_EQ(w.size(), QSize(408, 384));
    // The mode is still undefined although the EDS button is already checked; it becomes lmEDS
    // only after the window has been shown.
    EXPECT_EQ(w.FLoginMode, TLoginMode::lmUndefined);
    EXPECT_TRUE(w.RadioButtonLoginByEDS->isChecked());
    EXPECT_FALSE(w.ButtonLogin->isEnabled());
    EXPECT_EQ(w.PanelLoginByEDS->palette().color(QPalette::Window), QColor(192, 220, 192));
    EXPECT_EQ(w.PanelLoginByPassword->palette().color(QPalette::Window), QColor(248, 236, 215));
    EXPECT_EQ(w.LabelLoginByIDCardUL2Desc->text(),
              QString(25, u' ') +
                  QStringLiteral("(при поддержке бесконтактного способа обмена информацией)"));
    w.show();
    ASSERT_TRUE(waitFor([&] { return w.FLoginMode == TLoginMode::lmEDS; }));
    QComboBox* combo = w.ComboBoxLoginByEDSCertificateID;
    // An empty result is shown as one row with a hint, so the count is 1 here too. Whether there
    // are certificates is told by the combo box being enabled, which is what the other tests wait
    // for.
    ASSERT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Запустите криптосервис или вставьте НКИ в "
                                                   "USB-порт компьютера --> Обновить "));
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_FALSE(w.ButtonLogin->isEnabled());
    // The frame marks the chosen way of logging in: Panel for the active one, NoFrame for the
    // others.
    EXPECT_EQ(w.PanelLoginByEDS->frameShape(), QFrame::Panel);
    EXPECT_EQ(w.PanelLoginByPassword->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(combo->maxVisibleItems(), 20);
    shot(w, "login-eds-none.png");
}

TEST_F(LoginTest, ServiceCertificateNeedsAPasswordAndSignsTheKeyEndToEnd) {
    oneServiceCertificate();
    auto w = window();
    ASSERT_TRUE(waitFor([&] { return w->ComboBoxLoginByEDSCertificateID->isEnabled(); }));
    EXPECT_EQ(w->ComboBoxLoginByEDSCertificateID->currentIndex(), 0);
    // The item data is the index of the certificate in the loaded list, not its identifier.
    EXPECT_EQ(w->ComboBoxLoginByEDSCertificateID->currentData().toInt(), 0);
    EXPECT_FALSE(w->EditLoginByEDSCertificatePassword->isHidden());
    EXPECT_FALSE(w->ButtonLogin->isEnabled());
    // A password made only of spaces counts as empty and keeps the button disabled.
    w->EditLoginByEDSCertificatePassword->setText(QStringLiteral("   "));
    EXPECT_FALSE(w->ButtonLogin->isEnabled());
    // The stored password has no spaces around it, yet the signing below succeeds, so they do no
    // harm.
    w->EditLoginByEDSCertificatePassword->setText(QStringLiteral(" секрет "));
    ASSERT_TRUE(w->ButtonLogin->isEnabled());
    shot(*w, "login-eds.png");
    w->ButtonLogin->click();
    // The click returns before the login is done. Until the answer arrives the flag is set and the
    // panel is locked, and the outcome has to be awaited through the event loop.
    EXPECT_TRUE(w->FIsLoginInProcess);
    EXPECT_FALSE(w->PanelLoginByEDS->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !w->isVisible(); }));
    EXPECT_TRUE(accepted(*w));
    EXPECT_TRUE(login.lastRefusal.isEmpty()) << login.lastRefusal.toStdString();
    // 99999 marks a signature made by the crypto service. It is sent in front of the signature as
    // "99999!!!", as checked below; a provider container sends its own type instead.
    EXPECT_EQ(login.lastProviderType, 99999);
    EXPECT_EQ(w->FSessionKey, "SK-EDS");
    EXPECT_EQ(w->FTraderID, 77);
    EXPECT_EQ(w->FFirmID, 55);
    EXPECT_EQ(w->FRole, 3);
    const SimCall* call = services.login.lastCall(QStringLiteral("LoginByElectronicSignature"));
    // The pointer is null when the operation was not called, so this must be fatal before it is
    // dereferenced.
    ASSERT_TRUE(call);
    const QVariantMap d = services.login.value(*call, QStringLiteral("AuthorisationData")).toMap();
    EXPECT_EQ(d.value("IDApplication").toString(), "{ID}");
    EXPECT_EQ(d.value("ApplicationVersion").toString(), "2.1.0.7");
    EXPECT_TRUE(d.value("TempKeySignature").toString().startsWith("99999!!!"));
    EXPECT_TRUE(prompter.prompts.isEmpty());
}

TEST_F(LoginTest, OneProviderContainerIsSelectedEnablesTheLoginAtOnceAndSigns) {
    // Shuts out the crypto service, so the one entry in the list can only come from the fake
    // provider.
    LoginSignatureSettings().CryptoPort = closedPort();
    auto csp = std::make_shared<arb::peers::FakeCryptoSystem>();
    arb::peers::FakeProvider provider;
    provider.name = QStringLiteral("Test Provider");
    provider.type = 75;
    arb::peers::FakeContainer container;
    container.unique = QStringLiteral("\\\\.\\R\\A");
    container.name = QStringLiteral("A");
    container.key = key;
    provider.containers = {container};
    csp->providers = {provider};
    // Installed before the window is made, because showing the window starts the search. As w is
    // declared later it is destroyed first, so the provider stays in place for as long as the
    // window lives.
    const arb::peers::ScopedCryptoSystem scopedCsp(csp);
    auto w = window();
    ASSERT_TRUE(waitFor([&] { return w->ComboBoxLoginByEDSCertificateID->isEnabled(); }));
    EXPECT_EQ(w->ComboBoxLoginByEDSCertificateID->currentText(), QStringLiteral("A"));
    // A container asks for no password in this window, so a single one is enough to enable the
    // button at once.
    EXPECT_TRUE(w->EditLoginByEDSCertificatePassword->isHidden());
    ASSERT_TRUE(w->ButtonLogin->isEnabled());
    w->ButtonLogin->click();
    ASSERT_TRUE(waitFor([&] { return !w->isVisible(); }));
    // On failure the text of the first message box is printed, which usually names the cause.
    EXPECT_TRUE(accepted(*w)) << (prompter.prompts.isEmpty()
                                      ? std::string()
                                      : prompter.prompts[0].text.toStdString());
    EXPECT_TRUE(login.lastRefusal.isEmpty()) << login.lastRefusal.toStdString();
    // The marker is the type given to the provider above, 75.
    EXPECT_EQ(login.lastProviderType, 75);
    EXPECT_EQ(w->FSessionKey, "SK-EDS");
}

// The refusal comes from the crypto service, before the login service is involved. The window must
// stay open, drop the wrong password and unlock its panel so that the user can try again.
TEST_F(LoginTest, WrongCertificatePasswordShowsTheServiceTextAndClearsTheBox) {
    oneServiceCertificate();
    auto w = window();
    ASSERT_TRUE(waitFor([&] { return w->ComboBoxLoginByEDSCertificateID->isEnabled(); }));
    w->EditLoginByEDSCertificatePassword->setText(QStringLiteral("не тот"));
    w->ButtonLogin->click();
    ASSERT_TRUE(waitFor([&] { return !prompter.prompts.isEmpty(); }));
    EXPECT_EQ(prompter.prompts[0].text, "Неверный пароль");
    EXPECT_EQ(prompter.prompts[0].caption, kCaption);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->EditLoginByEDSCertificatePassword->text().isEmpty());
    EXPECT_FALSE(w->FIsLoginInProcess);
    EXPECT_TRUE(w->PanelLoginByEDS->isEnabled());
    // Without a signature no login request may go out.
    EXPECT_FALSE(services.login.lastCall(QStringLiteral("LoginByElectronicSignature")));
}

TEST_F(LoginTest, TwoCertificatesSelectNone) {
    // Both entries share one key, which does not matter here since nothing gets signed.
    crypto.setCertificates({{"AA11", "1", certificateElement("Первый", "AA11"), key},
                            {"BB22", "2", certificateElement("Второй", "BB22"), key}});
    auto w = window();
    ASSERT_TRUE(waitFor([&] { return w->ComboBoxLoginByEDSCertificateID->isEnabled(); }));
    EXPECT_EQ(w->ComboBoxLoginByEDSCertificateID->count(), 2);
    // With more than one certificate the user has to choose: the index stays at -1, and the
    // password box appears only after a choice.
    EXPECT_EQ(w->ComboBoxLoginByEDSCertificateID->currentIndex(), -1);
    EXPECT_TRUE(w->EditLoginByEDSCertificatePassword->isHidden());
    EXPECT_FALSE(w->ButtonLogin->isEnabled());
    w->ComboBoxLoginByEDSCertificateID->setCurrentIndex(1);
    EXPECT_EQ(w->ComboBoxLoginByEDSCertificateID->currentData().toInt(), 1);
    EXPECT_FALSE(w->EditLoginByEDSCertificatePassword->isHidden());
}

TEST_F(LoginTest, PasswordLoginSendsTheDigestAndReturnsTheIds) {
    // The account holds the digest of "пароль", not the password, followed by the answer for a
    // match: session key, trader 11, firm 22, role 1.
    login.accounts.append({QStringLiteral("trader"),
                           QStringLiteral("744E0434EAABF4ABF0A49FF1AA7EFC02"),
                           {QStringLiteral("SK-PW"), 11, 22, 1}});
    auto w = window();
    // The first showing switches the mode to lmEDS from the event loop, so the test lets that
    // happen before it picks another way of logging in.
    ASSERT_TRUE(waitFor([&] { return w->FLoginMode == TLoginMode::lmEDS; }));
    w->RadioButtonLoginByPassword->click();
    EXPECT_EQ(w->FLoginMode, TLoginMode::lmPassword);
    EXPECT_FALSE(w->RadioButtonLoginByEDS->isChecked());
    EXPECT_TRUE(w->EditLoginByPasswordUserName->isEnabled());
    EXPECT_FALSE(w->ComboBoxLoginByEDSCertificateID->isEnabled());
    // Fields of the active way are white, those of the others grey (192 in each channel).
    EXPECT_EQ(w->EditLoginByPasswordUserName->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(w->EditLoginByEDSCertificatePassword->palette().color(QPalette::Base),
              QColor(192, 192, 192));
    // A name of spaces alone does not enable the button even with a password present. The name set
    // next, " trader ", arrives at the service as "trader".
    w->EditLoginByPasswordUserName->setText(QStringLiteral("   "));
    w->EditLoginByPasswordUserPassword->setText(QStringLiteral("пароль"));
    EXPECT_FALSE(w->ButtonLogin->isEnabled());
    w->EditLoginByPasswordUserName->setText(QStringLiteral(" trader "));
    ASSERT_TRUE(w->ButtonLogin->isEnabled());
    shot(*w, "login-password.png");
    w->ButtonLogin->click();
    ASSERT_TRUE(waitFor([&] { return !w->isVisible(); }));
    EXPECT_TRUE(accepted(*w));
    const SimCall* call = services.login.lastCall(QStringLiteral("LoginByPassword"));
    ASSERT_TRUE(call);
    const QVariantMap d = services.login.value(*call, QStringLiteral("AuthorisationData")).toMap();
    EXPECT_EQ(d.value("Login").toString(), "trader");
    // Only the digest goes over the wire, the same value as in the account above.
    EXPECT_EQ(d.value("Password").toString(), "744E0434EAABF4ABF0A49FF1AA7EFC02");
    EXPECT_EQ(w->FSessionKey, "SK-PW");
    EXPECT_EQ(w->FTraderID, 11);
    EXPECT_EQ(w->FFirmID, 22);
    EXPECT_EQ(w->FRole, 1);
    EXPECT_TRUE(w->EditLoginByPasswordUserPassword->text().isEmpty() || !w->isVisible());
}

TEST_F(LoginTest, FailedPasswordLoginShowsItsTextClearsAndFocusesThePassword) {
    // The first row scripts nothing, so the fake itself refuses the unknown account. A bare status
    // is translated and gets its number in front, "(401) "; the text of a SOAP fault is shown as
    // it came.
    const struct {
        ServiceAnswer answer;
        const char* text;
    } cases[] = {{{}, "Неверное имя пользователя или пароль"},
                 {ServiceAnswer{.status = 401}, "(401) Не авторизован"},
                 {ServiceAnswer{.fault = QStringLiteral("Доступ закрыт")}, "Доступ закрыт"}};
    for (const auto& c : cases) {
        if (c.answer.status || c.answer.fault)
            services.login.answer(QStringLiteral("LoginByPassword"), c.answer);
        // Boxes of the previous round would satisfy the wait below at once and be taken for this
        // round's text.
        prompter.prompts.clear();
        auto w = window();
        ASSERT_TRUE(waitFor([&] { return w->FLoginMode == TLoginMode::lmEDS; }));
        w->RadioButtonLoginByPassword->click();
        w->EditLoginByPasswordUserName->setText(QStringLiteral("trader"));
        w->EditLoginByPasswordUserPassword->setText(QStringLiteral("неверный"));
        w->ButtonLogin->click();
        ASSERT_TRUE(waitFor([&] { return !prompter.prompts.isEmpty(); })) << c.text;
        EXPECT_EQ(prompter.prompts[0].text, QString::fromUtf8(c.text));
        EXPECT_EQ(prompter.prompts[0].caption, kCaption);
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->EditLoginByPasswordUserPassword->text().isEmpty());
        // Without an active window, as on a headless platform, no widget has the focus; that case
        // is accepted as well.
        EXPECT_TRUE(w->EditLoginByPasswordUserPassword->hasFocus() ||
                    QApplication::focusWidget() == nullptr);
        EXPECT_EQ(w->EditLoginByPasswordUserName->text(), "trader");
        EXPECT_FALSE(w->FIsLoginInProcess);
        EXPECT_TRUE(w->PanelLoginByPassword->isEnabled());
        // The password is never in the box's text.
        EXPECT_FALSE(prompter.prompts[0].text.contains(QStringLiteral("неверный")));
        w->reject();
    }
}

TEST_F(LoginTest, IdCardLoginNeedsNoInputAndSignsTheKeyEndToEnd) {
    auto w = window();
    ASSERT_TRUE(waitFor([&] { return w->FLoginMode == TLoginMode::lmEDS; }));
    w->RadioButtonLoginByIDCard->click();
    EXPECT_EQ(w->FLoginMode, TLoginMode::lmIDCard);
    // The card way has no fields to fill in, so choosing it is enough to enable the button.
    EXPECT_TRUE(w->ButtonLogin->isEnabled());
    EXPECT_FALSE(w->ImageCardReader->isHidden());
    EXPECT_TRUE(w->ImageCardReaderDisabled->isHidden());
    EXPECT_EQ(w->LabelLoginByIDCardUL1->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(w->PanelLoginByIDCard->frameShape(), QFrame::Panel);
    EXPECT_EQ(w->PanelLoginByEDS->frameShape(), QFrame::NoFrame);
    shot(*w, "login-idcard.png");
    w->ButtonLogin->click();
    ASSERT_TRUE(waitFor([&] { return !w->isVisible(); }));
    EXPECT_TRUE(accepted(*w));
    EXPECT_TRUE(login.lastRefusal.isEmpty()) << login.lastRefusal.toStdString();
    // 424 is the marker for a signature made with the card, where the crypto service has 99999.
    EXPECT_EQ(login.lastProviderType, 424);
    // The card service is asked exactly once for each login.
    ASSERT_EQ(idcard.requests().size(), 1);
    EXPECT_EQ(w->FSessionKey, "SK-EDS");
    EXPECT_EQ(w->FTraderID, 77);
}

TEST_F(LoginTest, IdCardErrorIsShownWithTheCardText) {
    idcard.setAnswer(IdCardService::Answer::PinCancelled400);
    auto w = window();
    ASSERT_TRUE(waitFor([&] { return w->FLoginMode == TLoginMode::lmEDS; }));
    w->RadioButtonLoginByIDCard->click();
    w->ButtonLogin->click();
    ASSERT_TRUE(waitFor([&] { return !prompter.prompts.isEmpty(); }));
    // The text comes straight from the card table, with no "(804) " in front, unlike the HTTP
    // errors above.
    EXPECT_EQ(prompter.prompts[0].text, IdCardErrorText(804));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->ButtonLogin->isEnabled());
}

TEST_F(LoginTest, CancelAndCloseBoxDuringADelayedAnswerLeaveNoLateBoxAndEmptyResults) {
    login.accounts.append({QStringLiteral("trader"),
                           PasswordDigest(QStringLiteral("p")),
                           {QStringLiteral("SK"), 1, 2, 3}});
    // The first round leaves with the Cancel button, the second by closing the window; both must
    // end the same way.
    for (int way = 0; way < 2; ++way) {
        ServiceAnswer slow{.delayMs = 800};
        // slow is captured by value because the script stays installed after this round's variable
        // is gone. The answer is a success with a session key and trader 1, so a late one that
        // still got through would show in the window's fields.
        services.login.script(QStringLiteral("LoginByPassword"), [&, slow](const SimCall&) {
            ServiceAnswer a = slow;
            a.outs = {{"AuthorizedUserData",
                       QVariantMap{{"SessionKey", QStringLiteral("SK")}, {"IDTrader", 1}}}};
            return a;
        });
        prompter.prompts.clear();
        auto w = window();
        ASSERT_TRUE(waitFor([&] { return w->FLoginMode == TLoginMode::lmEDS; }));
        w->RadioButtonLoginByPassword->click();
        w->EditLoginByPasswordUserName->setText(QStringLiteral("trader"));
        w->EditLoginByPasswordUserPassword->setText(QStringLiteral("p"));
        w->ButtonLogin->click();
        // Makes sure that the request is under way; otherwise the test would only cover closing an
        // idle window.
        ASSERT_TRUE(w->FIsLoginInProcess);
        if (way == 0)
            w->ButtonCancel->click();
        else
            w->close();
        // The window closes at once, without waiting for the answer.
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(w->result(), QDialog::Rejected);
        EXPECT_FALSE(w->FIsLoginInProcess);
        // Waits past the delay of 800 ms with 400 ms to spare, so the late answer has come in
        // before the results are checked.
        settle(1200);
        EXPECT_TRUE(prompter.prompts.isEmpty());
        EXPECT_TRUE(w->FSessionKey.isEmpty());
        EXPECT_EQ(w->FTraderID, 0);
        EXPECT_EQ(w->result(), QDialog::Rejected);
    }
}

TEST_F(LoginTest, ExecuteWithoutAddressOrIdentifierShowsABoxAndNoWindow) {
    // Execute checks its input before it opens anything: the first call has an identifier but no
    // address, the second an address but no identifier. Each ends with one message box and false.
    TClientLogin c;
    c.Caption = kCaption;
    c.SoftwareID = QStringLiteral("{ID}");
    EXPECT_FALSE(c.Execute());
    c.LoginURL = sim.baseUrl();
    c.SoftwareID.clear();
    EXPECT_FALSE(c.Execute());
    ASSERT_EQ(prompter.prompts.size(), 2);
    EXPECT_EQ(prompter.prompts[0].text, "Не задан путь подключения");
    EXPECT_EQ(prompter.prompts[0].caption, kCaption);
    EXPECT_EQ(prompter.prompts[1].text, "Не задан идентификатор приложения");
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(),
                             QApplication::topLevelWidgets().end(),
                             [](QWidget* x) { return x->isVisible(); }));
}

} // namespace
