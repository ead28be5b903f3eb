/*
 * Runs a connection from start to finish: a modal window sends the request, a second window picks
 * a menu line when there are several, and the tab-separated addresses with the same line index are
 * the result. TPathLoader::Execute drives this through RunConnectionForm and ChooseConnection. In
 * the connection window a timer or a button leads to StartRequest, whose callbacks either accept
 * the dialog or store the error and switch the view. SetShowMode moves between the views 0
 * (connecting), 1 (aborted) and 2 (error), and view 2 shows the stored error, so the error fields
 * must be filled first.
 */
#include "access/path_loader.h"

#include "platform/os/browser.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QMovie>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

namespace arb::access {

namespace {
constexpr int kWidth = 420;
// Heights of the stacked panels. Status and action stay in all views, 64 + 49 = 113; the error
// view with the proxy box adds 228 and 127 and comes to 468.
constexpr int kStatusHeight = 64, kTipsHeight = 228, kActionHeight = 49, kProxyHeight = 127;

const QString kProxyHint =
    QStringLiteral("Прокси – промежуточный компьютер, который является посредником между\n"
                   "Вашим компьютером и Интернетом. Через него проходят все Ваши обращения\n"
                   "в Интернет. Прокси их обрабатывает, и результаты передает Вам.");

// Keeps a window's top inside the work area.
int clampTop(int top, int height) {
    const QRect area = os::GetWorkArea();
    // With no known work area the position stays as it was.
    if (area.isEmpty())
        return top;
    // QRect::bottom() is the last row inside the area, hence the + 1. With rows 0 to 1039, a
    // window 468 high at 700 would end at 1168, so its top becomes 1040 - 468 = 572.
    if (top + height > area.bottom() + 1)
        top = area.bottom() + 1 - height;
    // Tested second so that the top edge wins: a window taller than the area runs over at the
    // bottom and keeps its caption in reach.
    if (top < area.top())
        top = area.top();
    return top;
}

// Encodes a value for use inside a URL: "a b&c" becomes "a%20b%26c", and other letters become the
// escapes of their UTF-8 bytes. The result is pure ASCII, so fromLatin1 loses nothing.
QString percent(const QString& s) {
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}
} // namespace

// Empty text gives no lines at all, where a plain split would give one empty line; Execute relies
// on this to tell an empty menu. "a\nb\n" gives two lines, and a lone "\n" gives one empty line.
QStringList SplitLines(const QString& text) {
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(u'\n');
    if (text.endsWith(u'\n'))
        lines.removeLast();
    return lines;
}

// ---- TRichEditURL

TRichEditURL::TRichEditURL(QWidget* parent) : QTextBrowser(parent) {
    setReadOnly(true);
    // Keeps the browser from navigating on a click, which would replace the tips with the link's
    // target; anchorClicked is still emitted and is the way a click gets out.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        // Qt does not support exceptions that leave a slot, so none may pass this point.
        try {
            // Calling an empty std::function would throw, so a view without a handler just ignores
            // clicks.
            if (OnURLClick)
                OnURLClick(this, url.toString());
        } catch (...) { // errors in the handler are swallowed
        }
    });
}

// The collected source has to go too, because AddLine redraws the view from html_ and would bring
// the old lines back.
void TRichEditURL::Clear() {
    html_.clear();
    setHtml(QString());
}

