/*
 * Shows the login window and returns the session it obtains. ShowLoginForm checks its arguments,
 * fills the window's public fields and runs it; the user picks one of three modes, and
 * ButtonLoginClick starts the matching worker with a function that fills the request and two
 * callbacks. LoginSucceeded stores the answer and ends the dialog, while LoginFailed unlocks the
 * panels for another try. FLoginMode, FCertificatesList and FIsLoginInProcess are the shared state
 * from which CheckIsEnoughDataToLogin derives the login button. Combo items must be resolved
 * through selectedEntry, since some of them are only messages.
 */
#include "access/login.h"

#include "platform/os/programs.h"
#include "platform/text/md5.h"
#include "platform/text/text.h"
#include "platform/ui/prompter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimeZone>

namespace arb::access {

TLoginSignatureSettings& LoginSignatureSettings() {
    // Built on the first call and the same object from then on, so a change made through the
    // returned reference is seen by every later call.
    static TLoginSignatureSettings s;
    return s;
}

std::unique_ptr<TSimpleSignVerify> NewLoginSignatureCore(bool withIdCardReader) {
    const TLoginSignatureSettings& s = LoginSignatureSettings();
    // The settings are copied, so changing them later affects only cores made afterwards. The
    // reader address is set only when the caller asks for it.
    auto core = std::make_unique<TSimpleSignVerify>();
    core->CryptoServer = s.CryptoServer;
    core->CryptoPort = s.CryptoPort;
    core->CryptoSendTimeOut = s.CryptoSendTimeOut;
    core->CryptoReciveTimeOut = s.CryptoReciveTimeOut;
    if (withIdCardReader)
        core->IdCardReaderURL = s.IdCardReaderURL;
    return core;
}

QString GetModuleVersion() {
    return os::versionValue(QStringLiteral("FileVersion"));
}

QByteArray TempKeyBytes(const QString& tempKey) {
    // Both signing modes take their bytes from here, so the same key text gives the same bytes to
    // sign.
    return text::toCp1251(tempKey);
}

QString PasswordDigest(const QString& password) {
    // The digest depends on the code page: "П" is the one byte CF here, while in UTF-8 it would be
    // D0 9F and give another digest. The bytes are overwritten once hashed; `password` itself
    // remains the caller's to wipe.
    QByteArray bytes = text::toCp1251(password);
    const QString hex = md5::MD5ToHex(md5::MD5Buffer(bytes.constData(), bytes.size()));
    md5::secureWipe(bytes.data(), bytes.size());
    return hex;
}

QDateTime ServerDateTime(double days) {
    // `days` counts from midnight of 30 December 1899, with the time of day as the fraction: 2.5
    // is 216,000,000 ms after it. Rounding matters because a fraction such as a third of a day is
    // not exact in a double, and cutting it off could lose a millisecond.
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime);
    return epoch.addMSecs(static_cast<qint64>(std::llround(days * 86400000.0)));
}

// ---- the certificate combo

