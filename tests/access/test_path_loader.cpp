// The path loader on the fake exchange: the connection window's modes,
// heights, status texts and tips per code, abort and retry with an edited
// proxy, late reports after an abort, the menu window, and Execute's
// address lists and paths.
#include "access/path_loader.h"
#include "peers/access_services.h"
#include "peers/exchange_sim.h"
#include "wait_for.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace arb::access;
using namespace arb::sim;

namespace {

using arb::testing::waitFor;

// An address where nothing listens.
QString closedAddress() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

QString shotDir() {
    return qEnvironmentVariable("ARB_SHOT_DIR");
}

class PathLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start());
        oldProxy = qgetenv("http_proxy");
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
    }
    void TearDown() override {
        if (!oldProxy.isNull())
            qputenv("http_proxy", oldProxy);
        EXPECT_TRUE(sim.rejections().isEmpty()) << sim.rejections().join(u'\n').toStdString();
        waitFor([] { return TServiceThread::Running() == 0; });
    }
    std::unique_ptr<TfmPathLoaderConnection> window(const QStringList& urls, int delay = 0,
                                                    bool allowProxy = true) {
        auto w = std::make_unique<TfmPathLoaderConnection>();
        w->Setup(QStringLiteral("Подача заявок"), urls, delay, allowProxy, QStringLiteral("{ID}"),
                 QStringLiteral("M1"), QString(), QString(), QString());
        w->show();
        return w;
    }
    QString tips(const TfmPathLoaderConnection& w) const { return w.redtTips->toPlainText(); }

    ExchangeSim sim;
    AccessServices services{sim};
    QByteArray oldProxy;
};

TEST_F(PathLoaderTest, FailuresShowModeTwoWithStatusTipsAndAdvicePerCode) {
    ServiceAnswer busy;
    busy.status = 503;
    ServiceAnswer notFound;
    notFound.status = 404;
    ServiceAnswer fault;
    fault.fault = QStringLiteral("Внутренний сбой & <b>жирный</b>");
    const QString noConnect = closedAddress();
    const struct {
        const char* what;
        QStringList urls;
        std::optional<ServiceAnswer> answer;
        QString error, status, advice;
        bool proxyEnabled;
    } cases[] = {
        {"closed port",
         {noConnect},
         std::nullopt,
         QStringLiteral("(12029) Невозможно установить соединение с сервером"),
         QStringLiteral("Ошибка соединения"),
         QStringLiteral("* Проверьте из браузера доступность адреса ") + noConnect,
         true},
        {"503",
         {sim.baseUrl()},
         busy,
         QStringLiteral("(503) Сервис недоступен"),
         QStringLiteral("Ошибка соединения"),
         QStringLiteral("* Повторите попытку через несколько минут"),
         true},
        {"404",
         {sim.baseUrl()},
         notFound,
         QStringLiteral("(404) Ресурс не найден"),
         QStringLiteral("Ошибка соединения"),
         QStringLiteral("* Свяжитесь со службой технической поддержки. (mailto:") + kSupportMail +
             u')',
         true},
        {"refusal",
         {noConnect, sim.baseUrl()},
         ServiceAnswer{false, {{"Msg", QStringLiteral("Приложение не зарегистрировано")}}},
         QStringLiteral("Приложение не зарегистрировано"),
         QStringLiteral("Ошибка обработки запроса на подключение"),
         QStringLiteral("* Свяжитесь со службой технической поддержки. (mailto:") + kSupportMail +
             u')',
         false},
        {"fault",
         {sim.baseUrl()},
         fault,
         QStringLiteral("Внутренний сбой & <b>жирный</b>"),
         QStringLiteral("Ошибка соединения"),
         QStringLiteral("* Проверьте Ваше соединение с Интернет"),
         true},
        {"no address",
         {QStringLiteral("  "), QString()},
         std::nullopt,
         QStringLiteral("Не задан адрес сервиса подключения"),
         QStringLiteral("Ошибка соединения"),
         QStringLiteral("* Проверьте Ваше соединение с Интернет"),
         true},
        // A blank last line after a failing address: the failing address's error.
        {"blank last line",
         {sim.baseUrl(), QStringLiteral(" ")},
         busy,
         QStringLiteral("(503) Сервис недоступен"),
         QStringLiteral("Ошибка соединения"),
         QStringLiteral("* Повторите попытку через несколько минут"),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.answer)
            services.pathLoader.answer(QStringLiteral("GetDllPathAndMenu"), *c.answer);
        auto w = window(c.urls);
        EXPECT_EQ(w->height(), 113);
        EXPECT_EQ(w->lblStatus->text(), QStringLiteral("Идет соединение с Quorb"));
        ASSERT_TRUE(waitFor([&] { return w->FShowMode == 2; }));
        EXPECT_EQ(w->FErrorMessage, c.error);
        EXPECT_EQ(w->lblStatus->text(), c.status);
        EXPECT_EQ(w->height(), 468);
        EXPECT_TRUE(w->imgError->isVisible());
        EXPECT_TRUE(w->btnTryAgain->isVisible());
        EXPECT_FALSE(w->btnAbort->isVisible());
        EXPECT_EQ(w->edtProxyServer->isEnabled(), c.proxyEnabled);
        const QString t = tips(*w);
        EXPECT_TRUE(t.startsWith(QStringLiteral("Ошибка:\n") + c.error +
                                 QStringLiteral("\n \nРекомендации по устранению:")))
            << t.toStdString();
        EXPECT_TRUE(t.contains(c.advice)) << t.toStdString();
        if (std::string(c.what) == "fault") { // server text is never markup
            EXPECT_TRUE(w->redtTips->toHtml().contains(QStringLiteral("&lt;b&gt;")));
        }
        if (shotDir().size() && std::string(c.what) == "503")
            w->grab().save(shotDir() + QStringLiteral("/issue-28-mode2.png"));
    }
}