// Builds one paragraph by walking through the link matches: the text before each match is escaped,
// the match becomes an anchor, and pos moves behind it. The result is appended to html_ and the
// whole view is set again.
void TRichEditURL::AddLine(const QString& text, bool bold) {
    // Our own link detection over the plain text; everything else escaped.
    static const QRegularExpression link(QStringLiteral(R"((https?://|mailto:)[^\s<>"]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString line;
    qsizetype pos = 0;
    for (auto it = link.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // Matching runs on the raw text and each piece is escaped afterwards. The other way round,
        // the escape of a quote or angle bracket would no longer end a link.
        line += text.mid(pos, m.capturedStart() - pos).toHtmlEscaped();
        const QString target = m.captured();
        line += QStringLiteral("<a href=\"") + target.toHtmlEscaped() + QStringLiteral("\">") +
                target.toHtmlEscaped() + QStringLiteral("</a>");
        pos = m.capturedEnd();
    }
    // The rest behind the last link, or the whole text when there was no match.
    line += text.mid(pos).toHtmlEscaped();
    if (bold)
        line = QStringLiteral("<b>") + line + QStringLiteral("</b>");
    // An empty paragraph gets a non-breaking space so that it keeps the height of a line; ShowTips
    // uses this for its blank separator.
    html_ += QStringLiteral("<p style=\"margin:0\">") +
             (line.isEmpty() ? QStringLiteral("&nbsp;") : line) + QStringLiteral("</p>");
    setHtml(html_);
}

// ---- connection window

std::function<bool(const QUrl&)>& TfmPathLoaderConnection::OpenUrl() {
    // One handler for the whole process, handed out by reference: a replacement applies to all
    // windows until it is set back.
    static std::function<bool(const QUrl&)> open = [](const QUrl& u) {
        return QDesktopServices::openUrl(u);
    };
    return open;
}

TfmPathLoaderConnection::TfmPathLoaderConnection(QWidget* parent)
    : QDialog(parent), owner_(new TRequestOwner(this)) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    pnlStatus = new QWidget(this);
    pnlStatus->setGeometry(0, 0, kWidth, kStatusHeight);
    imgConnection = new QLabel(pnlStatus);
    imgAbort = new QLabel(pnlStatus);
    imgError = new QLabel(pnlStatus);
    // All three pictures share one place; SetShowMode shows the one that belongs to the view.
    for (QLabel* img : {imgConnection, imgAbort, imgError})
        img->setGeometry(16, 16, 32, 32);
    movie_ = new QMovie(QStringLiteral(":/access/connecting.gif"), QByteArray(), this);
    movie_->setSpeed(500); // pictures of this program animate at 500 %
    imgConnection->setMovie(movie_);
    movie_->start();
    imgAbort->setPixmap(QPixmap(QStringLiteral(":/access/abort.png")));
    imgError->setPixmap(QPixmap(QStringLiteral(":/access/error.png")));
    lblStatus = new QLabel(pnlStatus);
    lblStatus->setWordWrap(true);
    lblStatus->setGeometry(64, 8, kWidth - 64 - 12, kStatusHeight - 16);

    pnlTips = new QWidget(this);
    pnlTips->resize(kWidth, kTipsHeight);
    redtTips = new TRichEditURL(pnlTips);
    redtTips->setGeometry(3, 0, kWidth - 6, kTipsHeight);
    redtTips->OnURLClick = [this](QObject* sender, const QString& link) {
        TipsURLClick(sender, link);
    };

    pnlAction = new QWidget(this);
    pnlAction->resize(kWidth, kActionHeight);
    btnAbort = new QPushButton(QStringLiteral("Прервать"), pnlAction);
    btnTryAgain = new QPushButton(QStringLiteral("Попробовать снова"), pnlAction);
    // Both buttons lie on the same spot, since a view shows either the one or the other.
    for (QPushButton* b : {btnAbort, btnTryAgain})
        b->setGeometry((kWidth - 150) / 2, 12, 150, 25);

    pnlProxy = new QWidget(this);
    pnlProxy->resize(kWidth, kProxyHeight);
    gbProxy = new QGroupBox(QStringLiteral("Настройка прокси для доступа в Интернет"), pnlProxy);
    gbProxy->setGeometry(8, 0, kWidth - 16, kProxyHeight - 8);
    gbProxy->installEventFilter(this);
    // Without tracking, mouse moves arrive only while a button is held, and eventFilter could not
    // show or hide the hint on hovering.
    gbProxy->setMouseTracking(true);
    lblProxyServer = new QLabel(QStringLiteral("Сервер:порт"), gbProxy);
    lblProxyUser = new QLabel(QStringLiteral("Пользователь"), gbProxy);
    lblProxyPassword = new QLabel(QStringLiteral("Пароль"), gbProxy);
    edtProxyServer = new QLineEdit(gbProxy);
    edtProxyServer->setToolTip(
        QStringLiteral("Если не заполнено, берется системный прокси (из Internet Explorer)"));
    edtProxyUser = new QLineEdit(gbProxy);
    edtProxyPassword = new QLineEdit(gbProxy);
    edtProxyPassword->setEchoMode(QLineEdit::Password);
    btnImportProxy = new QPushButton(QStringLiteral("..."), gbProxy);
    btnImportProxy->setToolTip(QStringLiteral("Импорт настроек прокси из браузера"));
    lblProxyServer->setGeometry(12, 28, 110, 21);
    edtProxyServer->setGeometry(128, 28, 222, 21);
    btnImportProxy->setGeometry(356, 28, 32, 21);
    lblProxyUser->setGeometry(12, 56, 110, 21);
    edtProxyUser->setGeometry(128, 56, 222, 21);
    lblProxyPassword->setGeometry(12, 84, 110, 21);
    edtProxyPassword->setGeometry(128, 84, 222, 21);

    tmrDelay = new QTimer(this);
    // Single shot, so Setup's delay leads to one request; later ones come from the retry button.
    tmrDelay->setSingleShot(true);
    connect(tmrDelay, &QTimer::timeout, this, &TfmPathLoaderConnection::StartRequest);

    // Both proxies are read once here. The import menu, Setup and ProxyForRequest work with these
    // values, so a change in the system settings is not seen until a new window is made.
    FSystemProxy = os::GetSystemProxy();
    FDefaultProxy = os::GetDefaultBrowserProxy();
    const int defaultKind = os::GetDefaultBrowserKind();
    pmnuProxy = new QMenu(this);
    const std::pair<int, const char*> items[] = {{1, "Mozilla Firefox"},
                                                 {2, "Opera"},
                                                 {3, "Google Chrome"},
                                                 {4, "Apple Safari"},
                                                 {0, "Internet Explorer"}};
    for (const auto& [tag, name] : items) {
        QAction* a = pmnuProxy->addAction(QString::fromUtf8(name));
        a->setData(tag);
        // At most two entries are visible: the system proxy and, if the default browser is one of
        // the tags 1 to 4, that browser's proxy.
        a->setVisible(tag == 0 || tag == defaultKind);
        // The item stands for the system proxy (tag 0) or the default browser's.
        const QString proxy = tag == 0 ? FSystemProxy : FDefaultProxy;
        a->setText(proxy.isEmpty() ? QStringLiteral("без прокси") : proxy);
        // The init capture makes a plain variable of the structured binding, which a lambda could
        // not capture directly before C++20.
        connect(a, &QAction::triggered, this, [this, tag = tag] {
            edtProxyServer->setText(tag == 0 ? FSystemProxy : FDefaultProxy);
        });
    }
    connect(btnImportProxy, &QPushButton::clicked, this,
            [this] { pmnuProxy->popup(QCursor::pos()); });
    connect(btnAbort, &QPushButton::clicked, this, [this] {
        // Covers an abort during the initial delay: no request is running yet, and the pending
        // timer would otherwise start one behind the "aborted" view.
        tmrDelay->stop();
        if (InProcess())
            StopRequest();
        SetShowMode(1);
    });
    connect(btnTryAgain, &QPushButton::clicked, this, [this] {
        // The retry starts without the delay of Setup. GetRequestData takes the text of the boxes,
        // so a proxy edited in the aborted or error view counts for the new attempt.
        SetShowMode(0);
        StartRequest();
    });

    alwaysVisibleHeight_ = kStatusHeight + kActionHeight;
    tipsHeight_ = kTipsHeight;
    proxyHeight_ = kProxyHeight;
    // Starts at the height of view 0 and is centred with it; SetShowMode later grows and shrinks
    // the window around this centre.
    setFixedSize(kWidth, alwaysVisibleHeight_);
    if (QScreen* s = screen())
        move(s->geometry().center() - rect().center());
}