namespace {

// Measuring and painting share these flags; if they differed, a wrapped name could need more lines
// than its row was given.
constexpr int kTextFlags = Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignVCenter;

class WrappedItemDelegate : public QStyledItemDelegate {
public:
    // The combo is also the parent, so it deletes the delegate and combo_ stays valid for the
    // delegate's life.
    WrappedItemDelegate(QComboBox* combo) : QStyledItemDelegate(combo), combo_(combo) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Rows take the combo's width, not the one in `option`, and wrap there: at 330 pixels the
        // text gets 326, and a name that needs 48 pixels of height gets a row of 53. The 10000
        // only leaves room for the text to grow downwards.
        const int width = combo_->width() - 4;
        const QRect r = QFontMetrics(combo_->font())
                            .boundingRect(QRect(0, 0, width, 10000), kTextFlags,
                                          index.data(Qt::DisplayRole).toString());
        Q_UNUSED(option);
        return {width, r.height() + 5};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        p->fillRect(option.rect,
                    option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
        p->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        p->setFont(combo_->font());
        p->drawText(option.rect, kTextFlags, index.data(Qt::DisplayRole).toString());
    }

private:
    QComboBox* combo_;
};

// Our pictures: a card reader with a card (in colour or grey) and the
// refresh arrow.
QPixmap cardReaderPicture(bool enabled) {
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body = enabled ? QColor(60, 70, 90) : QColor(170, 170, 170);
    const QColor card = enabled ? QColor(40, 120, 200) : QColor(205, 205, 205);
    const QColor chip = enabled ? QColor(230, 190, 60) : QColor(185, 185, 185);
    p.setPen(Qt::NoPen);
    p.setBrush(card);
    p.drawRoundedRect(QRectF(16, 4, 32, 34), 3, 3);
    p.setBrush(chip);
    p.drawRoundedRect(QRectF(26, 12, 12, 9), 2, 2);
    p.setBrush(body);
    // Drawn after the card, whose lower part it covers from y 30 to y 38, so the card looks
    // inserted.
    p.drawRoundedRect(QRectF(6, 30, 52, 28), 5, 5);
    p.setBrush(enabled ? QColor(90, 210, 90) : QColor(200, 200, 200));
    p.drawEllipse(QPointF(48, 48), 3.5, 3.5);
    p.setBrush(QColor(20, 20, 20, enabled ? 200 : 80));
    p.drawRect(QRectF(14, 33, 36, 3));
    return pm;
}

QIcon refreshPicture() {
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 110, 40), 2.2));
    // Qt counts arcs in sixteenths of a degree, anticlockwise: from 60 over 280 degrees, which
    // leaves a gap of 80 for the arrow head.
    p.drawArc(QRectF(3, 3, 14, 14), 60 * 16, 280 * 16);
    QPainterPath head;
    head.moveTo(13.5, 1.5);
    head.lineTo(18.5, 5.0);
    head.lineTo(12.5, 8.0);
    head.closeSubpath();
    p.fillPath(head, QColor(30, 110, 40));
    return QIcon(pm);
}

QFrame* panel(QWidget* parent, const QColor& colour, const QRect& geometry) {
    auto* f = new QFrame(parent);
    f->setGeometry(geometry);
    // Without auto-fill the frame would show its parent's background and the colour set below
    // would not appear.
    f->setAutoFillBackground(true);
    QPalette pal = f->palette();
    pal.setColor(QPalette::Window, colour);
    f->setPalette(pal);
    return f;
}

template <class W> W* place(W* w, const QRect& geometry) {
    w->setGeometry(geometry);
    return w;
}

// The size is counted in characters of two bytes, so 8 characters wipe 16 bytes. The overwriting
// has to come before clear(), which lets go of the memory.
void wipe(QString& s) {
    if (!s.isEmpty())
        md5::secureWipe(s.data(), s.size() * sizeof(QChar));
    s.clear();
}

// Clears a password box, wiping the copy it hands out.
void clearPassword(QLineEdit* e) {
    QString t = e->text();
    e->clear();
    wipe(t);
}

} // namespace

TCertificateCombo::TCertificateCombo(QWidget* parent) : QComboBox(parent) {
    setItemDelegate(new WrappedItemDelegate(this));
    setMaxVisibleItems(20);
    view()->setTextElideMode(Qt::ElideNone);
}

// ---- the window

