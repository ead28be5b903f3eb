#pragma once
// The path loader: the connection window (connecting, aborted, error with
// tips and advice, the proxy box), the menu window, and TPathLoader.Execute.

#include "access/components.h"
#include "access/workers.h"

#include <QDialog>
#include <QTextBrowser>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMovie;
class QPushButton;
class QTimer;

namespace arb::access {

// The support address of the tips' "%MAIL%" link (a setting).
inline const QString kSupportMail = QStringLiteral("support@quorb.example");

// A read-only text view that finds links in its plain text itself (http,
// https, mailto) and reports a click with the link's text; the text is
// never read as markup.
class TRichEditURL : public QTextBrowser {
    Q_OBJECT
public:
    explicit TRichEditURL(QWidget* parent = nullptr);
    void Clear();
    void AddLine(const QString& text, bool bold = false);
    std::function<void(QObject* sender, const QString& link)> OnURLClick;

private:
    QString html_;
};

class TfmPathLoaderConnection : public QDialog {
    Q_OBJECT
public:
    explicit TfmPathLoaderConnection(QWidget* parent = nullptr);
    ~TfmPathLoaderConnection() override;

    // What RunConnectionForm sets before showing the window.
    void Setup(const QString& caption, const QStringList& urls, int delaySeconds,
               bool allowSetProxy, const QString& softwareID, const QString& menuID,
               const QString& proxy, const QString& proxyUser, const QString& proxyPassword);
    void SetShowMode(int mode);
    void ShowTips();
    void StartRequest();
    void StopRequest();
    void TipsURLClick(QObject* sender, const QString& link);
    // The mailto link with the error report appended (values percent-encoded).
    QString MailLink(const QString& link) const;
    // The proxy as handed out: the box's text, empty when it equals the system proxy.
    QString ProxyForRequest() const;

    int FShowMode = 0;
    int FErrorCode = 0;
    QString FErrorMessage;
    QString FSystemProxy, FDefaultProxy;
    bool FAllowSetProxy = true;
    QStringList FPathLoaderURL;
    QString FSoftwareID, FMenuID;
    QString FMenuList, FPathList;
    bool InProcess() const;

    QLabel* lblStatus;
    QLabel *imgConnection, *imgAbort, *imgError;
    QWidget *pnlStatus, *pnlTips, *pnlAction, *pnlProxy;
    TRichEditURL* redtTips;
    QPushButton *btnAbort, *btnTryAgain, *btnImportProxy;
    QGroupBox* gbProxy;
    QLabel *lblProxyServer, *lblProxyUser, *lblProxyPassword;
    QLineEdit *edtProxyServer, *edtProxyUser, *edtProxyPassword;
    QTimer* tmrDelay;
    QMenu* pmnuProxy;

    // Opens a link of the tips (tests replace it).
    static std::function<bool(const QUrl&)>& OpenUrl();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void GetRequestData(TPathLoaderRequest& in) const;
    void RequestSucceeded(const TPathLoaderAnswer& out);
    void RequestFailed(const std::exception& e, int code);
    void Relayout();

    TRequestOwner* owner_;
    QMovie* movie_ = nullptr;
    int alwaysVisibleHeight_ = 0, tipsHeight_ = 0, proxyHeight_ = 0;
};

class TfmPathLoaderMenu : public QDialog {
    Q_OBJECT
public:
    explicit TfmPathLoaderMenu(const QString& caption, const QStringList& lines,
                               QWidget* parent = nullptr);
    int FChoice = 0;
    QGroupBox* gbChoice;
    QPushButton *btnDummy1, *btnDummy2;
    QList<QPushButton*> buttons;
};

// The connection window as a modal run; true on success with the menu and
// paths texts and the proxy values of the box.
bool RunConnectionForm(const QString& caption, const QStringList& urls, int delaySeconds,
                       bool allowSetProxy, const QString& softwareID, const QString& menuID,
                       QString& proxy, QString& proxyUser, QString& proxyPassword, QString& menu,
                       QString& paths, QString& errorMessage);
// The chosen line's index, or -1.
int ChooseConnection(const QString& caption, const QStringList& lines);

// Lines of a text as the class library's string lists split it at "\n"
// (a final line break makes no empty last line).
QStringList SplitLines(const QString& text);

} // namespace arb::access