TEST_F(PathLoaderTest, WithoutProxySettingTheAdviceIsSupportOnlyAndNoProxyBox) {
    ServiceAnswer busy;
    busy.status = 503;
    services.pathLoader.answer(QStringLiteral("GetDllPathAndMenu"), busy);
    auto w = window({sim.baseUrl()}, 3, false);
    ASSERT_TRUE(waitFor([&] { return w->FShowMode == 2; }));
    EXPECT_EQ(w->height(), 64 + 228 + 49);
    EXPECT_FALSE(w->pnlProxy->isVisible());
    EXPECT_TRUE(tips(*w).endsWith(QStringLiteral("* Свяжитесь со службой технической поддержки.")));
}

TEST_F(PathLoaderTest, AbortThenRetrySendsTheEditedProxyAndLateReportsAreIgnored) {
    services.pathLoader.answer(QStringLiteral("GetDllPathAndMenu"),
                               {true, {{"Menu", QStringLiteral("Основное")}}});
    // The start delay lets the trader abort before the first attempt.
    auto w = window({sim.baseUrl()}, 5);
    if (shotDir().size())
        w->grab().save(shotDir() + QStringLiteral("/issue-28-mode0.png"));
    w->btnAbort->click();
    EXPECT_EQ(w->FShowMode, 1);
    EXPECT_EQ(w->height(), 240);
    EXPECT_EQ(w->lblStatus->text(), QStringLiteral("Соединение прервано пользователем"));
    EXPECT_TRUE(w->edtProxyServer->isEnabled());
    if (shotDir().size())
        w->grab().save(shotDir() + QStringLiteral("/issue-28-mode1.png"));
    waitFor([] { return false; }, 300);
    EXPECT_TRUE(services.pathLoader.calls().isEmpty());
    // The fake serves as the proxy: the retry goes through it.
    w->edtProxyServer->setText(QStringLiteral("localhost:%1").arg(sim.port()));
    w->btnTryAgain->click();
    EXPECT_EQ(w->FShowMode, 0);
    ASSERT_TRUE(waitFor([&] { return w->result() == QDialog::Accepted; }));
    ASSERT_EQ(services.pathLoader.targets().size(), 1);
    EXPECT_TRUE(services.pathLoader.targets()[0].startsWith("http://127.0.0.1:"));
    EXPECT_EQ(w->FMenuList, QStringLiteral("Основное"));

    // A delayed answer after "Прервать" reaches nothing.
    ServiceAnswer slow{true, {{"Menu", QStringLiteral("Поздно")}}};
    slow.delayMs = 600;
    services.pathLoader.answer(QStringLiteral("GetDllPathAndMenu"), slow);
    auto late = window({sim.baseUrl()});
    ASSERT_TRUE(waitFor([&] { return services.pathLoader.calls().size() == 2; }));
    late->btnAbort->click();
    EXPECT_FALSE(late->InProcess());
    waitFor([] { return false; }, 1000);
    EXPECT_EQ(late->FShowMode, 1);
    EXPECT_NE(late->result(), QDialog::Accepted);
    EXPECT_EQ(late->FMenuList, QString());

    // Closing the window while a worker runs leaves no later report.
    auto closing = window({sim.baseUrl()});
    ASSERT_TRUE(waitFor([&] { return services.pathLoader.calls().size() == 3; }));
    closing.reset();
    waitFor([] { return false; }, 800);
}