TfmClientLogin::TfmClientLogin(QWidget* parent) : QDialog(parent) {
    // The panels fill this height exactly: 150 + 110 + 84 + 40 = 384. A taller panel means moving
    // those below it and enlarging the window.
    setFixedSize(408, 384);
    const QColor green(192, 220, 192), sand(248, 236, 215);

    PanelLoginByEDS = panel(this, green, {0, 0, 408, 150});
    RadioButtonLoginByEDS =
        place(new QRadioButton(QStringLiteral("Вход с использованием средств ЭЦП (рекомендовано)"),
                               PanelLoginByEDS),
              {10, 8, 390, 20});
    // Qt's own exclusion works among buttons of one parent, and each mode button sits in its own
    // panel, so SelectMode does the switching instead.
    RadioButtonLoginByEDS->setAutoExclusive(false);
    RadioButtonLoginByEDS->setChecked(true);
    LabelLoginByEDSCertificateID =
        place(new QLabel(QStringLiteral("Выберите сертификат из списка:"), PanelLoginByEDS),
              {28, 32, 360, 18});
    ComboBoxLoginByEDSCertificateID =
        place(new TCertificateCombo(PanelLoginByEDS), {28, 52, 330, 42});
    ButtonRefreshCertificateList = place(new QPushButton(PanelLoginByEDS), {364, 52, 34, 42});
    ButtonRefreshCertificateList->setIcon(refreshPicture());
    ButtonRefreshCertificateList->setToolTip(QStringLiteral("Обновить список сертификатов"));
    LabelLoginByEDSCertificatePassword =
        place(new QLabel(QStringLiteral("Пароль доступа к личному ключу:"), PanelLoginByEDS),
              {28, 100, 360, 18});
    EditLoginByEDSCertificatePassword = place(new QLineEdit(PanelLoginByEDS), {28, 120, 330, 22});
    EditLoginByEDSCertificatePassword->setEchoMode(QLineEdit::Password);
    LabelLoginByEDSCertificatePassword->hide();
    EditLoginByEDSCertificatePassword->hide();

    PanelLoginByIDCard = panel(this, green, {0, 150, 408, 110});
    RadioButtonLoginByIDCard =
        place(new QRadioButton(QStringLiteral("Вход по ЭЦП ID-карты (рекомендовано)"),
                               PanelLoginByIDCard),
              {10, 6, 390, 20});
    RadioButtonLoginByIDCard->setAutoExclusive(false);
    LabelLoginByIDCardHeader =
        place(new QLabel(QStringLiteral("Убедитесь, что:"), PanelLoginByIDCard), {28, 28, 300, 16});
    LabelLoginByIDCardUL1 = place(
        new QLabel(QStringLiteral("- считывающее устройство подключено;"), PanelLoginByIDCard),
        {28, 46, 310, 16});
    LabelLoginByIDCardUL2 =
        place(new QLabel(QStringLiteral("- ID-карта вставлена или находится рядом со считывателем"),
                         PanelLoginByIDCard),
              {28, 64, 380, 16});
    LabelLoginByIDCardUL2Desc =
        place(new QLabel(QString(25, u' ') +
                             QStringLiteral("(при поддержке бесконтактного способа обмена "
                                            "информацией)"),
                         PanelLoginByIDCard),
              {0, 82, 360, 16});
    // The instructions in a smaller type, so the longest line fits the panel.
    for (QLabel* l : {LabelLoginByIDCardHeader, LabelLoginByIDCardUL1, LabelLoginByIDCardUL2,
                      LabelLoginByIDCardUL2Desc}) {
        QFont f = l->font();
        f.setPixelSize(11);
        l->setFont(f);
        l->resize(380 - l->x(), l->height());
    }
    QFont small = LabelLoginByIDCardUL2Desc->font();
    small.setPixelSize(9);
    LabelLoginByIDCardUL2Desc->setFont(small);
    LabelLoginByIDCardUL2Desc->resize(408, 16);
    ImageCardReader = place(new QLabel(PanelLoginByIDCard), {344, 2, 56, 56});
    ImageCardReader->setScaledContents(true);
    ImageCardReader->setPixmap(cardReaderPicture(true));
    ImageCardReaderDisabled = place(new QLabel(PanelLoginByIDCard), {344, 2, 56, 56});
    ImageCardReaderDisabled->setScaledContents(true);
    ImageCardReaderDisabled->setPixmap(cardReaderPicture(false));

    PanelLoginByPassword = panel(this, sand, {0, 260, 408, 84});
    RadioButtonLoginByPassword =
        place(new QRadioButton(QStringLiteral("Вход по логину и паролю (устаревший метод)"),
                               PanelLoginByPassword),
              {10, 6, 390, 20});
    RadioButtonLoginByPassword->setAutoExclusive(false);
    LabelLoginByPasswordUserName = place(
        new QLabel(QStringLiteral("Имя пользователя:"), PanelLoginByPassword), {28, 32, 130, 18});
    EditLoginByPasswordUserName = place(new QLineEdit(PanelLoginByPassword), {160, 30, 238, 22});
    LabelLoginByPasswordUserPassword =
        place(new QLabel(QStringLiteral("Пароль:"), PanelLoginByPassword), {28, 58, 130, 18});
    EditLoginByPasswordUserPassword =
        place(new QLineEdit(PanelLoginByPassword), {160, 56, 238, 22});
    EditLoginByPasswordUserPassword->setEchoMode(QLineEdit::Password);

    PanelDecision = place(new QFrame(this), {0, 344, 408, 40});
    ButtonCancel =
        place(new QPushButton(QStringLiteral("Отмена"), PanelDecision), {10, 8, 110, 26});
    ButtonLogin = place(new QPushButton(QStringLiteral("Войти в торговую систему"), PanelDecision),
                        {188, 8, 210, 26});
    ButtonLogin->setDefault(true);
    ButtonLogin->setEnabled(false);

    // Radio buttons switch the mode; a click on the active one keeps it checked.
    const auto onRadio = [this](QRadioButton* b, TLoginMode m) {
        // clicked comes from the user's action and not from setChecked, so SelectMode can set the
        // buttons without coming back here.
        connect(b, &QRadioButton::clicked, this, [this, b, m] {
            if (FLoginMode == m)
                b->setChecked(true);
            else
                SelectMode(m);
        });
    };
    onRadio(RadioButtonLoginByEDS, TLoginMode::lmEDS);
    onRadio(RadioButtonLoginByIDCard, TLoginMode::lmIDCard);
    onRadio(RadioButtonLoginByPassword, TLoginMode::lmPassword);
    for (QLineEdit* e : {EditLoginByEDSCertificatePassword, EditLoginByPasswordUserName,
                         EditLoginByPasswordUserPassword})
        connect(e, &QLineEdit::textChanged, this, [this] { CheckIsEnoughDataToLogin(); });
    connect(ComboBoxLoginByEDSCertificateID, &QComboBox::currentIndexChanged, this,
            [this] { ComboBoxLoginByEDSCertificateIDChange(); });
    connect(ButtonRefreshCertificateList, &QPushButton::clicked, this,
            [this] { RefreshCertificatesList(); });
    connect(ButtonLogin, &QPushButton::clicked, this, [this] { ButtonLoginClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });

    // Centred on the screen.
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

TfmClientLogin::~TfmClientLogin() {
    // Comes first because the callbacks given to the worker hold `this`.
    owner_.Abandon();
    // Clearing the boxes below can emit textChanged and so run CheckIsEnoughDataToLogin. That
    // still works: the child widgets live until the base destructor, and with an empty list
    // selectedEntry returns null.
    FCertificatesList.clear();
    clearPassword(EditLoginByEDSCertificatePassword);
    clearPassword(EditLoginByPasswordUserPassword);
}

void TfmClientLogin::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Showing the window again after a hide does not clear the input or list the certificates a
    // second time.
    if (!activated_ && FLoginMode == TLoginMode::lmUndefined) {
        activated_ = true;
        firstActivation();
    }
}

