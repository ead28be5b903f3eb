// The connect on the fake exchange: the ini file, the components in their
// order, each outcome that ends the client or leaves it open, the header
// and both transports at the loader service.

#include "access/update_comp.h"
#include "core/data/data_mod.h"
#include "core/main/deposit_form.h"
#include "core/main/frame_main.h"
#include "core/main/main_form.h"
#include "main_form_fixture.h"
#include "peers/access_services.h"
#include "peers/connect_script.h"
#include "peers/provider/provider_service.h"
#include "platform/os/os.h"
#include "platform/os/programs.h"
#include "platform/text/text.h"
#include "platform/ui/lookup_combo.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <stdexcept>

namespace arb::core {
namespace {

using sim::AccessServices;
using sim::ExchangeSim;
using sim::ProviderService;

// The real components, with any step replaced by a test's own; the login
// answers as the fake's script says.
class TestComponents : public TConnectComponents {
public:
    std::function<bool(TPathLoader&)> pathLoader;
    std::function<int(TUpdateComp&)> update;
    std::function<void(TMessageBoard&)> notices;
    // The login's outcome: true with these ids, false, or an exception.
    bool loginResult = true;
    bool loginThrows = false;
    int traderId = 7, firmId = 12;
    QStringList order; // the components in the order they ran
    TClientLogin loginSeen;