TEST_F(PathLoaderTest, TipsOpenOnlyWebLinksAndTheSupportMailWithEncodedValues) {
    QList<QUrl> opened;
    auto& open = TfmPathLoaderConnection::OpenUrl();
    const auto saved = open;
    open = [&](const QUrl& u) {
        opened.append(u);
        return true;
    };
    TfmPathLoaderConnection w;
    w.Setup(QStringLiteral("Подача заявок"),
            {QStringLiteral("https://a.example/x y"), QStringLiteral("http://b")}, 100, true,
            QStringLiteral("{ID}"), QStringLiteral("M&1"), {}, {}, {});
    w.tmrDelay->stop();
    w.FErrorMessage = QStringLiteral("(503) a&b?c#d%e\nline");
    w.TipsURLClick(nullptr, QStringLiteral("https://www.example.com/help"));
    w.TipsURLClick(nullptr, QStringLiteral("HTTP://www.example.com/"));
    w.TipsURLClick(nullptr, QStringLiteral("file:///etc/passwd"));
    w.TipsURLClick(nullptr, QStringLiteral("javascript:alert(1)"));
    w.TipsURLClick(nullptr, QStringLiteral("mailto:evil@example.com"));
    w.TipsURLClick(nullptr, QStringLiteral("mailto:") + kSupportMail);
    open = saved;
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[0].host(), QStringLiteral("www.example.com"));
    const QUrl mail = opened[2];
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(mail.path(), kSupportMail);
    const QString query = mail.query(QUrl::FullyEncoded);
    // Two fields only: the error text's "&", "?", "#", "%" and line break are encoded.
    EXPECT_EQ(query.count(u'&'), 1) << query.toStdString();
    EXPECT_FALSE(query.contains(u'#'));
    EXPECT_TRUE(
        query.startsWith(QStringLiteral("subject=PathLoader%20Error&Body=Error%20message:%20")));
    EXPECT_TRUE(query.contains(QStringLiteral("a%26b%3Fc%23d%25e%0Aline%0D%0A")));
    EXPECT_TRUE(query.contains(QStringLiteral("ID%20=%20%7BID%7D%20:%20M%261%0D%0A")));
    EXPECT_TRUE(
        query.contains(QStringLiteral("URL[0]%20=%20https%3A%2F%2Fa.example%2Fx%20y%0D%0A")) ||
        query.contains(QStringLiteral("URL%5B0%5D%20=%20https%3A%2F%2Fa.example%2Fx%20y%0D%0A")))
        << query.toStdString();
}

