#pragma once
// The login window and its three ways in: an electronic signature held by
// the local crypto service or the workstation's providers, the signature of
// an ID card, and a login name with a password. Each login runs in its
// worker (workers.h); the window only collects what the chosen way needs.

#include "access/components.h"
#include "access/idcard.h"
#include "access/sign_core.h"
#include "access/worker.h"
#include "access/workers.h"
#include "platform/crypto/cert_info.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QFrame>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace arb::access {

enum class TLoginMode { lmUndefined, lmPassword, lmEDS, lmIDCard };

// Settings of the signature cores the login makes: the local crypto service
// and, for the ID-card worker, the ID-card service. The defaults of a new
// signature core; the tests point them at the fakes.
struct TLoginSignatureSettings {
    QString CryptoServer = QStringLiteral("127.0.0.1");
    int CryptoPort = 49018;
    int CryptoSendTimeOut = 300;   // seconds
    int CryptoReciveTimeOut = 600; // seconds
    QString IdCardReaderURL = kDefaultIdCardReaderUrl;
};
TLoginSignatureSettings& LoginSignatureSettings();

// A signature core with those settings; the ID-card service's address only
// for the ID-card worker's.
std::unique_ptr<TSimpleSignVerify> NewLoginSignatureCore(bool withIdCardReader);

// The running program's "FileVersion" (empty when it has none).
QString GetModuleVersion();

// The temp key as it is signed: its bytes in the 8-bit code page.
QByteArray TempKeyBytes(const QString& tempKey);
// The password as sent: MD5 of its 8-bit bytes, 32 upper-case hex digits.
QString PasswordDigest(const QString& password);
// The server's date-time number (days since 30.12.1899) as a local time.
QDateTime ServerDateTime(double days);

// The combo of certificates: items word-wrapped and centred, each as tall
// as its wrapped text plus 5 pixels.
class TCertificateCombo : public QComboBox {
    Q_OBJECT
public:
    explicit TCertificateCombo(QWidget* parent = nullptr);
};

class TfmClientLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfmClientLogin(QWidget* parent = nullptr);
    ~TfmClientLogin() override;

    // Fields handed in by ShowLoginForm and the results it hands out.
    QString FSoftwareID, FVersion, FLoginURL, FProxy, FProxyUserName, FProxyPassword;
    QString FSessionKey;
    int FTraderID = 0, FFirmID = 0, FRole = 0;

    TLoginMode FLoginMode = TLoginMode::lmUndefined;
    bool FIsInEditMode = false;
    bool FIsLoginInProcess = false;
    TContainerList FCertificatesList; // entries own their containers

    void CorrectInterface();
    void CheckIsEnoughDataToLogin();
    void RefreshCertificatesList();
    void ComboBoxLoginByEDSCertificateIDChange();
    void ButtonLoginClick();
    void ButtonCancelClick();
    void SetLoginInProcess(bool flag);
    void GetPasswordLoginData(TLoginRequest& r);
    void GetEDSLoginData(TLoginRequest& r);
    void GetIDCardLoginData(TLoginRequest& r);
    void LoginSucceeded(const TLoginAnswer& a);
    void LoginFailed(const std::exception& e, int code);
    void SelectMode(TLoginMode mode); // a click on a mode's radio button

    QFrame *PanelLoginByEDS, *PanelLoginByIDCard, *PanelLoginByPassword, *PanelDecision;
    QRadioButton *RadioButtonLoginByEDS, *RadioButtonLoginByIDCard, *RadioButtonLoginByPassword;
    QLabel *LabelLoginByEDSCertificateID, *LabelLoginByEDSCertificatePassword;
    TCertificateCombo* ComboBoxLoginByEDSCertificateID;
    QPushButton* ButtonRefreshCertificateList;
    QLineEdit* EditLoginByEDSCertificatePassword;
    QLabel *LabelLoginByIDCardHeader, *LabelLoginByIDCardUL1, *LabelLoginByIDCardUL2,
        *LabelLoginByIDCardUL2Desc, *ImageCardReader, *ImageCardReaderDisabled;
    QLabel *LabelLoginByPasswordUserName, *LabelLoginByPasswordUserPassword;
    QLineEdit *EditLoginByPasswordUserName, *EditLoginByPasswordUserPassword;
    QPushButton *ButtonCancel, *ButtonLogin;

    void reject() override; // the close box and Esc: as "Отмена"

protected:
    void showEvent(QShowEvent* e) override;

private:
    void firstActivation();
    void setBoxColour(QWidget* w, bool active);
    TRequestOwner owner_;
    bool activated_ = false;
};

// Shows the login window; true with the four results after a login.
bool ShowLoginForm(const QString& caption, const QString& softwareID, const QString& loginURL,
                   const QString& proxy, const QString& proxyUserName, const QString& proxyPassword,
                   QString& sessionKey, int& traderID, int& firmID, int& role);

} // namespace arb::access