void TfmClientLogin::firstActivation() {
    QApplication::processEvents(); // the window is painted before the listing
    FLoginMode = TLoginMode::lmEDS;
    // Must come before the listing: it sets the combo to no selection, which would undo the choice
    // RefreshCertificatesList makes for a single certificate.
    CorrectInterface();
    RefreshCertificatesList();
}

void TfmClientLogin::SelectMode(TLoginMode mode) {
    if (FLoginMode == mode)
        return;
    RadioButtonLoginByEDS->setChecked(mode == TLoginMode::lmEDS);
    RadioButtonLoginByIDCard->setChecked(mode == TLoginMode::lmIDCard);
    RadioButtonLoginByPassword->setChecked(mode == TLoginMode::lmPassword);
    FLoginMode = mode;
    CorrectInterface();
}

void TfmClientLogin::setBoxColour(QWidget* w, bool active) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, active ? QColor(Qt::white) : QColor(192, 192, 192));
    w->setPalette(pal);
}

void TfmClientLogin::CorrectInterface() {
    const bool pw = FLoginMode == TLoginMode::lmPassword;
    const bool eds = FLoginMode == TLoginMode::lmEDS;
    const bool card = FLoginMode == TLoginMode::lmIDCard;
    EditLoginByPasswordUserName->setEnabled(pw);
    EditLoginByPasswordUserPassword->setEnabled(pw);
    ComboBoxLoginByEDSCertificateID->setEnabled(eds);
    ButtonRefreshCertificateList->setEnabled(eds);
    EditLoginByEDSCertificatePassword->setEnabled(eds);

    // While this is set, CheckIsEnoughDataToLogin returns at once, so the boxes being emptied
    // cause no check on half-changed input; the one check comes at the end.
    FIsInEditMode = true;
    EditLoginByPasswordUserName->clear();
    clearPassword(EditLoginByPasswordUserPassword);
    {
        // The signal is blocked and the handler called by hand, so it runs exactly once, even if
        // the index was -1 already and Qt would send no signal.
        const QSignalBlocker b(ComboBoxLoginByEDSCertificateID);
        ComboBoxLoginByEDSCertificateID->setCurrentIndex(-1);
    }
    ComboBoxLoginByEDSCertificateIDChange();
    FIsInEditMode = false;
    CheckIsEnoughDataToLogin();

    const auto bevel = [](QFrame* f, bool on) {
        f->setFrameShape(on ? QFrame::Panel : QFrame::NoFrame);
        f->setFrameShadow(QFrame::Raised);
        f->setLineWidth(on ? 2 : 0);
    };
    bevel(PanelLoginByEDS, eds);
    bevel(PanelLoginByIDCard, card);
    bevel(PanelLoginByPassword, pw);
    setBoxColour(EditLoginByPasswordUserName, pw);
    setBoxColour(EditLoginByPasswordUserPassword, pw);
    setBoxColour(ComboBoxLoginByEDSCertificateID, eds);
    setBoxColour(EditLoginByEDSCertificatePassword, eds);
    for (QLabel* l : {LabelLoginByIDCardHeader, LabelLoginByIDCardUL1, LabelLoginByIDCardUL2,
                      LabelLoginByIDCardUL2Desc}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, card ? QColor(Qt::black) : QColor(192, 192, 192));
        l->setPalette(pal);
    }
    ImageCardReader->setVisible(card);
    ImageCardReaderDisabled->setVisible(!card);
    if (pw)
        EditLoginByPasswordUserName->setFocus();
}