TfmPathLoaderConnection::~TfmPathLoaderConnection() = default;

bool TfmPathLoaderConnection::InProcess() const {
    return owner_->InProcess();
}

// Must run before exec(). It fills the fields that the request and the mail report read, then arms
// the timer; the timeout is handled only in an event loop, so the request starts once exec() is
// running.
void TfmPathLoaderConnection::Setup(const QString& caption, const QStringList& urls,
                                    int delaySeconds, bool allowSetProxy, const QString& softwareID,
                                    const QString& menuID, const QString& proxy,
                                    const QString& proxyUser, const QString& proxyPassword) {
    setWindowTitle(caption);
    FAllowSetProxy = allowSetProxy;
    FSoftwareID = softwareID;
    FMenuID = menuID;
    FPathLoaderURL = urls;
    // An empty proxy means the system one, which is shown in the box; ProxyForRequest turns it
    // back into an empty string.
    edtProxyServer->setText(proxy.isEmpty() ? FSystemProxy : proxy);
    edtProxyUser->setText(proxyUser);
    edtProxyPassword->setText(proxyPassword);
    SetShowMode(0);
    // The delay counts only when the user may set a proxy: 3 seconds give 3000 ms, while 0, a
    // negative value or a fixed proxy gives 100 ms.
    tmrDelay->start(allowSetProxy && delaySeconds > 0 ? delaySeconds * 1000 : 100);
}

