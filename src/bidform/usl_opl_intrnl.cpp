#include "bidform/usl_opl_intrnl.h"

#include "core/data/data_mod.h"
#include "platform/ui/prompter.h"
#include "platform/ui/table_model.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace arb::bidform {

namespace {

const QString kBankDays = QStringLiteral("банковских дней");

// The stored fields in the order of usl_post_arr.
const char* const kStoredFields[] = {"deliveries",        "prepayment",     "prepayment_term",
                                     "prepayment_moment", "prepayment_day", "deferred_1",
                                     "deferred_term_1",   "deferred_2",     "deferred_term_2",
                                     "deferred_moment",   "deferred_day"};

QString field(const char* name) {
    return QString::fromLatin1(name);
}

// A whole number of at most `digits` digits, nothing else.
bool wholeNumber(const QString& text, int& value) {
    static const QRegularExpression digits(QStringLiteral("^\\d{1,5}$"));
    if (!digits.match(text).hasMatch())
        return false;
    value = text.toInt();
    return true;
}

bool containsCi(const QString& text, const QString& part) {
    return text.contains(part, Qt::CaseInsensitive);
}

// The application types whose volume list follows the percent kind.
bool volumesFollowPercent(int bidType) {
    return (bidType >= 1 && bidType <= 4) || (bidType >= 6 && bidType <= 8) || bidType == 10 ||
           bidType == 15 || (bidType >= 22 && bidType <= 26);
}

// The word "до" (any letter case) standing alone, not inside a word.
const QRegularExpression& untilWord() {
    static const QRegularExpression re(QStringLiteral("(?<!\\w)(до)(?!\\w)"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// The integer a text spells, Null for an empty text.
QVariant storedInt(const QString& text) {
    if (text.isEmpty())
        return QVariant();
    int value = 0;
    if (!wholeNumber(text, value))
        throw table::TableError(QStringLiteral("Неправильный ввод данных!").toStdString());
    return value;
}

} // namespace

// ---- lookup combo

TUslOplLookupCombo::TUslOplLookupCombo(table::Table* list, const QString& listField,
                                       const QString& keyField, QWidget* parent)
    : ui::TLookupComboBox(parent), list_(list) {
    KeyFieldNames = keyField;
    setModel(new ui::TableModel(list, {ui::TableColumn{listField, listField}}, this));
    setModelColumn(0);
    setCurrentIndex(-1);
    // The model follows the table first (it connected first), then the
    // combo shows the table's row.
    connect(list_, &table::Table::currentChanged, this, [this] { showListRow(); });
}

QVariant TUslOplLookupCombo::keyValue() const {
    if (!hasRows())
        return QVariant();
    return list_->value(KeyFieldNames);
}

bool TUslOplLookupCombo::hasRows() const {
    return list_->active() && !list_->isEmpty();
}

void TUslOplLookupCombo::clearText() {
    setCurrentIndex(-1);
}

void TUslOplLookupCombo::showListRow() {
    setCurrentIndex(hasRows() ? list_->recNo() - 1 : -1);
}

// ---- frame

TUslOplIntrnl::TUslOplIntrnl(core::Tdata_Mod& dataMod, QWidget* parent)
    : QFrame(parent), dm_(dataMod) {
    buildControls();
    wireHandlers();
}

TUslOplIntrnl::~TUslOplIntrnl() = default;

void TUslOplIntrnl::buildControls() {
    setObjectName(QStringLiteral("TUslOplIntrnl"));
    setFrameShape(QFrame::StyledPanel);
    // "100" or up to two digits: a percent from 0 to 100.
    const QRegularExpression percentMask(QStringLiteral("(100|\\d?\\d?)"));
    const QRegularExpression dayMask(QStringLiteral("(\\d?\\d?\\d?)"));
    const auto maskEdit = [this](const QRegularExpression& mask, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setValidator(new QRegularExpressionValidator(mask, e));
        return e;
    };
    const auto dayKindCombo = [this] {
        auto* c = new QComboBox(this);
        c->addItem(kBankDays);
        c->setCurrentIndex(0);
        c->setEnabled(false);
        return c;
    };

    Label1 = new QLabel(QStringLiteral("Объем поставки"), this);
    cxLookupComboBox1 = new TUslOplLookupCombo(dm_.usl_opl_volms_CDS, QStringLiteral("volume_desc"),
                                               QStringLiteral("id_volume"), this);

    GroupBox1 = new QGroupBox(QStringLiteral("Предоплата"), this);
    Label2 = new QLabel(QStringLiteral("Размер, %"), GroupBox1);
    cxMaskEditPrep = maskEdit(percentMask, QStringLiteral("100"));
    Label3 = new QLabel(QStringLiteral("Срок"), GroupBox1);
    cxMaskEditPrepDay = maskEdit(dayMask, QString());
    cxComboBox3 = dayKindCombo();
    Label4 = new QLabel(QStringLiteral("Момент"), GroupBox1);
    cxLookupComboBox2 = new TUslOplLookupCombo(dm_.usl_opl_moment_CDS, QStringLiteral("moment"),
                                               QStringLiteral("id_moment"), this);

    GroupBox2 = new QGroupBox(QStringLiteral("Отсрочка"), this);
    Label5 = new QLabel(QStringLiteral("Размер, %"), GroupBox2);
    cxMaskEditDelay = maskEdit(percentMask, QStringLiteral("0"));
    cxMaskEditDelay->setEnabled(false);
    Label6 = new QLabel(QStringLiteral("Срок"), GroupBox2);
    cxMaskEditDelayDay = maskEdit(dayMask, QString());
    cxMaskEditDelayDay->setEnabled(false);
    cxComboBox5 = dayKindCombo();
    Label7 = new QLabel(QStringLiteral("Момент"), GroupBox2);
    cxLookupComboBox3 = new TUslOplLookupCombo(
        dm_.usl_opl_delay_moment_CDS, QStringLiteral("moment"), QStringLiteral("id_moment"), this);
    cxLookupComboBox3->setEnabled(false);

    Button2 = new QPushButton(QStringLiteral("Отменить"), this);
    Button1 = new QPushButton(QStringLiteral("Сохранить"), this);
    cxMemo1 = new QPlainTextEdit(this);
    cxMemo1->setReadOnly(true);

    for (QLineEdit* e : {cxMaskEditPrep, cxMaskEditPrepDay, cxMaskEditDelay, cxMaskEditDelayDay})
        e->setMaximumWidth(60);
    for (TUslOplLookupCombo* c : {cxLookupComboBox1, cxLookupComboBox2, cxLookupComboBox3}) {
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(30);
    }

    const auto group = [](QGroupBox* box, QLabel* size, QLineEdit* percent, QLabel* term,
                          QLineEdit* days, QComboBox* dayKind, QLabel* moment, QComboBox* moments) {
        auto* g = new QGridLayout(box);
        g->addWidget(size, 0, 0);
        g->addWidget(percent, 0, 1);
        g->addWidget(term, 0, 2);
        g->addWidget(days, 0, 3);
        g->addWidget(dayKind, 0, 4);
        g->addWidget(moment, 1, 0);
        g->addWidget(moments, 1, 1, 1, 4);
        g->setColumnStretch(4, 1);
    };
    group(GroupBox1, Label2, cxMaskEditPrep, Label3, cxMaskEditPrepDay, cxComboBox3, Label4,
          cxLookupComboBox2);
    group(GroupBox2, Label5, cxMaskEditDelay, Label6, cxMaskEditDelayDay, cxComboBox5, Label7,
          cxLookupComboBox3);

    auto* volume = new QHBoxLayout;
    volume->addWidget(Label1);
    volume->addWidget(cxLookupComboBox1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button1);
    auto* top = new QVBoxLayout(this);
    top->addLayout(volume);
    top->addWidget(GroupBox1);
    top->addWidget(GroupBox2);
    top->addLayout(buttons);
    top->addWidget(cxMemo1, 1);
    cxMemo1->setMinimumHeight(60);
}

void TUslOplIntrnl::wireHandlers() {
    connect(cxMaskEditPrep, &QLineEdit::textChanged, this,
            [this] { ui::runGuarded([this] { cxMaskEditPrepPropertiesChange(); }); });
    cxMaskEditPrep->installEventFilter(this);
    // A choice in a list reaches the list's table after the popup has
    // closed: the close-up handlers run once it has.
    connect(
        cxLookupComboBox1, &TUslOplLookupCombo::closeUp, this,
        [this] { ui::runGuarded([this] { cxLookupComboBox1PropertiesCloseUp(); }); },
        Qt::QueuedConnection);
    connect(cxLookupComboBox2, &QComboBox::currentTextChanged, this,
            [this] { ui::runGuarded([this] { cxLookupComboBox2PropertiesChange(); }); });
    connect(
        cxLookupComboBox2, &TUslOplLookupCombo::closeUp, this,
        [this] { ui::runGuarded([this] { cxLookupComboBox2PropertiesCloseUp(); }); },
        Qt::QueuedConnection);
    connect(Button1, &QPushButton::clicked, this,
            [this] { ui::runGuarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { ui::runGuarded([this] { Button2Click(); }); });
}

bool TUslOplIntrnl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cxMaskEditPrep &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        ui::runGuarded([this] { cxMaskEditPrepEnterExit(); });
    return QFrame::eventFilter(watched, event);
}

table::Table& TUslOplIntrnl::stored() const {
    return *dm_.usl_opl_db_CDS;
}

// ---- lists

void TUslOplIntrnl::openVolumes() {
    soap::ProviderDataSet& volumes = *dm_.usl_opl_volms_CDS;
    volumes.close();
    volumes.setParamValue(QStringLiteral("idBidType"), iBidType);
    volumes.open();
    if (!volumes.isEmpty())
        volumes.first();
    cxLookupComboBox1->showListRow();
}

QString TUslOplIntrnl::volumeParam(int typeApp) const {
    if (typeApp == 2)
        return QStringLiteral("-1");
    const QVariant id = cxLookupComboBox1->keyValue();
    return id.isNull() ? QString() : QString::number(id.toInt());
}

bool TUslOplIntrnl::percentValue(int& value) const {
    return wholeNumber(cxMaskEditPrep->text(), value) && value >= 0 && value <= 100;
}

QString TUslOplIntrnl::prepaymentKindCode() {
    QString code = QStringLiteral("2");
    cxLookupComboBox1->setEnabled(true);
    table::Table& volumes = *dm_.usl_opl_volms_CDS;
    const bool follows = volumesFollowPercent(iBidType);
    QVariant remembered;
    if (follows) {
        remembered = cxLookupComboBox1->keyValue();
        volumes.setFiltered(false);
    }
    int p = -1;
    percentValue(p);
    if (p == 0) {
        code = QStringLiteral("3");
        if (cxLookupComboBox1->isVisibleTo(this) && follows) {
            volumes.setFilter(QStringLiteral("id_volume = 2 or id_volume = 3"));
            volumes.setFiltered(true);
        }
    } else if (p == 100) {
        code = QStringLiteral("1");
    }
    if (follows && !remembered.isNull() && volumes.active())
        volumes.locate(QStringLiteral("id_volume"), remembered);
    return code;
}

void TUslOplIntrnl::getPrepMoment(int typeApp) {
    if (iBidType == 0)
        return;
    const QString volume = volumeParam(typeApp);
    cxLookupComboBox2->clearText();
    cxLookupComboBox2->setEnabled(false);
    const QString code = prepaymentKindCode();
    dm_.GetUslOplMoment(iBidType, code, volume, 0);
    cxLookupComboBox2->showListRow();
    cxLookupComboBox2->setEnabled(dm_.usl_opl_moment_CDS->recordCount() > 1);
}

void TUslOplIntrnl::getPrepDelay(int typeApp) {
    if (iBidType == 0 || !dm_.usl_opl_moment_CDS->active())
        return;
    const QString volume = volumeParam(typeApp);
    int previous = -1;
    if (cxLookupComboBox2->hasRows()) {
        previous = dm_.usl_opl_moment_CDS->value(QStringLiteral("id_moment")).toInt();
        if (previous == 0)
            previous = -1;
    }
    cxLookupComboBox3->clearText();
    cxLookupComboBox3->setEnabled(false);
    const QString code = prepaymentKindCode();
    dm_.GetUslOplDelayMoment(iBidType, code, volume, previous);
    cxLookupComboBox3->showListRow();
    cxLookupComboBox3->setEnabled(dm_.usl_opl_delay_moment_CDS->recordCount() > 1);
}

void TUslOplIntrnl::getDBNsiData() {
    getPrepMoment(iTypeApp);
    getPrepDelay(iTypeApp);
}

// ---- filling from the stored row

void TUslOplIntrnl::setContent() {
    table::Table& terms = stored();
    table::Table& volumes = *dm_.usl_opl_volms_CDS;
    const auto text = [&](const char* name) { return terms.fieldByName(field(name)).asString(); };
    const QVariant deliveries = terms.value(QStringLiteral("deliveries"));
    const bool volumeShown = cxLookupComboBox1->isVisibleTo(this);
    if (volumeShown && volumes.active())
        volumes.locate(QStringLiteral("id_volume"), deliveries);

    const QVariant prepayment = terms.value(QStringLiteral("prepayment"));
    cxMaskEditPrep->setText(prepayment.isNull() ? QStringLiteral("100") : text("prepayment"));
    cxMaskEditPrepDay->setText(text("prepayment_term"));
    cxMaskEditDelay->setText(text("deferred_1"));
    cxMaskEditDelayDay->setText(text("deferred_term_1"));

    getPrepMoment(iTypeApp);

    if (volumeShown && volumes.active()) {
        volumes.locate(QStringLiteral("id_volume"), deliveries);
        cxLookupComboBox1->showListRow();
    }

    table::Table& moments = *dm_.usl_opl_moment_CDS;
    if (moments.active() && !moments.locate(QStringLiteral("id_moment"),
                                            terms.value(QStringLiteral("prepayment_moment"))))
        moments.locate(QStringLiteral("id_moment"), 12);
    cxLookupComboBox2->showListRow();

    getPrepDelay(iTypeApp);
    table::Table& delays = *dm_.usl_opl_delay_moment_CDS;
    if (delays.active())
        delays.locate(QStringLiteral("id_moment"), terms.value(QStringLiteral("deferred_moment")));
    cxLookupComboBox3->showListRow();

    loadSecondStage();

    const QVariant shown = dm_.goods_CDS->value(QStringLiteral("my_type_prepayment"));
    if (!shown.isNull())
        cxMemo1->setPlainText(shown.toString());

    cxMaskEditPrepPropertiesChange();
}

// ---- the percent rule and the other handlers

void TUslOplIntrnl::cxMaskEditPrepPropertiesChange() {
    const QString text = cxMaskEditPrep->text();
    if (text.isEmpty())
        return;
    int p = 0;
    if (!percentValue(p)) {
        // Only 0 to 100 is a percent: anything else comes back as 100.
        ui::prompter().inform(QStringLiteral("Неправильный ввод данных!"));
        cxMaskEditPrep->setText(QStringLiteral("100"));
        return;
    }
    if (p == 0) {
        cxMaskEditDelay->setText(QStringLiteral("100"));
        cxMaskEditPrepDay->setEnabled(false);
        cxMaskEditPrepDay->clear();
        cxMaskEditDelayDay->setEnabled(true);
    } else if (p == 100) {
        cxMaskEditDelay->setText(QStringLiteral("0"));
        cxMaskEditDelayDay->setEnabled(false);
        cxMaskEditDelayDay->clear();
        cxLookupComboBox3->clearText();
        cxMaskEditPrepDay->setEnabled(true);
    } else {
        cxMaskEditPrepDay->setEnabled(true);
        cxMaskEditDelayDay->setEnabled(true);
        if (iIsInitInterface != 1)
            cxMaskEditDelay->setText(QString::number(100 - p));
    }
    if (iIsInitInterface != 1)
        getDBNsiData();
}

void TUslOplIntrnl::cxMaskEditPrepEnterExit() {
    if (cxMaskEditPrep->text().isEmpty())
        cxMaskEditPrep->setText(QStringLiteral("100"));
}

void TUslOplIntrnl::cxLookupComboBox1PropertiesCloseUp() {
    getDBNsiData();
    cxComboBox3->setVisible(true);
    cxComboBox5->setVisible(true);
}

void TUslOplIntrnl::cxLookupComboBox2PropertiesChange() {
    const bool byDate = containsCi(cxLookupComboBox2->currentText(), QStringLiteral("числа"));
    cxComboBox3->setVisible(!byDate);
    cxComboBox5->setVisible(!byDate);
}

void TUslOplIntrnl::cxLookupComboBox2PropertiesCloseUp() {
    // The deferral list follows the chosen volume whatever the asking mode.
    getPrepDelay(1);
}

// ---- day checks

bool TUslOplIntrnl::checkDayText(const QLineEdit* days, const QString& message) {
    bIsError = false;
    int count = 0;
    if (wholeNumber(days->text(), count) && count != 0)
        return true;
    ui::prompter().inform(message);
    bIsError = true;
    return false;
}

bool TUslOplIntrnl::checkPrepDay() {
    return checkDayText(cxMaskEditPrepDay,
                        QStringLiteral("Поле \"Предоплата -> Срок\"  заполнено неправильно!\""));
}

bool TUslOplIntrnl::checkDelayDay() {
    return checkDayText(cxMaskEditDelayDay,
                        QStringLiteral("Поле \"Отсрочка -> Срок\"  заполнено неправильно!\""));
}

bool TUslOplIntrnl::checkDays(int kind) {
    if (kind == 1)
        return checkPrepDay();
    if (kind == 2)
        return checkDelayDay();
    return checkPrepDay() && checkDelayDay();
}

bool TUslOplIntrnl::checkUslOpl() {
    int p = -1;
    percentValue(p);
    return checkDays(p == 100 ? 1 : 3);
}

// ---- texts

void TUslOplIntrnl::prepaymentText(QString& text) {
    text.clear();
    const QString moment = cxLookupComboBox2->currentText();
    const bool fromStart = containsCi(moment, QStringLiteral("начала"));
    const QString connector = fromStart ? QStringLiteral(" за ") : QStringLiteral(" в течение ");
    const int caseForm = fromStart ? 2 : 1;
    if (!checkPrepDay())
        return;
    const QString days = cxMaskEditPrepDay->text();
    const QString head = QStringLiteral("Предоплата ") + cxMaskEditPrep->text() +
                         QStringLiteral("% ") + cxLookupComboBox1->currentText();
    if (cxComboBox3->isVisibleTo(this)) {
        text = head + connector + days + cxComboBox3->currentText() + u' ' + moment;
        text.replace(kBankDays, declineDays(1, caseForm, days.toInt()));
    } else {
        text = head + QStringLiteral(" до ") + days + u' ' + moment.mid(3);
    }
}

void TUslOplIntrnl::deferralText(QString& text) {
    text.clear();
    if (!checkDelayDay())
        return;
    const QString days = cxMaskEditDelayDay->text();
    text = QStringLiteral("Оплата ") + cxLookupComboBox1->currentText() +
           QStringLiteral(" в течение ") + days + u' ' + cxComboBox5->currentText() + u' ' +
           cxLookupComboBox3->currentText();
    text.replace(kBankDays, declineDays(1, 1, days.toInt()));
}

void TUslOplIntrnl::mixedPaymentText(QString& text) {
    text.clear();
    if (!checkDelayDay())
        return;
    const QString days = cxMaskEditDelayDay->text();
    QString moment = cxLookupComboBox3->currentText();
    QString tail;
    if (untilWord().match(moment).hasMatch()) {
        // Each word "до" takes the day count after it; words that merely
        // contain the letters ("договора") stay as they are.
        moment.replace(untilWord(), QStringLiteral("\\1 ") + days + u' ');
        tail = QStringLiteral(" и ") + cxMaskEditDelay->text() + QStringLiteral("% ") + moment;
    } else {
        tail = QStringLiteral(" и ") + cxMaskEditDelay->text() + QStringLiteral("% в течение ") +
               days + cxComboBox5->currentText() + u' ' + moment;
        tail.replace(kBankDays, declineDays(1, 1, days.toInt()));
    }
    QString prepayment;
    prepaymentText(prepayment);
    if (!prepayment.isEmpty())
        text = prepayment + tail;
}

QString TUslOplIntrnl::formGoodsUslOpl(int iProcents) {
    QString text;
    if (iProcents == 0)
        deferralText(text);
    else if (iProcents == 100)
        prepaymentText(text);
    else
        mixedPaymentText(text);
    return text;
}

QString TUslOplIntrnl::buildTermsText() {
    int p = 0;
    if (!percentValue(p)) {
        ui::prompter().inform(QStringLiteral("Неправильный ввод данных!"));
        return QString();
    }
    return formGoodsUslOpl(p);
}

QString TUslOplIntrnl::stringForm() {
    return QString();
}

// ---- saving

void TUslOplIntrnl::Button1Click() {
    const QString text = buildTermsText();
    cxMemo1->setPlainText(text);
    if (text.isEmpty())
        return; // refused: the popup stays open and nothing counts as saved
    saveToUslOplDb();
    bIsEdited = true;
    hidePopup();
}

void TUslOplIntrnl::Button2Click() {
    bIsEdited = false;
    hidePopup();
}

void TUslOplIntrnl::hidePopup() {
    if (QWidget* popup = parentWidget())
        popup->hide();
}

void TUslOplIntrnl::saveToUslOplDb() {
    table::Table& terms = stored();
    if (terms.isEmpty())
        terms.append();
    else
        terms.edit();
    try {
        terms.setValue(QStringLiteral("id_good"), dm_.goods_CDS->value(QStringLiteral("ID_GOOD")));
        saveDeliveries();
        if (!cxMaskEditPrep->text().isEmpty())
            terms.setValue(QStringLiteral("prepayment"), storedInt(cxMaskEditPrep->text()));
        savePrepaymentTerm();
        terms.setValue(QStringLiteral("prepayment_moment"), cxLookupComboBox2->keyValue());
        const int dayKind =
            containsCi(cxComboBox3->currentText(), QStringLiteral("календарн")) ? 2 : 1;
        terms.setValue(QStringLiteral("prepayment_day"), dayKind);
        if (!cxMaskEditDelay->text().isEmpty())
            terms.setValue(QStringLiteral("deferred_1"), storedInt(cxMaskEditDelay->text()));
        terms.setValue(QStringLiteral("deferred_term_1"), storedInt(cxMaskEditDelayDay->text()));
        terms.setValue(QStringLiteral("deferred_moment"), cxLookupComboBox3->keyValue());
        terms.setValue(QStringLiteral("deferred_day"), dayKind);
        saveSecondStage();
        terms.post();
    } catch (...) {
        terms.cancel();
        throw;
    }
}

void TUslOplIntrnl::saveDeliveries() {
    stored().setValue(QStringLiteral("deliveries"), cxLookupComboBox1->keyValue());
}

void TUslOplIntrnl::saveSecondStage() {
    stored().setValue(QStringLiteral("deferred_2"), QVariant());
    stored().setValue(QStringLiteral("deferred_term_2"), QVariant());
}

void TUslOplIntrnl::loadSecondStage() {}

void TUslOplIntrnl::savePrepaymentTerm() {
    // An emptied days text leaves the stored term as it was.
    if (!cxMaskEditPrepDay->text().isEmpty())
        stored().setValue(QStringLiteral("prepayment_term"), storedInt(cxMaskEditPrepDay->text()));
}

int TUslOplIntrnl::createWStrArray(core::TWideStringArray& wStrArray) {
    wStrArray.clear();
    const table::Table& terms = stored();
    for (const char* name : kStoredFields)
        wStrArray.append(terms.isEmpty() ? QString() : terms.fieldByName(field(name)).asString());
    return 1;
}

void TUslOplIntrnl::delRecord(int iIdGood) {
    table::Table& terms = stored();
    if (terms.isEmpty())
        return;
    const QVariant id = terms.value(QStringLiteral("id_good"));
    if (!id.isNull() && id.toInt() == iIdGood)
        terms.deleteRecord();
}

// ---- unit routines

QString declineDays(int dayKind, int caseForm, int count) {
    const int lastTwo = count % 100;
    const int last = count % 10;
    const bool genitive = caseForm == 1;
    QString day = QStringLiteral(" дней");
    QString bank = QStringLiteral(" банковских");
    QString calendar = QStringLiteral(" календарных");
    if (lastTwo >= 11 && lastTwo <= 19) {
        // " дней" in either form
    } else if (last == 1) {
        day = genitive ? QStringLiteral(" дня") : QStringLiteral(" день");
        bank = genitive ? QStringLiteral(" банковского") : QStringLiteral(" банковский");
        calendar = genitive ? QStringLiteral(" календарного") : QStringLiteral(" календарный");
    } else if (last >= 2 && last <= 4) {
        if (!genitive)
            day = QStringLiteral(" дня");
    }
    return (dayKind == 1 ? bank : calendar) + day;
}

void loadUslOplFromDB(core::Tdata_Mod& dataMod, int idSubmitted, int idLocal) {
    dataMod.GetUslOplFromDB(idSubmitted);
    const soap::ProviderDataSet& source = *dataMod.get_usl_opl_db_CDS;
    table::Table& terms = *dataMod.usl_opl_db_CDS;
    terms.append();
    try {
        terms.setValue(QStringLiteral("id_good"), idLocal);
        for (const char* name : kStoredFields) {
            const table::Field* from = source.isEmpty() ? nullptr : source.findField(field(name));
            terms.setValue(field(name), from ? from->value() : QVariant());
        }
        terms.post();
    } catch (...) {
        terms.cancel();
        throw;
    }
}

} // namespace arb::bidform
