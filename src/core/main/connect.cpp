// The connect: the client's ini file, the four network components in their
// order, both transports pointed at the loader service, and the header.

#include "access/update_comp.h"
#include "bidform/firms_cargo.h"
#include "bidform/process_context.h"
#include "core/data/data_mod.h"
#include "core/main/deposit_form.h"
#include "core/main/frame_main.h"
#include "core/main/main_form.h"
#include "platform/os/os.h"
#include "platform/text/ini_file.h"
#include "platform/text/text.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/prompter.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <stdexcept>

namespace arb::core {

namespace {

// A text as it comes out of the system 8-bit code page.
QString eightBit(const QString& value) {
    return text::fromCp1251(text::toCp1251(value));
}

// The base address of service `index` (1 update, 2 login, 3 notices); a
// path list without it stops the connect.
QString servicePath(const TPathLoader& loader, int index) {
    if (index >= loader.Paths.size())
        throw std::runtime_error(
            QStringLiteral("Не получен адрес службы (путь %1)").arg(index).toStdString());
    return loader.Paths[index];
}

// The information box of a failed path loader, chosen by the status code the
// exception's text holds.
QString pathLoaderFailureText(const QString& message) {
    if (message.contains(QLatin1String("403")))
        return QStringLiteral("Доступ запрещен! Установите режим защищенного соединения!");
    if (message.contains(QLatin1String("404")))
        return QStringLiteral("Сервер не найден");
    if (message.contains(QLatin1String("503")))
        return QStringLiteral("Сервис не доступен");
    if (message.contains(QLatin1String("407")))
        return QStringLiteral("Требуется авторизация на proxy-сервере");
    return message;
}

const QString kRussianLayout = QStringLiteral("00000419");

} // namespace

// ---------------------------------------------------------------- components

bool TConnectComponents::runPathLoader(TPathLoader& loader) {
    return loader.Execute();
}

int TConnectComponents::prepareUpdate(TUpdateComp&, const QString& programPath) {
    return access::PrepareFiles(programPath);
}

int TConnectComponents::runUpdate(TUpdateComp& update) {
    return update.Execute();
}

bool TConnectComponents::runLogin(TClientLogin& login) {
    return login.Execute();
}

void TConnectComponents::runNotices(TMessageBoard& board) {
    board.Execute();
}

// ---------------------------------------------------------------- the sequence

void Tmain_Form::terminateApplication() {
    if (terminate_)
        terminate_();
}

QString Tmain_Form::iniFilePath() const {
    const QFileInfo program(programPath_);
    return program.absolutePath() + u'/' + program.completeBaseName() + QStringLiteral(".ini");
}

void Tmain_Form::readLoaderSettings() {
    TPathLoader& loader = dataMod_.PathLoader1;
    const text::IniFile ini(iniFilePath());
    const QString pathLoader = QStringLiteral("PathLoader");
    loader.MenuID = eightBit(ini.readString(pathLoader, QStringLiteral("MenuID")));
    loader.AllowSetProxy = ini.readBool(pathLoader, QStringLiteral("AllowSetProxy"), true);
    switch (ini.readInteger(pathLoader, QStringLiteral("PathLoaderURLType"), 0)) {
    case 1:
        loader.PathLoaderURLType = access::TPathLoaderURLType::plLocal;
        break;
    case 2:
        loader.PathLoaderURLType = access::TPathLoaderURLType::plCustom;
        loader.PathLoaderURL = text::splitQuotedList(
            eightBit(ini.readString(pathLoader, QStringLiteral("PathLoaderURL"))));
        break;
    default:
        loader.PathLoaderURLType = access::TPathLoaderURLType::plDefault;
        break;
    }
    // With AllowSetProxy the proxy comes from the update component's file
    // for this program (none when it has no such file).
    text::IniFile proxyIni;
    if (!loader.AllowSetProxy) {
        proxyIni = ini;
    } else if (const QString path = access::GetIniPath(programPath_); !path.isEmpty()) {
        proxyIni = text::IniFile(path);
    }
    const QString proxy = QStringLiteral("Proxy");
    loader.Proxy = eightBit(proxyIni.readString(proxy, QStringLiteral("ProxyServer")));
    loader.ProxyUserName = eightBit(proxyIni.readString(proxy, QStringLiteral("ProxyUser")));
    loader.ProxyPassword = eightBit(proxyIni.readString(proxy, QStringLiteral("ProxyPassword")));
}

bool Tmain_Form::runPathLoader() {
    TPathLoader& loader = dataMod_.PathLoader1;
    bool carryOn = true;
    try {
        readLoaderSettings();
        if (!components_->runPathLoader(loader)) {
            terminateApplication();
            carryOn = false;
        }
    } catch (const std::exception& e) {
        ui::prompter().inform(pathLoaderFailureText(QString::fromUtf8(e.what())));
    }
    sProxy = loader.Proxy;
    sUserProxy = loader.ProxyUserName;
    sPasswordProxy = loader.ProxyPassword;
    return carryOn;
}

bool Tmain_Form::checkUpdateAndLogin() {
    if (!runPathLoader())
        return false;
    TPathLoader& loader = dataMod_.PathLoader1;

    soap::TransportSettings settings = dataMod_.serviceSettings();
    settings.setProxy(sProxy);
    settings.proxyUser = sUserProxy;
    settings.proxyPassword = sPasswordProxy;
    dataMod_.setServiceSettings(settings);
    TUpdateComp& update = dataMod_.UpdateComp1;
    update.ProxyServer = sProxy;
    update.ProxyUser = sUserProxy;
    update.ProxyPass = sPasswordProxy;

    update.ServerPath = servicePath(loader, 1);
    if (loader.BasePath.isEmpty()) {
        terminateApplication();
        return false;
    }
    components_->prepareUpdate(update, programPath_);
    if (components_->runUpdate(update) != 0) {
        terminateApplication();
        return false;
    }

    TClientLogin& login = dataMod_.ClientLogin1;
    login.Proxy = sProxy;
    login.ProxyUserName = sUserProxy;
    login.ProxyPassword = sPasswordProxy;
    login.LoginURL = servicePath(loader, 2);
    if (!components_->runLogin(login)) {
        terminateApplication();
        return false;
    }
    id_trader = login.TraderID;
    id_firm = login.FirmID;

    TMessageBoard& board = dataMod_.MessageBoard1;
    board.Proxy = eightBit(loader.Proxy);
    board.ProxyUserName = eightBit(loader.ProxyUserName);
    board.ProxyPassword = eightBit(loader.ProxyPassword);
    board.URL = eightBit(servicePath(loader, 3));
    return true;
}

bool Tmain_Form::connectToExchange() {
    iBlockSendButton = 0;
    if (!checkUpdateAndLogin())
        return false;

    soap::TransportSettings settings = dataMod_.serviceSettings();
    settings.url = QUrl(dataMod_.PathLoader1.BasePath + QStringLiteral("/soap/Iarbolant_Gate"));
    dataMod_.setServiceSettings(settings);

    components_->runNotices(dataMod_.MessageBoard1);

    showTool(bidform::MainTool::client_show_TB, false);
    firm_is_broker = false;
    show_client_combo = 1;
    setHeaderValue(ClientColumn, QVariant());
    setHeaderValue(ClRegNumColumn, QVariant());
    setHeaderValue(TypeAgreementColumn, QVariant());
    dataMod_.client_power_CDS->close();
    if (commands_ != nullptr)
        commands_->broker_client_show();

    name_session_LookCombo->setEnabled(true);

    soap::ProviderDataSet& firm = *dataMod_.firm_name_CDS;
    firm.close();
    firm.params()[0].value = id_firm;
    firm.params()[1].value = id_trader;
    firm.open();

    fillHeader();
    if (commands_ != nullptr)
        commands_->GetFirmBranchData();

    firm_is_broker = firm.fieldByName(QStringLiteral("id_firm_type")).asInteger() == 2;
    reg_number_broker = firm.fieldByName(QStringLiteral("reg_number")).asString();
    tbNotice->setEnabled(true);
    return true;
}

void Tmain_Form::fillHeader() {
    soap::ProviderDataSet& firm = *dataMod_.firm_name_CDS;
    const struct {
        HeaderColumn column;
        const char* field;
    } cells[] = {
        {FIOColumn, "fio"},
        {TrRegNumColumn, "trader_reg_num"},
        {FirmColumn, "name_sh"},
        {FirmRegNumColumn, "reg_number"},
    };
    for (const auto& cell : cells)
        setHeaderValue(cell.column, firm.fieldByName(QLatin1String(cell.field)).value());
}

void Tmain_Form::resetBrokerState() {
    showTool(bidform::MainTool::firmsCargoTB, false);
    if (bidform::TfirmsCargo* dialog = bidform::processForms().firmsCargo)
        dialog->hide();
    showTool(bidform::MainTool::client_show_TB, false);
    show_client_combo = 0;
    iIsVirtualClient = 0;
    name_session_LookCombo->setCurrentIndex(-1);
}

void Tmain_Form::tool_connect_TBClick() {
    // The extra steps follow whatever the connect's result; an error (a
    // path missing, a failed request) ends the handler before them.
    connectToExchange();

    LKL = os::activeKeyboardLayoutName();
    os::loadKeyboardLayout(kRussianLayout);
    resetBrokerState();
    resetDepositBtn();
    andr_Form->depositBtn->setVisible(false);
    if (TdepositForm* deposit = andr_Form->depositWindow())
        deposit->hide();
    // The session list is the trader's: it is emptied until the next choice.
    name_session_LookCombo->setCurrentIndex(-1);
    dataMod_.sessions_CDS->close();
    setSessionTexts(QString(), QString());
    stage_session_Label->clear();
    cur_date_Label->clear();
}

void Tmain_Form::Connect_DBClick() {
    connectToExchange();
}

} // namespace arb::core