namespace {
// The list entry the selected combo item stands for (by its item data).
const TContainerListEntry* selectedEntry(const QComboBox* combo, const TContainerList& list) {
    // Item data holds the entry's index in `list`; message items have none and give null. The
    // pointer returned is into the list itself and goes bad when the list is refilled.
    const QVariant d = combo->currentData();
    if (!d.isValid())
        return nullptr;
    const int i = d.toInt();
    if (i < 0 || i >= list.size() || !list[i].Info)
        return nullptr;
    return &list[i];
}
} // namespace

void TfmClientLogin::CheckIsEnoughDataToLogin() {
    if (FIsInEditMode)
        return;
    bool enabled = false;
    switch (FLoginMode) {
    case TLoginMode::lmPassword:
        // Blanks alone count as empty, because GetPasswordLoginData trims both fields.
        enabled = !FIsLoginInProcess && !EditLoginByPasswordUserName->text().trimmed().isEmpty() &&
                  !EditLoginByPasswordUserPassword->text().trimmed().isEmpty();
        break;
    // isHidden asks about the box's own state; isVisible would also be false while the whole
    // window is not shown, and an empty password would then pass.
    case TLoginMode::lmEDS:
        // The waiting, empty-list and error items stand for no container.
        enabled = !FIsLoginInProcess &&
                  selectedEntry(ComboBoxLoginByEDSCertificateID, FCertificatesList) &&
                  (EditLoginByEDSCertificatePassword->isHidden() ||
                   !EditLoginByEDSCertificatePassword->text().trimmed().isEmpty());
        break;
    case TLoginMode::lmIDCard:
        enabled = true;
        break;
    case TLoginMode::lmUndefined:
        break;
    }
    ButtonLogin->setEnabled(enabled);
}

