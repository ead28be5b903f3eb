#pragma once
// The rules of one goods-tree column in one place: where the trader may
// edit it, what its list or popup does when it opens and closes, what a
// changed value sets off, and how an entered value is checked. The base
// form keeps one rule object per column and its delegate calls them.

#include "platform/table/table.h"

#include <QModelIndex>
#include <QString>
#include <QVariant>
#include <functional>

class QWidget;

namespace arb::bidform {

class TMain_Parent_Form;

struct TColumnRule {
    QString column; // "start_price_Column"
    // Editing: on positions (level 1) only the columns that say so; on a lot
    // the row needs a species unless the column is always editable; `allow`
    // narrows it further for a lot row.
    bool onPositions = false;
    bool always = false;
    std::function<bool()> allow;
    // Handlers; each is optional.
    std::function<void(QWidget* editor)> initPopup;
    std::function<void(QWidget* editor)> closeUp;
    std::function<void(QWidget* editor)> valueChanged;
    // false keeps the row's old value; the rule may change the value.
    std::function<bool(QVariant& value)> validate;
};

// Everything a batch edit of goods_CDS changes about the table and the tree
// comes back when it ends, also on an error: the filter and its state, the
// current row (by its id_good), the controls and the tree's redraw.
class TGoodsBatch {
public:
    TGoodsBatch(table::Table& goods, QWidget* view);
    ~TGoodsBatch();
    TGoodsBatch(const TGoodsBatch&) = delete;
    TGoodsBatch& operator=(const TGoodsBatch&) = delete;
    // Another row is current at the end (its id_good).
    void setReturnTo(const QVariant& idGood) { id_ = idGood; }

private:
    table::Table& goods_;
    QWidget* view_;
    QString filter_;
    bool filtered_;
    QVariant id_;
    bool updates_;
};

// The message of a refused grid entry.
QString gridInputError();

} // namespace arb::bidform
