#pragma once
// The delivery period of a lot, edited in a frame that drops down from the
// lot row's delivery-term cell: a term, a "from" point for it, start and end
// dates, the adjustable-price flag of a long-term deal and, for sale lots of
// round timber, the quarterly delivery schedule.
//
// The frame works on the data module's tables: the lot is the current row
// of goods_CDS, the values being edited sit in the one working row of
// goodsLocalCDS (appended by loadLocalGoods, gone when the popup closes),
// the schedule rows of every lot sit in quarterValCDS, and the term and
// "from" point lists are term_CDS and GetDelivMethod_CDS. Dates are texts
// "dd.mm.yyyy" in the lot and working rows and real dates in quarterValCDS.
//
// Three variants: TdeliveryPeriodFrame (the full frame, with the schedule),
// TdeliveryPeriodExport (no schedule; the flag only for long terms) and
// TdeliveryPeriodDomestic (the flag never offered).

#include <QDate>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QSortFilterProxyModel;
class QTableView;

namespace arb::core {
class Tdata_Mod;
}
namespace arb::table {
class Table;
}
namespace arb::ui {
class TDateEdit;
class TLookupComboBox;
class TableModel;
} // namespace arb::ui

namespace arb::bidform {

class IMainForm;

class TdeliveryPeriodFrame : public QWidget {
    Q_OBJECT
public:
    // The frame belongs to its form (`owner`, also its parent until a popup
    // takes it). Without a data module or main window given, the process-wide
    // ones are used; the main window may also come from the owning form.
    explicit TdeliveryPeriodFrame(QWidget* owner, core::Tdata_Mod* dataMod = nullptr,
                                  IMainForm* mainForm = nullptr);
    ~TdeliveryPeriodFrame() override;

    // ---- the variants' operations
    // Error text of the current lot's schedule; empty when it is acceptable.
    virtual QString checkGraphic();
    // Rebuilds the current lot's schedule rows, one per calendar quarter.
    virtual void buildGraphic();
    virtual QString passPeriodText(const QString& text);
    // The schedule text of the current lot (empty without volumes).
    virtual QString textGraphicPrepare();
    // Validates the lot's saved period, showing the first failure.
    virtual bool checkDeliveryPeriodIsTrue(int iIdGood, int iBidType);
    // Adjusts the controls to the working row.
    virtual void setInterface();

    // ---- operations the bid forms call (on the current goods_CDS row)
    // Shows only the current lot's schedule rows.
    void setFilter();
    // Appends the working row from the lot; opens the lists when empty.
    void loadLocalGoods();
    void setHalfWindow();
    void setHalfWindowWithLongTermDeal();
    void setHalfWindowWithGraphic(int iTemp);
    void setForReady();
    void setForNotReady();
    // Writes the working row back into the lot; a lot left without a term
    // loses its schedule rows.
    void saveToGoods();
    // The term text the lot row shows.
    QString textPrepare();
    // The lot's `deliv_graphic_arr`: 0 for a purchase (nothing built), 1 when
    // built or not needed, -2 when the adjustable-price flag is set on a
    // round timber lot without schedule rows.
    int createWStrArray(QStringList& wStrArray, int& iWStrSize, int iIdGood);
    // Deletes the current lot's schedule rows.
    void delRecords();
    // Writes a value into a field of the working row.
    void writeCDS(const QVariant& vVal, const QString& sFieldName);
    // Height the frame asks of its popup; the popup follows on request.
    void setWindowSize(int iSize);

    // Closing the popup over a lot: the working row is saved into the lot,
    // `afterSave` runs (an export form's VAT defaults), the period is
    // validated, the lot's `combined_sort` takes the term text when it holds
    // and Null when not, and the working row is deleted in both cases.
    // Returns whether the period holds.
    bool closeToLot(const std::function<void()>& afterSave = {});

    // Called with the frame whenever it asks its popup for a new height.
    using ResizeRequest = std::function<void(TdeliveryPeriodFrame&)>;
    void setOnRequestFormResize(ResizeRequest handler) {
        FOnRequestFormResize = std::move(handler);
    }

    // What the adjustable-price flag may do: 0 never shown, 1 shown for long
    // periods, 2 also builds the schedule.
    int checkBoxAndGraphic() const { return iCheckBoxAndGraphic; }
    int windowHeightSave() const { return iWindowHeightSave; }

    int iWindowHeight = 342;
    int iSetForReady = 0;
    QString sLongTermDeal;

    // ---- controls
    QGroupBox* delivery_period_Group = nullptr; // "Срок поставки"
    ui::TLookupComboBox* delivery_period_Combo = nullptr;
    ui::TLookupComboBox* begin_period_Combo = nullptr;
    QGroupBox* dates_Group = nullptr; // "Даты поставки"
    QLabel* start_date_Label = nullptr;
    ui::TDateEdit* start_date_Edit = nullptr;
    QLabel* end_date_Label = nullptr;
    ui::TDateEdit* end_date_Edit = nullptr;
    QCheckBox* alter_price_CheckBox1 = nullptr;
    QLabel* Label4 = nullptr;
    QGroupBox* Panel2 = nullptr; // "График поставки"
    QTableView* graphic_Grid = nullptr;
    QLabel* graphic_sum_Label = nullptr; // footer: sum of the volumes

protected:
    TdeliveryPeriodFrame(QWidget* owner, core::Tdata_Mod* dataMod, IMainForm* mainForm,
                         int windowHeight, int checkBoxAndGraphic);