void TfmClientLogin::RefreshCertificatesList() {
    QComboBox* combo = ComboBoxLoginByEDSCertificateID;
    try {
        // Blocked until the end of the try block, so the items added and removed here do not run
        // the change handler with a half-built list.
        const QSignalBlocker b(combo);
        FCertificatesList.clear();
        // The list is already empty at this point, so a check triggered by the clearing finds no
        // entry behind the old combo items.
        clearPassword(EditLoginByEDSCertificatePassword);
        combo->clear();
        combo->addItem(QStringLiteral("Подождите, мы выбираем подходящие сертификаты..."));
        combo->setCurrentIndex(0);
        combo->setEnabled(false);
        combo->repaint();

        NewLoginSignatureCore(false)->GetContainerList(FCertificatesList,
                                                       TSignContainerList::coListWithCert);
        combo->clear();
        // Entries without Info are left out, so row and index can differ: with entries 0, 1 (no
        // Info) and 2, the second row carries the data 2. That is why selectedEntry goes by the
        // data and not by the row.
        for (int i = 0; i < FCertificatesList.size(); ++i)
            if (FCertificatesList[i].Info)
                combo->addItem(FCertificatesList[i].Info->ContainerName(), i);
        if (combo->count() == 0) {
            combo->addItem(QStringLiteral("Запустите криптосервис или вставьте НКИ в USB-порт "
                                          "компьютера --> Обновить "));
            combo->setCurrentIndex(0);
            combo->setEnabled(false);
            ButtonRefreshCertificateList->setFocus();
        } else if (combo->count() == 1) {
            combo->setEnabled(true);
            combo->setCurrentIndex(0);
        } else {
            combo->setEnabled(true);
            // With several certificates the user has to choose; a single one is chosen above.
            combo->setCurrentIndex(-1);
        }
    } catch (const std::exception&) {
        // The blocker of the try block is already destroyed when the handler starts, so a new one
        // is needed. After a failed listing the combo stays disabled from the waiting step.
        const QSignalBlocker b(combo);
        combo->clear();
        combo->addItem(QStringLiteral("При поиске сертификатов возникла ошибка :("));
        combo->setCurrentIndex(0);
    }
    // Signals were blocked on both paths, so the password box and the login button are brought up
    // to date here.
    ComboBoxLoginByEDSCertificateIDChange();
}

void TfmClientLogin::ComboBoxLoginByEDSCertificateIDChange() {
    const TContainerListEntry* e =
        selectedEntry(ComboBoxLoginByEDSCertificateID, FCertificatesList);
    QLineEdit* box = EditLoginByEDSCertificatePassword;
    if (e) {
        // Only containers of the crypto service ask for a password in this window. For others the
        // box is emptied as well as hidden, so that no password typed earlier goes into the
        // request.
        const bool service = e->Info->ProviderType() == kCryptoServiceProviderType;
        LabelLoginByEDSCertificatePassword->setVisible(service);
        box->setVisible(service);
        box->setEnabled(service);
        if (!service)
            clearPassword(box);
        else
            box->setFocus();
    } else {
        LabelLoginByEDSCertificatePassword->hide();
        box->hide();
        box->setEnabled(false);
    }
    CheckIsEnoughDataToLogin();
}

void TfmClientLogin::SetLoginInProcess(bool flag) {
    FIsLoginInProcess = flag;
    // Disabling a panel disables what is in it without changing the children's own flags, so
    // enabling it brings back the state set by CorrectInterface. The cancel button lies in
    // PanelDecision and stays usable.
    PanelLoginByEDS->setEnabled(!flag);
    PanelLoginByIDCard->setEnabled(!flag);
    PanelLoginByPassword->setEnabled(!flag);
    ButtonLogin->setEnabled(!flag);
}