// Stacks the panels from top to bottom and leaves no gap for hidden ones. isVisibleTo is needed
// because Setup gets here before the window is shown, when isVisible would still be false for all
// panels.
void TfmPathLoaderConnection::Relayout() {
    int y = 0;
    pnlStatus->move(0, y);
    y += kStatusHeight;
    if (pnlTips->isVisibleTo(this)) {
        pnlTips->move(0, y);
        y += kTipsHeight;
    }
    pnlAction->move(0, y);
    y += kActionHeight;
    if (pnlProxy->isVisibleTo(this))
        pnlProxy->move(0, y);
}

// Switches pictures, buttons, texts, panels and height to the given view. Reads FErrorCode,
// FErrorMessage and FAllowSetProxy, so these must be current before the call.
void TfmPathLoaderConnection::SetShowMode(int mode) {
    FShowMode = mode;
    imgConnection->setVisible(mode == 0);
    imgAbort->setVisible(mode == 1);
    imgError->setVisible(mode == 2);
    btnAbort->setVisible(mode == 0);
    btnTryAgain->setVisible(mode == 1 || mode == 2);
    // After error -1 the proxy box is still shown but greyed out: that code stands for a failure
    // in handling the request, which other proxy values are not offered for.
    const bool proxyOn = mode != 0 && FAllowSetProxy && FErrorCode != -1;
    for (QWidget* w :
         std::initializer_list<QWidget*>{lblProxyServer, edtProxyServer, lblProxyUser, edtProxyUser,
                                         lblProxyPassword, edtProxyPassword, btnImportProxy})
        w->setEnabled(proxyOn);
    if (mode == 0) {
        lblStatus->setText(QStringLiteral("Идет соединение с Quorb"));
    } else if (mode == 1) {
        lblStatus->setText(QStringLiteral("Соединение прервано пользователем"));
    } else {
        ShowTips();
        lblStatus->setText(FErrorCode == -1
                               ? QStringLiteral("Ошибка обработки запроса на подключение")
                               : QStringLiteral("Ошибка соединения"));
    }
    const bool proxyShown = mode != 0 && FAllowSetProxy;
    // 113 while connecting; with the proxy box allowed, 113 + 127 = 240 after an abort and 113 +
    // 228 + 127 = 468 after an error.
    const int newHeight =
        alwaysVisibleHeight_ + (mode == 2 ? tipsHeight_ : 0) + (proxyShown ? proxyHeight_ : 0);
    // Visibility has to be set before Relayout, which places panels by it.
    pnlTips->setVisible(mode == 2);
    pnlProxy->setVisible(proxyShown);
    Relayout();
    // Keep the vertical centre, inside the work area.
    const int oldHeight = height();
    // Growing from 113 to 468 moves the top up by 355 / 2 = 177. Shrinking back moves it down by
    // 177 as well, since integer division cuts toward zero in both directions.
    int top = y() - (newHeight - oldHeight) / 2;
    setFixedSize(kWidth, newHeight);
    top = clampTop(top, frameGeometry().height() - oldHeight + newHeight);
    move(x(), top);
}