TEST_F(PathLoaderTest, ExecuteChoosesAConnectionAndSplitsItsPaths) {
    TPathLoader pl;
    pl.Caption = QStringLiteral("Подача заявок");
    pl.SoftwareID = QStringLiteral("{ID}");
    pl.ConnectionDelay = 0;
    pl.PathLoaderURLType = TPathLoaderURLType::plCustom;
    pl.PathLoaderURL = {sim.baseUrl()};
    // One line: no menu window.
    services.pathLoader.answer(
        QStringLiteral("GetDllPathAndMenu"),
        {true, {{"Menu", QStringLiteral("Основное")}, {"Paths", QStringLiteral("L\tU\tG\tN")}}});
    EXPECT_TRUE(pl.Execute());
    EXPECT_EQ(pl.Paths, (QStringList{"L", "U", "G", "N"}));
    EXPECT_EQ(pl.BasePath, QStringLiteral("L"));
    EXPECT_EQ(pl.MenuCaption, QStringLiteral("Основное"));
    EXPECT_EQ(pl.Proxy, QString());

    // Three lines: three buttons, one pitch taller than two; the second chosen.
    services.pathLoader.answer(QStringLiteral("GetDllPathAndMenu"),
                               {true,
                                {{"Menu", QStringLiteral("Первое\nВторое\nТретье")},
                                 {"Paths", QStringLiteral("a0\ta1\na0b\tb1\tb2\tb3\nc0")}}});
    int buttons = 0, height = 0;
    QTimer pick;
    QObject::connect(&pick, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<TfmPathLoaderMenu*>(top); m && m->isVisible()) {
                buttons = int(m->buttons.size());
                height = m->height();
                if (buttons >= 3) {
                    EXPECT_EQ(m->buttons[2]->y() - m->buttons[1]->y(), 40);
                }
                if (shotDir().size() && buttons == 3)
                    m->grab().save(shotDir() + QStringLiteral("/issue-28-menu.png"));
                m->buttons[1]->click();
            }
    });
    pick.start(20);
    EXPECT_TRUE(pl.Execute());
    EXPECT_EQ(buttons, 3);
    EXPECT_EQ(height, 120 + 40);
    EXPECT_EQ(pl.MenuCaption, QStringLiteral("Второе"));
    EXPECT_EQ(pl.Paths, (QStringList{"a0b", "b1", "b2", "b3"}));

    // A paths text short of the chosen line raises.
    services.pathLoader.answer(
        QStringLiteral("GetDllPathAndMenu"),
        {true, {{"Menu", QStringLiteral("Один\nДва")}, {"Paths", QStringLiteral("p0")}}});
    EXPECT_THROW(pl.Execute(), std::exception);
    pick.stop();
    EXPECT_EQ(buttons, 2);

    // Custom type with an empty list uses the built-in default list.
    TPathLoader def;
    def.PathLoaderURLType = TPathLoaderURLType::plCustom;
    def.PathLoaderURL.clear();
    EXPECT_EQ(def.AddressList(), DefaultPathLoaderURLs());
    EXPECT_EQ(DefaultPathLoaderURLs().size(), 3);
    for (const QString& u : DefaultPathLoaderURLs())
        EXPECT_TRUE(u.startsWith(QLatin1String("https://")) &&
                    u.endsWith(QLatin1String("/scripts/PathLoaderSrv.dll")));
    def.PathLoaderURLType = TPathLoaderURLType::plLocal;
    EXPECT_EQ(def.AddressList().size(), 1);
}

TEST_F(PathLoaderTest, AProxyBoxLeftAtTheSystemProxyGivesAnEmptyProxy) {
    qputenv("http_proxy",
            QStringLiteral("http://user:secret@localhost:%1/").arg(sim.port()).toUtf8());
    services.pathLoader.answer(QStringLiteral("GetDllPathAndMenu"),
                               {true, {{"Menu", QStringLiteral("М")}}});
    QString proxy, user, pass, menu, paths, error;
    TfmPathLoaderConnection probe;
    EXPECT_EQ(probe.FSystemProxy,
              QStringLiteral("localhost:%1").arg(sim.port())); // no credentials shown
    EXPECT_TRUE(RunConnectionForm(QStringLiteral("C"), {sim.baseUrl()}, 0, true,
                                  QStringLiteral("{ID}"), QString(), proxy, user, pass, menu, paths,
                                  error));
    EXPECT_EQ(proxy, QString());
    EXPECT_EQ(menu, QStringLiteral("М"));
    qunsetenv("http_proxy");
}

TEST_F(PathLoaderTest, WithChromeAsDefaultTheMenuOffersTheSystemProxyTwice) {
    QTemporaryDir home;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME"), oldDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_DIRS", (home.path() + "/share").toUtf8());
    QDir().mkpath(home.path() + "/.config");
    QDir().mkpath(home.path() + "/share/applications");
    QFile list(home.path() + "/.config/mimeapps.list");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\ntext/html=google-chrome.desktop\n");
    list.close();
    QFile entry(home.path() + "/share/applications/google-chrome.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nExec=/opt/google/chrome/chrome %U\n");
    entry.close();
    qputenv("http_proxy", "http://sys.example:3128");
    {
        TfmPathLoaderConnection w;
        QStringList shown;
        QList<int> tags;
        for (QAction* a : w.pmnuProxy->actions())
            if (a->isVisible()) {
                shown << a->text();
                tags << a->data().toInt();
            }
        EXPECT_EQ(tags, (QList<int>{3, 0}));
        EXPECT_EQ(shown, (QStringList{"sys.example:3128", "sys.example:3128"}));
        w.pmnuProxy->actions().at(4)->trigger();
        EXPECT_EQ(w.edtProxyServer->text(), QStringLiteral("sys.example:3128"));
    }
    qunsetenv("http_proxy");
    qputenv("XDG_CONFIG_HOME", oldConfig);
    qputenv("XDG_DATA_DIRS", oldDirs);
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    if (oldDirs.isNull())
        qunsetenv("XDG_DATA_DIRS");
}

} // namespace