void TfmClientLogin::ButtonLoginClick() {
    SetLoginInProcess(true);
    // The last result is dropped before the new attempt, so a failure leaves no old session
    // behind.
    FSessionKey.clear();
    FTraderID = FFirmID = FRole = 0;
    const auto ok = [this](const TLoginAnswer& a) { LoginSucceeded(a); };
    const auto failed = [this](const std::exception& e, int code) { LoginFailed(e, code); };
    switch (FLoginMode) {
    case TLoginMode::lmPassword:
        TClienLoginThread::Start(
            owner_, [this](TLoginRequest& r) { GetPasswordLoginData(r); }, ok, failed);
        break;
    case TLoginMode::lmEDS:
        TClienLoginThreadDS::Start(
            owner_, [this](TLoginRequest& r) { GetEDSLoginData(r); }, ok, failed);
        break;
    case TLoginMode::lmIDCard:
        TClienLoginThreadIDCard::Start(
            owner_, [this](TLoginRequest& r) { GetIDCardLoginData(r); }, ok, failed);
        break;
    case TLoginMode::lmUndefined:
        SetLoginInProcess(false);
        break;
    }
}

namespace {
void commonData(const TfmClientLogin& w, TLoginRequest& r) {
    r.SoftwareID = w.FSoftwareID;
    r.Version = w.FVersion;
    r.LoginURL = w.FLoginURL;
    r.Proxy = w.FProxy;
    r.ProxyUserName = w.FProxyUserName;
    r.ProxyPassword = w.FProxyPassword;
}
} // namespace

void TfmClientLogin::GetPasswordLoginData(TLoginRequest& r) {
    // The functions that fill the request read widgets, which Qt allows on the GUI thread only.
    commonData(*this, r);
    r.Login = EditLoginByPasswordUserName->text().trimmed();
    QString typed = EditLoginByPasswordUserPassword->text();
    r.Password = typed.trimmed();
    wipe(typed);
    // Passes the function, not its result: hashing is left to whoever holds the request.
    r.DigestPassword = PasswordDigest;
}

namespace {
// The signature bytes in Base64 with the provider marker.
QString markedSignature(const QByteArray& signature, std::uint32_t providerType) {
    QByteArray bytes = signature;
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    QString text;
    if (!TSimpleSignVerify::EncodeMIME(&stream, text))
        throw ESignError(QStringLiteral("Не удалось закодировать подпись"));
    // Added after the encoding, so the marker itself is not Base64-encoded with the signature.
    AddProviderMarker(text, providerType);
    return text;
}
} // namespace

void TfmClientLogin::GetEDSLoginData(TLoginRequest& r) {
    commonData(*this, r);
    const TContainerListEntry* e =
        selectedEntry(ComboBoxLoginByEDSCertificateID, FCertificatesList);
    // Shares ownership, so the container lives as long as the signing function does, even if the
    // list is refilled meanwhile.
    std::shared_ptr<const crypto::TContainerInfo> container =
        e ? e->Info : std::shared_ptr<const crypto::TContainerInfo>();
    QString typed = EditLoginByEDSCertificatePassword->text();
    r.Password = typed.trimmed();
    wipe(typed);
    // The worker's own signature core, used on its thread only.
    std::shared_ptr<TSimpleSignVerify> core = NewLoginSignatureCore(false);
    // Captures the core and the container by value and not `this`, so it does not depend on the
    // window still being there. Called with no container it raises instead of signing; `time` is
    // in days, as ServerDateTime takes it.
    r.SignTempKey = [core, container](const QString& tempKey, double time,
                                      const QString& password) {
        if (!container)
            throw ESignError(QStringLiteral("Не выбран сертификат"));
        QByteArray signature;
        core->SignByCont(container.get(), password, TempKeyBytes(tempKey), signature, nullptr,
                         ServerDateTime(time));
        return markedSignature(signature, container->ProviderType());
    };
}