// Writes the error and the advice chosen by FErrorCode. When the user may not set a proxy, the
// code is not looked at and the only advice is to contact support.
void TfmPathLoaderConnection::ShowTips() {
    redtTips->Clear();
    redtTips->AddLine(QStringLiteral("Ошибка:"), true);
    redtTips->AddLine(FErrorMessage);
    redtTips->AddLine(QString());
    redtTips->AddLine(QStringLiteral("Рекомендации по устранению:"), true);
    QStringList advice;
    if (!FAllowSetProxy) {
        advice << QStringLiteral("* Свяжитесь со службой технической поддержки.");
    } else {
        switch (FErrorCode) {
        case 400:
        case 403:
        case 404:
        case 500:
        case -1:
            advice << QStringLiteral("* Свяжитесь со службой технической поддержки. (%MAIL%)");
            break;
        case 407:
            advice << QStringLiteral("* Проверьте настройки прокси-сервера");
            break;
        case 503:
            advice << QStringLiteral("* Повторите попытку через несколько минут");
            break;
        // All other codes are treated as a network problem, with advice on connection, proxy,
        // address and firewall.
        default:
            advice
                << QStringLiteral("* Проверьте Ваше соединение с Интернет")
                << QStringLiteral(
                       "* Если соединение с Интернет осуществляется через прокси-сервер, проверьте "
                       "настройки прокси-сервера (обратитесь к Вашему техническому специалисту)")
                << QStringLiteral("* Проверьте из браузера доступность адреса %URL%")
                << QStringLiteral("* Если у Вас включен файрвол(брандмауэр) или установлен "
                                  "антивирус, проверьте, "
                                  "не блокируют ли они соединение данного приложения с адресом "
                                  "%URL% (обратитесь "
                                  "к Вашему техническому специалисту)");
        }
    }
    // Taken by value because the placeholders are replaced in the copy. Only the first address is
    // named; value(0) gives an empty string if the list is empty.
    for (QString line : advice) {
        line.replace(QStringLiteral("%URL%"), FPathLoaderURL.value(0));
        line.replace(QStringLiteral("%MAIL%"), QStringLiteral("mailto:") + kSupportMail);
        redtTips->AddLine(line);
    }
}

// Wipes the results of the attempt before. Resetting the code also matters for an abort: a -1 left
// over from the last failure would keep the proxy boxes disabled in view 1.
void TfmPathLoaderConnection::StartRequest() {
    FMenuList.clear();
    FPathList.clear();
    FErrorCode = 0;
    FErrorMessage.clear();
    TPathLoaderThread::Start(
        *owner_, [this](TPathLoaderRequest& in) { GetRequestData(in); },
        [this](const TPathLoaderAnswer& out) { RequestSucceeded(out); },
        [this](const std::exception& e, int code) { RequestFailed(e, code); });
}

void TfmPathLoaderConnection::StopRequest() {
    owner_->Abandon();
}

// With the system proxy "p:8080" an untouched box hands out an empty string, and so does a cleared
// box; "q:3128" is handed out as typed. Callers that store the value thus keep following the
// system setting.
QString TfmPathLoaderConnection::ProxyForRequest() const {
    const QString p = edtProxyServer->text();
    return p == FSystemProxy ? QString() : p;
}

void TfmPathLoaderConnection::GetRequestData(TPathLoaderRequest& in) const {
    in.URLs = FPathLoaderURL;
    in.Proxy = ProxyForRequest();
    in.ProxyUserName = edtProxyUser->text();
    in.ProxyPassword = edtProxyPassword->text();
    in.SoftwareID = FSoftwareID;
    in.MenuID = FMenuID;
}

// The results are stored before accept() ends exec(), since RunConnectionForm reads them right
// after.
void TfmPathLoaderConnection::RequestSucceeded(const TPathLoaderAnswer& out) {
    FMenuList = out.Menu;
    FPathList = out.Paths;
    accept();
}