    // ---- handlers, replaced by the variants
    virtual void delivery_period_ComboPropertiesCloseUp();
    virtual void flagChanged();
    virtual void start_date_EditPropertiesCloseUp();
    virtual void end_date_EditPropertiesCloseUp();
    void begin_period_ComboPropertiesCloseUp();
    void delivery_period_ComboPropertiesInitPopup();

    // ---- steps the variants share
    // The full frame's step after a date editor closed (which: 0 start,
    // 1 end); false when the entry was refused and nothing was written.
    bool dateCloseUp(int which);
    // The export frame's term choice; the domestic one skips the flag.
    void exportTermChosen(bool withFlag);
    // The export frame's interface.
    void exportInterface();
    // The full frame's flag handler; the export one.
    void fullFlagChanged();
    void exportFlagChanged();
    bool exportCheck(int iIdGood, int iBidType);

    void openTermLists();
    void enableDates(bool a, bool b);
    void clearBtnClick();
    bool checkIsLongPeriodInterval(int n);
    void refreshLongTermBox();
    void refreshBoxAfterDates();
    // Session start from the main window's session date text (its first
    // word); false with a message when that word is no date.
    bool sessionStartDate(QDate& out, bool dateEntry);
    bool isNotAfterSessionStart(const QDate& d, const QDate& sessionStart) const;
    bool checkDateAfterSession(int which, const QDate& d, const QDate& sessionStart);

    // The flag as the row says, without running its handler.
    void setFlagQuietly(bool checked);
    void hideFlag(bool uncheck);
    // Combos and editors show the working row.
    void showLocalRow();
    // The first steps of every variant's interface: the controls show the
    // working row, the flag is cleared when the row's is, editors of unset
    // dates are disabled. Returns the row's is_active.
    QVariant interfaceFromRow();
    // A term given by both dates: no "from" point, both dates open.
    void termByDatesControls();
    // The controls as the construction leaves them for the working row.
    void baselineControls();

    QVariant local(const QString& field) const;
    QString localText(const QString& field) const;
    QVariant lot(const QString& field) const;
    QString lotText(const QString& field) const;
    // A field of the term / "from" point named `text` in its list; Null when
    // the list does not hold it.
    QVariant termField(const QString& text, const QString& field) const;
    QVariant methodField(const QString& text, const QString& field) const;
    int localIdTerm() const;
    int localIdDelivMethod() const;
    QVariant localPeriod() const;
    int idSessionType() const;
    void filterTo(int idGood, int bidType);
    QString graphicError() const; // over the rows the filter shows
    bool checkPeriod(int iIdGood, int iBidType, bool exportRules);
    void showMessage(const QString& text);
    // Runs a handler at the event boundary: errors reach the application's
    // handler.
    void guarded(void (TdeliveryPeriodFrame::*handler)());
    void updateGraphicSum();

    core::Tdata_Mod& dm() const { return *dataMod_; }
    IMainForm* mainWindow() const;

    int iCheckBoxAndGraphic = 0;
    int iWindowHeightSave = 342;

private:
    void build();
    void requestResize();

    ResizeRequest FOnRequestFormResize;
    core::Tdata_Mod* dataMod_ = nullptr;
    IMainForm* mainForm_ = nullptr;
    QPointer<QWidget> owner_;
    ui::TableModel* termModel_ = nullptr;
    ui::TableModel* methodModel_ = nullptr;
    ui::TableModel* graphicModel_ = nullptr;
    QSortFilterProxyModel* graphicSorted_ = nullptr;
};

class TdeliveryPeriodExport : public TdeliveryPeriodFrame {
    Q_OBJECT
public:
    explicit TdeliveryPeriodExport(QWidget* owner, core::Tdata_Mod* dataMod = nullptr,
                                   IMainForm* mainForm = nullptr);

    QString checkGraphic() override;
    void buildGraphic() override;
    QString textGraphicPrepare() override;
    bool checkDeliveryPeriodIsTrue(int iIdGood, int iBidType) override;
    void setInterface() override;

protected:
    void delivery_period_ComboPropertiesCloseUp() override;
    void flagChanged() override;
    void start_date_EditPropertiesCloseUp() override;
    void end_date_EditPropertiesCloseUp() override;
};

class TdeliveryPeriodDomestic : public TdeliveryPeriodExport {
    Q_OBJECT
public:
    explicit TdeliveryPeriodDomestic(QWidget* owner, core::Tdata_Mod* dataMod = nullptr,
                                     IMainForm* mainForm = nullptr);

    void setInterface() override;

protected:
    void delivery_period_ComboPropertiesCloseUp() override;
    void start_date_EditPropertiesCloseUp() override;
    void end_date_EditPropertiesCloseUp() override;
};

} // namespace arb::bidform