void TfmClientLogin::GetIDCardLoginData(TLoginRequest& r) {
    commonData(*this, r);
    std::shared_ptr<TSimpleSignVerify> core = NewLoginSignatureCore(true);
    // The password argument has no name because the card path does not use it. SignByIDCard
    // already gives text, so only the marker is added and markedSignature is not needed.
    r.SignTempKey = [core](const QString& tempKey, double time, const QString&) {
        QString signature;
        int providerType = 0;
        core->SignByIDCard(TempKeyBytes(tempKey), signature, providerType, ServerDateTime(time));
        AddProviderMarker(signature, static_cast<std::uint32_t>(providerType));
        return signature;
    };
}

void TfmClientLogin::LoginSucceeded(const TLoginAnswer& a) {
    SetLoginInProcess(false);
    FSessionKey = a.SessionKey;
    FTraderID = a.TraderID;
    FFirmID = a.FirmID;
    FRole = a.Role;
    // Comes last, because ShowLoginForm reads the fields once exec returns.
    accept();
}

void TfmClientLogin::LoginFailed(const std::exception& e, int code) {
    // The panels are enabled first because a disabled box cannot take the focus set below.
    SetLoginInProcess(false);
    const QString text = ErrorDisplayText(code, ExceptionText(e));
    if (FLoginMode == TLoginMode::lmPassword) {
        clearPassword(EditLoginByPasswordUserPassword);
        EditLoginByPasswordUserPassword->setFocus();
    } else if (FLoginMode == TLoginMode::lmEDS && EditLoginByEDSCertificatePassword->isVisible()) {
        clearPassword(EditLoginByEDSCertificatePassword);
        EditLoginByEDSCertificatePassword->setFocus();
    }
    // SetLoginInProcess enabled the button whatever the input; where a password was just cleared,
    // this turns it off again.
    CheckIsEnoughDataToLogin();
    ui::prompter().message(ui::MessageKind::Error, text, windowTitle());
}

void TfmClientLogin::ButtonCancelClick() {
    if (FIsLoginInProcess) {
        owner_.Abandon();
        SetLoginInProcess(false);
    }
    FSessionKey.clear();
    FTraderID = FFirmID = FRole = 0;
    // The base version is called by name: plain reject() is overridden below to call this method
    // and would recurse without end.
    QDialog::reject();
}

void TfmClientLogin::reject() {
    // Esc and the window's close button arrive here, so they abandon a running login just as the
    // cancel button does.
    ButtonCancelClick();
}

bool ShowLoginForm(const QString& caption, const QString& softwareID, const QString& loginURL,
                   const QString& proxy, const QString& proxyUserName, const QString& proxyPassword,
                   QString& sessionKey, int& traderID, int& firmID, int& role) {
    if (loginURL.isEmpty()) {
        ui::prompter().message(ui::MessageKind::Error, QStringLiteral("Не задан путь подключения"),
                               caption);
        return false;
    }
    if (softwareID.isEmpty()) {
        ui::prompter().message(ui::MessageKind::Error,
                               QStringLiteral("Не задан идентификатор приложения"), caption);
        return false;
    }
    TfmClientLogin w;
    w.setWindowTitle(caption);
    w.FSoftwareID = softwareID;
    w.FVersion = GetModuleVersion();
    w.FLoginURL = loginURL;
    w.FProxy = proxy;
    w.FProxyUserName = proxyUserName;
    w.FProxyPassword = proxyPassword;
    if (w.exec() != QDialog::Accepted)
        return false;
    // Written only after an accepted dialog; on the other returns the caller's variables keep
    // their values.
    sessionKey = w.FSessionKey;
    traderID = w.FTraderID;
    firmID = w.FFirmID;
    role = w.FRole;
    return true;
}

bool TClientLogin::Execute() {
    // Reset here because ShowLoginForm leaves its outputs alone when it returns false.
    SessionKey.clear();
    TraderID = FirmID = Role = 0;
    return ShowLoginForm(Caption, SoftwareID, LoginURL, Proxy, ProxyUserName, ProxyPassword,
                         SessionKey, TraderID, FirmID, Role);
}

} // namespace arb::access