// Message and code are set before the switch to view 2, because SetShowMode builds the tips from
// them at once.
void TfmPathLoaderConnection::RequestFailed(const std::exception& e, int code) {
    FErrorMessage = ExceptionText(e);
    FErrorCode = code;
    FErrorMessage = ErrorDisplayText(code, FErrorMessage);
    SetShowMode(2);
}

// The fixed parts are written already encoded and only the values go through percent(), so that an
// "&" or a line break in an error message cannot end the body early.
QString TfmPathLoaderConnection::MailLink(const QString& link) const {
    const QString nl = QStringLiteral("%0D%0A");
    QString body =
        QStringLiteral("Error%20message:%20") + percent(FErrorMessage) + nl +
        QStringLiteral("Time%20=%20") +
        percent(QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat)) +
        nl + QStringLiteral("Application%20=%20") + percent(os::GetModuleFileNameClean(true)) + nl +
        QStringLiteral("Title%20=%20") + percent(windowTitle()) + nl + QStringLiteral("ID%20=%20") +
        percent(FSoftwareID) +
        (FMenuID.isEmpty() ? QString() : QStringLiteral("%20:%20") + percent(FMenuID)) + nl;
    // One line per address, counted from 0. arg() fills only the lowest-numbered marker, so %1
    // takes the index and the %20 escapes stay as they are.
    for (int i = 0; i < FPathLoaderURL.size(); ++i)
        body += QStringLiteral("URL[%1]%20=%20").arg(i) + percent(FPathLoaderURL[i]) + nl;
    return link + QStringLiteral("?subject=PathLoader%20Error&Body=") + body;
}

// Schemes are compared in lower case, but the link is opened as written. A link with another
// scheme, such as file:, is ignored.
void TfmPathLoaderConnection::TipsURLClick(QObject*, const QString& link) {
    const QString lower = link.toLower();
    if (lower.startsWith(QLatin1String("mailto:"))) {
        // Only the support address is opened as mail.
        if (link.mid(7).compare(kSupportMail, Qt::CaseInsensitive) == 0)
            OpenUrl()(QUrl(MailLink(link), QUrl::StrictMode));
        return;
    }
    // Only web links are opened; the tips may hold a server's text.
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
        OpenUrl()(QUrl(link));
}

bool TfmPathLoaderConnection::eventFilter(QObject* o, QEvent* e) {
    // The group's hint shows only over the word "прокси" of its caption.
    if (o == gbProxy && (e->type() == QEvent::ToolTip || e->type() == QEvent::MouseMove)) {
        const QPoint p = e->type() == QEvent::ToolTip
                             ? static_cast<QHelpEvent*>(e)->pos()
                             : static_cast<QMouseEvent*>(e)->position().toPoint();
        // Fixed pixel bounds, both ends included, in the coordinates of the group box; they must
        // be moved along if the caption or its font changes.
        if (p.x() >= 64 && p.x() <= 100 && p.y() >= 4 && p.y() <= 12)
            QToolTip::showText(gbProxy->mapToGlobal(p), kProxyHint, gbProxy, {}, 999999);
        else
            QToolTip::hideText();
        // The tooltip event is consumed even outside the word, while mouse moves go on to the
        // group box.
        return e->type() == QEvent::ToolTip;
    }
    return QDialog::eventFilter(o, e);
}

// ---- menu window

