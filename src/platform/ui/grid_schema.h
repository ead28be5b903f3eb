#pragma once
// The bands and columns of a banded grid, as data: which columns a band
// holds, their captions, the fields they are bound to, what editor each
// column has and what is shown. The band tree view draws itself from it,
// and checks read it (the caption of the visible band that shows a field,
// the visible columns of a band). Model column i is schema column i; hidden
// columns stay in the model.

#include "platform/table/table.h"
#include "platform/ui/table_column.h"

#include <QModelIndex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

class QWidget;

namespace arb::ui {

enum class EditorKind {
    None,   // shown, never edited
    Text,   // plain line
    Masked, // line held to a regular expression
    Spin,   // whole number between a minimum and a maximum
    Money,  // amount with "," decimals
    Lookup, // drop-down list over a provider table; the cell takes the key
    Popup,  // drop-down window hosting a frame the caller supplies
    Check,  // Boolean check box
    Combo,  // fixed list of texts; the cell takes the text
    Memo,   // several lines; Enter ends the edit
};

// A drop-down list over a provider table: the rows of `table`, shown by
// `listFields`; the cell takes the value of `keyField` of the row chosen
// (and the table's cursor stands on that row).
struct LookupSpec {
    table::Table* table = nullptr;
    QString keyField;
    QStringList listFields; // empty: the key field alone
    int dropDownWidth = 0;  // pixels; 0: the cell's width
};

struct ColumnEditor {
    EditorKind kind = EditorKind::None;
    bool readOnly = false; // the editor opens (a list still drops) but changes nothing
    // A choice from the list goes into the row when the list closes, not
    // only when the edit ends.
    bool immediatePost = false;
    int maxLength = 0;            // 0: the field's own
    QString mask;                 // Masked: the whole text must match (a prefix may be typed)
    int minimum = 0, maximum = 0; // Spin
    int decimals = 2;             // Money: digits after ","
    LookupSpec lookup;            // Lookup
    QStringList items;            // Combo
    // Popup: the frame shown in the drop-down window (owned by the caller,
    // lent to the window while it is open) and its first height.
    std::function<QWidget*()> frame;
    int popupHeight = 0;
};

struct GridColumn {
    QString name;  // "start_price_Column"
    QString field; // bound field, looked up without regard to case
    QString caption;
    int band = 0;
    bool visible = true;
    int width = 100;
    ColumnEditor editor;
    // The text a cell shows instead of the field's own; empty: the field's.
    std::function<QString(const QModelIndex& index)> displayText;
};

struct GridBand {
    QString caption;
    bool visible = true;
};

class GridSchema : public QObject {
    Q_OBJECT
public:
    explicit GridSchema(QObject* parent = nullptr) : QObject(parent) {}

    // Appends a band; returns its index.
    int addBand(const QString& caption, bool visible = true);
    // Appends a column to its band; returns its (model) column index.
    // Throws std::invalid_argument for a band that does not exist or a name
    // already taken.
    int addColumn(GridColumn column);

    int bandCount() const { return int(bands_.size()); }
    const GridBand& band(int index) const { return bands_.at(size_t(index)); }
    int columnCount() const { return int(columns_.size()); }
    const GridColumn& column(int index) const { return columns_.at(size_t(index)); }
    // -1 when there is no column of that name (names compare without case).
    int columnIndex(const QString& name) const;
    // Columns of the band in their order.
    std::vector<int> bandColumns(int band) const;

    void setBandVisible(int band, bool visible);
    void setBandCaption(int band, const QString& caption);
    void setColumnVisible(int column, bool visible);
    void setColumnReadOnly(int column, bool readOnly);

    // A column is shown when it and its band are visible.
    bool isColumnShown(int column) const;
    std::vector<int> shownColumns() const;
    std::vector<int> visibleBands() const;
    // The first shown column bound to the field, or -1.
    int shownColumnOfField(const QString& field) const;
    // Caption of the visible band that shows a column bound to the field;
    // empty when no shown column is bound to it.
    QString bandCaptionOfField(const QString& field) const;

    // The columns as the table models take them.
    std::vector<TableColumn> tableColumns() const;

signals:
    // Visibility, captions or editors changed.
    void changed();

private:
    std::vector<GridBand> bands_;
    std::vector<GridColumn> columns_;
};

} // namespace arb::ui
