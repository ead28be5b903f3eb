/*
 * Fetches notices from a server and shows them in a read-only window. Execute checks the settings
 * and passes them to FetchNotices, which runs a modal wait window around the request. The
 * request's callbacks end that window: accept leaves the text in FResponse, reject means the
 * failure was already reported. Only an accepted, non-blank response goes on through NoticesText
 * to ShowNotices.
 */
#include "access/message_board.h"

#include "platform/text/text.h"
#include "platform/ui/prompter.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace arb::access {

namespace {
// Characters that code page 1251 lacks do not survive this round trip unchanged.
QString ansi(const QString& s) {
    return text::fromCp1251(text::toCp1251(s));
}
} // namespace

TfmBackground::TfmBackground(QWidget* parent)
    : TWaitWindow(QStringLiteral("Ожидайте, идет получение данных..."), parent) {}

// The callbacks capture this window, so they rely on it still existing when they run; the request
// is tied to it through Owner().
void TfmBackground::StartRequest() {
    TMessageBoardThread::Start(
        Owner(), [this](TNoticesRequest& in) { GetNoticesRequestData(in); },
        [this](const TNoticesAnswer& out) { NoticesReceived(out); },
        [this](const std::exception& x, int code) { NoticesFailed(x, code); });
}

void TfmBackground::GetNoticesRequestData(TNoticesRequest& in) const {
    in.SoftwareID = FSoftwareID;
    in.URL = FURL;
    in.Proxy = FProxy;
    in.ProxyUserName = FProxyUserName;
    in.ProxyPassword = FProxyPassword;
}

void TfmBackground::NoticesReceived(const TNoticesAnswer& out) {
    InProcess = false;
    FResponse = out.Response;
    accept();
}

void TfmBackground::NoticesFailed(const std::exception& e, int code) {
    InProcess = false;
    // The user is told here, because FetchNotices returns silently once the window is rejected.
    ui::prompter().message(ui::MessageKind::Information, ErrorDisplayText(code, ExceptionText(e)),
                           windowTitle());
    reject();
}

TfmMessageBoard::TfmMessageBoard(QWidget* parent) : QDialog(parent) {
    setFixedSize(480, 360);
    auto* layout = new QVBoxLayout(this);
    memNotices = new QPlainTextEdit(this);
    memNotices->setReadOnly(true);
    memNotices->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memNotices->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(memNotices);
    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(btnClose);
    layout->addLayout(row);
    CentreOnScreen(this);
}

// Puts a blank line between notices: "a\nb" becomes "a\r\n\r\nb", which ShowNotices displays as a,
// an empty line, b.
QString NoticesText(const QString& response) {
    QString t = response;
    t.replace(u'\n', QStringLiteral("\r\n\r\n"));
    return t;
}

void ShowNotices(const QString& caption, const QString& text) {
    TfmMessageBoard w;
    w.setWindowTitle(caption);
    // The memo's lines end at CR LF, a lone CR or a lone LF.
    QString shown = text;
    // Pairs must go first; replacing lone CRs before them would turn each CR LF into two line
    // breaks.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    w.memNotices->setPlainText(shown);
    w.exec();
}

void FetchNotices(const QString& caption, const QString& softwareID, const QString& url,
                  const QString& proxy, const QString& proxyUser, const QString& proxyPassword) {
    QString response;
    {
        // The inner scope destroys the wait window before the notices open, so the response is
        // copied out first.
        TfmBackground wait;
        wait.FCaption = caption;
        wait.FSoftwareID = softwareID;
        wait.FURL = url;
        wait.FProxy = proxy;
        wait.FProxyUserName = proxyUser;
        wait.FProxyPassword = proxyPassword;
        if (wait.exec() != QDialog::Accepted)
            return;
        response = wait.FResponse;
    }
    if (response.trimmed().isEmpty())
        return;
    ShowNotices(caption, NoticesText(response));
}

bool TMessageBoard::Execute() {
    TMessageBoard& board = *this;
    // Cleared first so that an earlier run's message cannot linger. Only missing settings are
    // reported here; a failed request is not.
    board.ErrorMessage.clear();
    if (board.URL.isEmpty()) {
        board.ErrorMessage = QStringLiteral("Не задан путь подключения");
        return false;
    }
    if (board.SoftwareID.isEmpty()) {
        board.ErrorMessage = QStringLiteral("Не задан идентификатор приложения");
        return false;
    }
    // The component's texts pass through the 8-bit code page.
    FetchNotices(ansi(board.Caption), ansi(board.SoftwareID), ansi(board.URL), ansi(board.Proxy),
                 ansi(board.ProxyUserName), ansi(board.ProxyPassword));
    return false;
}

} // namespace arb::access