TfmPathLoaderMenu::TfmPathLoaderMenu(const QString& caption, const QStringList& lines,
                                     QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(caption);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Height for two buttons; the sum further down adds or removes one pitch for each line more or
    // less.
    constexpr int baseHeight = 120;
    gbChoice = new QGroupBox(QStringLiteral("Выберите подключение:"), this);
    btnDummy1 = new QPushButton(QStringLiteral("Место для кнопки 1"), gbChoice);
    btnDummy1->setGeometry(16, 24, 265, 25);
    btnDummy2 = new QPushButton(QStringLiteral("Место для кнопки 2"), gbChoice);
    btnDummy2->setGeometry(16, 64, 265, 25);
    btnDummy1->hide();
    btnDummy2->hide();
    // The two hidden buttons serve as a template: the first gives position and size, their
    // distance of 64 - 24 = 40 gives the step from row to row.
    const int pitch = btnDummy2->y() - btnDummy1->y();
    for (int i = 0; i < lines.size(); ++i) {
        auto* b = new QPushButton(lines[i], gbChoice);
        b->setGeometry(btnDummy1->x(), btnDummy1->y() + i * pitch, btnDummy1->width(),
                       btnDummy1->height());
        b->setProperty("tag", i);
        // The index is captured by value, so each button keeps its own; it is the line number that
        // Execute uses for both menu and paths.
        connect(b, &QPushButton::clicked, this, [this, i] {
            FChoice = i;
            accept();
        });
        buttons.append(b);
    }
    // Two lines give 120, five give 120 + 40 * 3 = 240.
    const int height = baseHeight + pitch * (int(lines.size()) - 2);
    setFixedSize(16 + 265 + 16 + 16, height);
    gbChoice->setGeometry(8, 8, width() - 16, height - 16);
    const QRect area = os::GetWorkArea();
    if (!area.isEmpty())
        move(area.center() - rect().center());
}

// ---- runs

bool RunConnectionForm(const QString& caption, const QStringList& urls, int delaySeconds,
                       bool allowSetProxy, const QString& softwareID, const QString& menuID,
                       QString& proxy, QString& proxyUser, QString& proxyPassword, QString& menu,
                       QString& paths, QString& errorMessage) {
    TfmPathLoaderConnection w;
    w.Setup(caption, urls, delaySeconds, allowSetProxy, softwareID, menuID, proxy, proxyUser,
            proxyPassword);
    // The proxy references are written only on success, so a cancelled run leaves the caller's
    // settings as they were.
    if (w.exec() == QDialog::Accepted) {
        menu = w.FMenuList;
        paths = w.FPathList;
        proxy = w.ProxyForRequest();
        proxyUser = w.edtProxyUser->text();
        proxyPassword = w.edtProxyPassword->text();
        return true;
    }
    // Closing the window while connecting or after an abort leaves errorMessage alone. As Execute
    // empties it first, a message means that the last attempt failed.
    if (w.FShowMode == 2)
        errorMessage = w.FErrorMessage;
    return false;
}

int ChooseConnection(const QString& caption, const QStringList& lines) {
    TfmPathLoaderMenu m(caption, lines);
    return m.exec() == QDialog::Accepted ? m.FChoice : -1;
}

// Returns false on cancel, failure or an empty menu, with the results cleared at the start. Proxy,
// ProxyUserName and ProxyPassword are both input and output of the connection window.
bool TPathLoader::Execute() {
    Paths.clear();
    MenuCaption.clear();
    BasePath.clear();
    ErrorMessage.clear();
    QString menu, paths;
    if (!RunConnectionForm(Caption, AddressList(), ConnectionDelay, AllowSetProxy, SoftwareID,
                           MenuID, Proxy, ProxyUserName, ProxyPassword, menu, paths, ErrorMessage))
        return false;
    const QStringList menuLines = SplitLines(menu);
    // A single line needs no question and is taken as choice 0.
    const int choice = menuLines.size() >= 2 ? ChooseConnection(Caption, menuLines) : 0;
    // Catches the cancelled menu (-1) and also the empty one, where choice 0 is not below a size
    // of 0.
    if (choice < 0 || choice >= menuLines.size())
        return false;
    MenuCaption = menuLines[choice];
    const QStringList pathLines = SplitLines(paths);
    // The reply must hold a path line for each menu line that can be chosen; a shorter list raises
    // an error instead of returning false.
    if (choice >= pathLines.size())
        throw EWorkerError(QStringLiteral("Список адресов не содержит строки %1").arg(choice));
    // "a\tb" gives the paths a and b with a as BasePath. split() returns at least one element, so
    // an empty line gives one empty path.
    Paths = pathLines[choice].split(u'\t');
    BasePath = Paths.value(0);
    return true;
}

} // namespace arb::access
