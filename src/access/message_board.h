#pragma once
// The notice board: a wait window while the notice service is asked, then
// the notices in a read-only window.

#include "access/components.h"
#include "access/wait_window.h"
#include "access/workers.h"

class QPlainTextEdit;
class QPushButton;

namespace arb::access {

// Borderless wait window; starts the request when shown and closes with OK
// (notices received) or Cancel (after the failure box). No close button.
class TfmBackground : public TWaitWindow {
    Q_OBJECT
public:
    explicit TfmBackground(QWidget* parent = nullptr);

    QString FCaption, FSoftwareID, FURL, FProxy, FProxyUserName, FProxyPassword;
    QString FResponse;

protected:
    void StartRequest() override;

private:
    void GetNoticesRequestData(TNoticesRequest& in) const;
    void NoticesReceived(const TNoticesAnswer& out);
    void NoticesFailed(const std::exception& e, int code);
};

class TfmMessageBoard : public QDialog {
    Q_OBJECT
public:
    explicit TfmMessageBoard(QWidget* parent = nullptr);
    QPlainTextEdit* memNotices;
    QPushButton* btnClose;
};

// The notices as shown: every "\n" becomes CR LF CR LF (an empty line after
// each line; an incoming CR LF so gets doubled).
QString NoticesText(const QString& response);

// Shows the wait window, then the notices when the trimmed response is not empty.
void FetchNotices(const QString& caption, const QString& softwareID, const QString& url,
                  const QString& proxy, const QString& proxyUser, const QString& proxyPassword);
// Shows TfmMessageBoard modally with the caption and the text.
void ShowNotices(const QString& caption, const QString& text);

} // namespace arb::access