    bool runPathLoader(TPathLoader& l) override {
        order << QStringLiteral("path loader");
        return pathLoader ? pathLoader(l) : TConnectComponents::runPathLoader(l);
    }
    int prepareUpdate(TUpdateComp& u, const QString& path) override {
        order << QStringLiteral("prepare");
        return TConnectComponents::prepareUpdate(u, path);
    }
    int runUpdate(TUpdateComp& u) override {
        order << QStringLiteral("update");
        return update ? update(u) : TConnectComponents::runUpdate(u);
    }
    bool runLogin(TClientLogin& l) override {
        order << QStringLiteral("login");
        loginSeen = l;
        if (loginThrows)
            throw std::runtime_error("Ошибка входа");
        l.TraderID = traderId;
        l.FirmID = firmId;
        return loginResult;
    }
    void runNotices(TMessageBoard& b) override {
        order << QStringLiteral("notices");
        if (notices)
            notices(b);
        else
            TConnectComponents::runNotices(b);
    }
};

// The broker commands as the window calls them; the branches are asked of
// the exchange for the firm itself.
class RecordingCommands : public IMainCommands {
public:
    void broker_client_show() override {
        calls << QStringLiteral("broker_client_show");
        form->show_client_combo = 0;
    }
    void GetFirmBranchData() override {
        calls << QStringLiteral("GetFirmBranchData");
        form->dataMod().GetFirmBranchData(form->id_trader, form->id_firm, form->id_firm);
    }
    Tmain_Form* form = nullptr;
    QStringList calls;
};

// A window whose session texts a test can set, as the session choice does.
class SessionWindow : public Tmain_Form {
public:
    using IMainForm::setSessionTexts;
    using Tmain_Form::Tmain_Form;
};

class ConnectTest : public fixture::MainFormFixture<SessionWindow> {
public:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        oldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", (tmp.path() + QStringLiteral("/data")).toUtf8());
        os::setVersionValues(QStringLiteral("1.83.0.0"), QStringLiteral("Arbolant"));
        providers.loadFixtures(QStringLiteral(ARB_PROVIDER_FIXTURES));
        ASSERT_TRUE(sim.start());
        sim::scriptConnect(services, sim.baseUrl());
        QDir().mkpath(tmp.path() + QStringLiteral("/prog"));
        freshWindow();
    }
    // A new data module and window on the fake, with the ini file naming it
    // and one local bid.
    void freshWindow() {
        fixture::MainFormFixture<SessionWindow>::TearDown();
        fixture::MainFormFixture<SessionWindow>::SetUp();
        QDir().mkpath(tmp.path() + QStringLiteral("/prog"));
        form->setProgramPath(tmp.path() + QStringLiteral("/prog/Arbolant"));
        form->setConnectComponents(&components);
        commands.form = form.get();
        form->setMainCommands(&commands);
        form->setTerminate([this] { ++terminated; });
        dataMod->PathLoader1.ConnectionDelay = 0;
        writeIni("[PathLoader]\nAllowSetProxy=0\nPathLoaderURLType=2\nPathLoaderURL=" +
                 sim.baseUrl().toUtf8() + "\n");
        dataMod->goods_CDS->appendRecord({{QStringLiteral("ID_GOOD"), 1}});
        os::loadKeyboardLayout(QStringLiteral("00000409"));
        showForm();
    }
    void TearDown() override {
        fixture::MainFormFixture<SessionWindow>::TearDown();
        os::resetVersionValues();
        if (oldData.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", oldData);
        EXPECT_TRUE(sim.rejections().isEmpty()) << sim.rejections().join(u'\n').toStdString();
    }
    void writeIni(const QByteArray& text, const QString& path = QString()) {
        QFile f(path.isEmpty() ? form->iniFilePath() : path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // The toolbar button as the trader presses it (errors to the handler).
    void pressConnect() { form->tool_connect_TB->trigger(); }
    QString header(Tmain_Form::HeaderColumn c) const { return form->headerValue(c).toString(); }
    QStringList errorBoxes() const {
        QStringList texts;
        for (const auto& p : prompts.prompts)
            texts << p.text;
        return texts;
    }
    int providerCalls(const QString& provider) const {
        int n = 0;
        for (const auto& c : providers.calls())
            n += c.provider == provider;
        return n;
    }

    QTemporaryDir tmp;
    QByteArray oldData;
    ExchangeSim sim;
    AccessServices services{sim};
    ProviderService providers{sim};
    TestComponents components;
    RecordingCommands commands;
    int terminated = 0;
};

TEST_F(ConnectTest, TheToolbarConnectRunsTheComponentsInOrderAndFillsTheHeader) {
    fixture::fillSessions(*dataMod->sessions_CDS);
    ASSERT_EQ(form->name_session_LookCombo->count(), 3);
    form->stage_session_Label->setText(QStringLiteral("stage"));
    form->cur_date_Label->setText(QStringLiteral("date"));
    form->andr_Form->depositBtn->setCheckable(true);
    form->andr_Form->depositBtn->setChecked(true);
    form->andr_Form->depositBtn->setVisible(true);
    form->andr_Form->depositForm = new TdepositForm(*dataMod);
    form->andr_Form->depositForm->show();
    form->setSessionTexts(QStringLiteral("12"), QStringLiteral("20.01.2025"));
    form->showTool(bidform::MainTool::firmsCargoTB, true);
    form->iIsVirtualClient = 1;
    ASSERT_FALSE(form->tbNotice->isEnabled());

    pressConnect();

    EXPECT_EQ(errorBoxes(), QStringList());
    EXPECT_EQ(terminated, 0);
    EXPECT_EQ(components.order, (QStringList{QStringLiteral("path loader"),
                                             QStringLiteral("prepare"), QStringLiteral("update"),
                                             QStringLiteral("login"), QStringLiteral("notices")}));
    const QString base = sim.baseUrl();
    EXPECT_EQ(dataMod->PathLoader1.BasePath, base);
    EXPECT_EQ(dataMod->UpdateComp1.ServerPath, base);
    EXPECT_EQ(components.loginSeen.LoginURL, base);
    EXPECT_EQ(dataMod->MessageBoard1.URL, base);
    EXPECT_EQ(services.update.calls().size(), 1);
    EXPECT_EQ(services.notices.calls().size(), 1);
    EXPECT_EQ(form->id_trader, 7);
    EXPECT_EQ(form->id_firm, 12);

    // Both transports at the loader service; the firm data came through them.
    const QUrl gate(base + QStringLiteral("/soap/Iarbolant_Gate"));
    EXPECT_EQ(dataMod->serviceSettings().url, gate);
    EXPECT_EQ(dataMod->SoapConnection1.transport().settings().url, gate);
    const sim::ProviderCallRecord* firm = providers.lastCall(QStringLiteral("firm_name_OP"));
    ASSERT_NE(firm, nullptr);
    ASSERT_EQ(firm->params.size(), 2);
    EXPECT_EQ(firm->params[0].name, QStringLiteral("id_firm"));
    EXPECT_EQ(firm->params[0].value, QStringLiteral("12"));
    EXPECT_EQ(firm->params[1].name, QStringLiteral("id_trader"));
    EXPECT_EQ(firm->params[1].value, QStringLiteral("7"));
    EXPECT_EQ(providerCalls(QStringLiteral("firm_branch_OP")), 1);
    EXPECT_EQ(providers.calls().first().provider, QStringLiteral("firm_name_OP"));
    EXPECT_EQ(commands.calls, (QStringList{QStringLiteral("broker_client_show"),
                                           QStringLiteral("GetFirmBranchData")}));

    EXPECT_EQ(header(Tmain_Form::FIOColumn), QStringLiteral("Петров Пётр Петрович"));
    EXPECT_EQ(header(Tmain_Form::TrRegNumColumn), QStringLiteral("0007"));
    EXPECT_EQ(header(Tmain_Form::FirmColumn), QStringLiteral("ООО «Лесной брокер»"));
    EXPECT_EQ(header(Tmain_Form::FirmRegNumColumn), QStringLiteral("190123456"));
    EXPECT_TRUE(form->firm_is_broker);
    EXPECT_EQ(form->reg_number_broker, QStringLiteral("190123456"));
    EXPECT_TRUE(form->tbNotice->isEnabled());
    EXPECT_TRUE(form->name_session_LookCombo->isEnabled());
    EXPECT_EQ(form->iBlockSendButton, 0);

    // The toolbar's extra steps.
    EXPECT_EQ(form->LKL, QStringLiteral("00000409"));
    EXPECT_EQ(os::activeKeyboardLayoutName(), QStringLiteral("00000419"));
    EXPECT_FALSE(form->toolVisible(bidform::MainTool::firmsCargoTB));
    EXPECT_FALSE(form->toolVisible(bidform::MainTool::client_show_TB));
    EXPECT_EQ(form->show_client_combo, 0);
    EXPECT_EQ(form->iIsVirtualClient, 0);
    EXPECT_FALSE(form->andr_Form->depositBtn->isChecked());
    EXPECT_FALSE(form->andr_Form->depositBtn->isVisible());
    EXPECT_FALSE(form->andr_Form->depositForm->isVisible());
    EXPECT_EQ(form->name_session_LookCombo->count(), 0);
    EXPECT_EQ(form->mainState().number_ses_Label, QString());
    EXPECT_EQ(form->mainState().time_session_Label, QString());
    EXPECT_EQ(form->stage_session_Label->text(), QString());
    EXPECT_EQ(form->cur_date_Label->text(), QString());
    EXPECT_EQ(dataMod->goods_CDS->recordCount(), 1);

    // The keyboard layout before the connect comes back when the window closes.
    form->close();
    EXPECT_EQ(os::activeKeyboardLayoutName(), QStringLiteral("00000409"));
}

TEST_F(ConnectTest, APlainFirmIsNoBrokerAndTheMenuItemLeavesLayoutAndSessionControls) {
    sim::scriptConnect(services, sim.baseUrl(), {4, 8, 13});
    components.traderId = 8;
    components.firmId = 13;
    fixture::fillSessions(*dataMod->sessions_CDS);
    ASSERT_EQ(form->name_session_LookCombo->count(), 3);
    form->stage_session_Label->setText(QStringLiteral("stage"));
    form->setSessionTexts(QStringLiteral("12"), QStringLiteral("20.01.2025"));
    form->firm_is_broker = true;

    form->Connect_DB->trigger();

    EXPECT_EQ(errorBoxes(), QStringList());
    EXPECT_EQ(header(Tmain_Form::FIOColumn), QStringLiteral("Сидорова Анна Ивановна"));
    EXPECT_EQ(header(Tmain_Form::FirmColumn), QStringLiteral("ОАО «Древплит»"));
    EXPECT_EQ(header(Tmain_Form::FirmRegNumColumn), QStringLiteral("100654321"));
    EXPECT_FALSE(form->firm_is_broker);
    EXPECT_EQ(form->reg_number_broker, QStringLiteral("100654321"));
    EXPECT_TRUE(form->tbNotice->isEnabled());
    EXPECT_EQ(os::activeKeyboardLayoutName(), QStringLiteral("00000409"));
    EXPECT_EQ(form->LKL, QString());
    EXPECT_EQ(form->name_session_LookCombo->count(), 3);
    EXPECT_EQ(form->stage_session_Label->text(), QStringLiteral("stage"));
    EXPECT_EQ(form->mainState().number_ses_Label, QStringLiteral("12"));

    // A second connect runs the whole sequence again.
    components.order.clear();
    form->Connect_DB->trigger();
    EXPECT_EQ(components.order.size(), 5);
    EXPECT_EQ(providerCalls(QStringLiteral("firm_name_OP")), 2);
}

// Each outcome: whether the client is told to end, the boxes shown, and
// whether the toolbar's extra steps ran; the client never ends connected.
TEST_F(ConnectTest, EachFailureEndsTheClientOrLeavesItOpenAndUnconnected) {
    const QString pathMissing1 = QStringLiteral("Не получен адрес службы (путь 1)");
    auto raise = [](const char* text) {
        return [text](TPathLoader&) -> bool { throw std::runtime_error(text); };
    };
    const struct Row {
        const char* what;
        std::function<void(ConnectTest&)> arrange;
        int terminated;
        QStringList boxes;
        bool extraSteps;
    } rows[] = {
        {"path loader refused",
         [](ConnectTest& t) { t.components.pathLoader = [](TPathLoader&) { return false; }; },
         1,
         {},
         true},
        {"403",
         [&](ConnectTest& t) { t.components.pathLoader = raise("HTTP 403 at 404"); },
         0,
         {QStringLiteral("Доступ запрещен! Установите режим защищенного соединения!"),
          pathMissing1},
         false},
        {"404",
         [&](ConnectTest& t) { t.components.pathLoader = raise("(404) not found 503"); },
         0,
         {QStringLiteral("Сервер не найден"), pathMissing1},
         false},
        {"503",
         [&](ConnectTest& t) { t.components.pathLoader = raise("503 and 407"); },
         0,
         {QStringLiteral("Сервис не доступен"), pathMissing1},
         false},
        {"407",
         [&](ConnectTest& t) { t.components.pathLoader = raise("407"); },
         0,
         {QStringLiteral("Требуется авторизация на proxy-сервере"), pathMissing1},
         false},
        {"other",
         [&](ConnectTest& t) { t.components.pathLoader = raise("Сбой"); },
         0,
         {QStringLiteral("Сбой"), pathMissing1},
         false},
        {"one path",
         [](ConnectTest& t) { sim::scriptConnect(t.services, t.sim.baseUrl(), {1}); },
         0,
         {pathMissing1},
         false},
        {"two paths",
         [](ConnectTest& t) { sim::scriptConnect(t.services, t.sim.baseUrl(), {2}); },
         0,
         {QStringLiteral("Не получен адрес службы (путь 2)")},
         false},
        {"three paths",
         [](ConnectTest& t) { sim::scriptConnect(t.services, t.sim.baseUrl(), {3}); },
         0,
         {QStringLiteral("Не получен адрес службы (путь 3)")},
         false},
        {"empty base address",
         [](ConnectTest& t) {
             t.components.pathLoader = [](TPathLoader& l) {
                 l.Paths = QStringList{QString(), QStringLiteral("u"), QStringLiteral("l"),
                                       QStringLiteral("n")};
                 l.BasePath.clear();
                 return true;
             };
         },
         1,
         {},
         true},
        {"update refused",
         [](ConnectTest& t) {
             t.services.update.answer(
                 QStringLiteral("CheckVersionNew"),
                 {0, {{"strErrMsg", QStringLiteral("Нет программы")}, {"iErrCode", 1}}});
         },
         1,
         {QStringLiteral("Нет программы")},
         true},
        {"update raised",
         [](ConnectTest& t) {
             t.components.update = [](TUpdateComp&) -> int {
                 throw std::runtime_error("Отказ адреса загрузки");
             };
         },
         0,
         {QStringLiteral("Отказ адреса загрузки")},
         false},
        {"login refused", [](ConnectTest& t) { t.components.loginResult = false; }, 1, {}, true},
        {"login raised",
         [](ConnectTest& t) { t.components.loginThrows = true; },
         0,
         {QStringLiteral("Ошибка входа")},
         false},
        {"notices raised",
         [](ConnectTest& t) {
             t.components.notices = [](TMessageBoard&) { throw std::runtime_error("Доска"); };
         },
         0,
         {QStringLiteral("Доска")},
         false},
        {"firm data failed",
         [](ConnectTest& t) {
             t.components.notices = [&t](TMessageBoard&) {
                 t.sim.switches().failure = sim::Failure::Fault;
                 t.sim.switches().faultString = QStringLiteral("Нет фирмы");
             };
         },
         0,
         {QStringLiteral("Нет фирмы")},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        components = TestComponents();
        sim.resetSwitches();
        sim::scriptConnect(services, sim.baseUrl());
        terminated = 0;
        prompts.prompts.clear();
        freshWindow();
        row.arrange(*this);

        pressConnect();

        EXPECT_EQ(terminated, row.terminated);
        EXPECT_EQ(errorBoxes(), row.boxes);
        EXPECT_FALSE(form->tbNotice->isEnabled());
        EXPECT_EQ(header(Tmain_Form::FIOColumn), QString());
        EXPECT_EQ(dataMod->goods_CDS->recordCount(), 1);
        EXPECT_EQ(os::activeKeyboardLayoutName(),
                  row.extraSteps ? QStringLiteral("00000419") : QStringLiteral("00000409"));
    }
}

} // namespace
} // namespace arb::core

namespace arb::core {
namespace {

// What the ini file gives the path loader, and where the proxy comes from.
TEST_F(ConnectTest, TheIniFileSetsThePathLoaderAndAMissingOrOddFileGivesTheDefaults) {
    const QString updateIni = access::GetIniPath(form->programPath());
    ASSERT_FALSE(updateIni.isEmpty());
    QDir().mkpath(QFileInfo(updateIni).absolutePath());
    using access::TPathLoaderURLType;
    const struct Row {
        const char* what;
        QByteArray ini;        // the client's file; "-" none at all
        QByteArray updateFile; // the update component's file; "" none
        QString menu;
        bool allowSetProxy;
        TPathLoaderURLType type;
        QStringList urls; // "" → the component's list left as it was
        QString proxy, user, password;
    } rows[] = {
        {"no ini file",
         "-",
         "[Proxy]\nProxyServer=upd:3128\nProxyUser=u\nProxyPassword=p\n",
         "",
         true,
         TPathLoaderURLType::plDefault,
         {},
         "upd:3128",
         "u",
         "p"},
        {"no ini file, no update file",
         "-",
         "",
         "",
         true,
         TPathLoaderURLType::plDefault,
         {},
         "",
         "",
         ""},
        {"type 7 is the default",
         "[PathLoader]\nPathLoaderURLType=7\nMenuID=M1\n",
         "",
         "M1",
         true,
         TPathLoaderURLType::plDefault,
         {},
         "",
         "",
         ""},
        {"type 1",
         "[pathloader]\npathloaderurltype=1\n",
         "",
         "",
         true,
         TPathLoaderURLType::plLocal,
         {},
         "",
         "",
         ""},
        {"type 2, a quoted item keeps its ;",
         "[PathLoader]\nPathLoaderURLType=2\nPathLoaderURL=\"http://a/x;y\";http://b\n",
         "",
         "",
         true,
         TPathLoaderURLType::plCustom,
         {"http://a/x;y", "http://b"},
         "",
         "",
         ""},
        {"own proxy without a [Proxy] section",
         "[PathLoader]\nAllowSetProxy=0\n",
         "[Proxy]\nProxyServer=upd:3128\n",
         "",
         false,
         TPathLoaderURLType::plDefault,
         {},
         "",
         "",
         ""},
        {"own proxy",
         "[PathLoader]\nAllowSetProxy=0\n[PROXY]\nproxyserver=own:8080\n"
         "ProxyUser=\xcf\xe5\xf2\xf0\nProxyPassword=s3cret\n",
         "[Proxy]\nProxyServer=upd:3128\n",
         "",
         false,
         TPathLoaderURLType::plDefault,
         {},
         "own:8080",
         QStringLiteral("Петр"),
         "s3cret"},
        {"odd values",
         "[PathLoader]\nAllowSetProxy=no\nPathLoaderURLType=two\n\x01garbage=\n",
         "",
         "",
         true,
         TPathLoaderURLType::plDefault,
         {},
         "",
         "",
         ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        freshWindow();
        QFile::remove(form->iniFilePath());
        QFile::remove(updateIni);
        if (r.ini != "-")
            writeIni(r.ini);
        if (!r.updateFile.isEmpty())
            writeIni(r.updateFile, updateIni);
        TPathLoader& loader = dataMod->PathLoader1;
        const QStringList before = loader.PathLoaderURL;
        form->readLoaderSettings();
        EXPECT_EQ(loader.MenuID, r.menu);
        EXPECT_EQ(loader.AllowSetProxy, r.allowSetProxy);
        EXPECT_EQ(loader.PathLoaderURLType, r.type);
        EXPECT_EQ(loader.PathLoaderURL, r.urls.isEmpty() ? before : r.urls);
        EXPECT_EQ(loader.Proxy, r.proxy);
        EXPECT_EQ(loader.ProxyUserName, r.user);
        EXPECT_EQ(loader.ProxyPassword, r.password);
    }
}

// The path loader's proxy values (the trader may change them in its window)
// reach both transports and the other components; the password is never shown.
TEST_F(ConnectTest, TheProxyInForceReachesTransportsAndComponentsAndIsNeverShown) {
    components.pathLoader = [this](TPathLoader& l) {
        l.Proxy = QStringLiteral("127.0.0.1:1");
        l.ProxyUserName = QStringLiteral("Пётр");
        l.ProxyPassword = QStringLiteral("s3cret");
        l.Paths = QStringList(4, sim.baseUrl());
        l.BasePath = sim.baseUrl();
        return true;
    };
    components.update = [](TUpdateComp&) { return 0; };
    components.notices = [](TMessageBoard&) {};
    components.loginResult = false; // ends here: the proxy is no real one
    EXPECT_FALSE(form->checkUpdateAndLogin());
    EXPECT_EQ(terminated, 1);
    for (const soap::TransportSettings* s :
         {&dataMod->serviceSettings(), &dataMod->SoapConnection1.transport().settings()}) {
        EXPECT_EQ(s->proxyHost, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(s->proxyPort, 1);
        EXPECT_EQ(s->proxyUser, QStringLiteral("Пётр"));
        EXPECT_EQ(s->proxyPassword, QStringLiteral("s3cret"));
    }
    EXPECT_EQ(dataMod->UpdateComp1.ProxyServer, QStringLiteral("127.0.0.1:1"));
    EXPECT_EQ(dataMod->UpdateComp1.ProxyPass, QStringLiteral("s3cret"));
    EXPECT_EQ(components.loginSeen.ProxyUserName, QStringLiteral("Пётр"));
    EXPECT_EQ(components.loginSeen.ProxyPassword, QStringLiteral("s3cret"));
    EXPECT_EQ(form->sPasswordProxy, QStringLiteral("s3cret"));

    components.loginResult = true;
    EXPECT_TRUE(form->checkUpdateAndLogin());
    // The notice board gets them as 8-bit texts.
    EXPECT_EQ(dataMod->MessageBoard1.ProxyUserName, QStringLiteral("Пётр"));
    EXPECT_EQ(dataMod->MessageBoard1.ProxyPassword, QStringLiteral("s3cret"));
    EXPECT_EQ(dataMod->MessageBoard1.URL, sim.baseUrl());
    for (const auto& p : prompts.prompts)
        EXPECT_FALSE(p.text.contains(QStringLiteral("s3cret")));
}

} // namespace
} // namespace arb::core
