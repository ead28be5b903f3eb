#pragma once
// The in-place editors of a banded grid, one delegate for every column of
// a GridSchema: each column gets the editor its schema entry names (masked
// text, spin, money, lookup over a provider table, popup hosting a frame,
// check, combo, memo). The form's handlers hook in through the signals
// (an editor started, a list or popup opening and closing, a value
// changed) and the validation hook; they may make an open editor read-only
// or show another value in it.

#include "platform/ui/grid_schema.h"

#include <QHash>
#include <QPersistentModelIndex>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

class QLineEdit;
class QToolButton;

namespace arb::ui {

class FramePopup;

// A memo editor: Enter ends the edit instead of breaking the line; its
// context menu offers "Отменить", "Вырезать", "Копировать", "Вставить",
// "Удалить", "Выделить все".
class MemoEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MemoEdit(QWidget* parent = nullptr);
    // The context menu's items, in order (built afresh for each menu).
    QMenu* createMenu();

signals:
    void finished();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// The cell of a popup column: the cell's text (read-only) with a drop
// button; the button, F4 or Alt+Down opens the frame in a drop-down window.
class PopupEdit : public QWidget {
    Q_OBJECT
public:
    PopupEdit(std::function<QWidget*()> frame, int popupHeight, QWidget* parent = nullptr);
    ~PopupEdit() override;

    void setText(const QString& text);
    QString text() const;
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool isReadOnly() const { return readOnly_; }

    void openPopup();
    void closePopup();
    bool isPopupOpen() const;
    FramePopup* popup() const { return popup_; }

signals:
    void aboutToOpen(); // before the frame shows (the handler fills it)
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<QWidget*()> frame_;
    int popupHeight_ = 0;
    bool readOnly_ = false;
    QLineEdit* line_ = nullptr;
    QToolButton* button_ = nullptr;
    FramePopup* popup_ = nullptr;
};

class ColumnDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ColumnDelegate(GridSchema* schema, QObject* parent = nullptr);

    GridSchema* schema() const { return schema_; }
    void setSchema(GridSchema* schema) { schema_ = schema; }

    // The next editor opens its list or popup as soon as it shows (the
    // grid's drop-down key).
    void requestDropDown() { dropDownPending_ = true; }
    void cancelDropDown() { dropDownPending_ = false; }
    // Opens the list or popup of an editor; false for an editor without one.
    static bool openDropDown(QWidget* editor);

    // The value an editor holds, and showing another one in it.
    QVariant editorValue(QWidget* editor) const;
    void setEditorValue(QWidget* editor, const QVariant& value) const;
    static void setEditorReadOnly(QWidget* editor, bool readOnly);
    static bool isEditorReadOnly(QWidget* editor);
    // The cell an open editor edits; invalid for another widget.
    QModelIndex indexOf(const QWidget* editor) const;
    // The open editor of a cell, or nullptr.
    QWidget* editorFor(const QModelIndex& index) const;
    // The view closed the editor (it is deleted later): it edits nothing now.
    void editorClosed(QWidget* editor) { editing_.remove(editor); }

    // Asked before a value goes into the row: false keeps the row as it is
    // (the editor closes unchanged); the hook may change the value.
    std::function<bool(const QModelIndex& index, QVariant& value)> validate;

    // Asked before a cell is drawn: it may fill the cell's background (the
    // default drawing follows) or draw the whole cell and answer true (the
    // default drawing is skipped). Grid lines are drawn in either case.
    std::function<bool(QPainter* painter, const QStyleOptionViewItem& option,
                       const QModelIndex& index)>
        customDraw;

    // Grid lines drawn to the right of and below every cell.
    void setGridLines(bool on, const QColor& colour = Qt::black) {
        gridLines_ = on;
        gridColour_ = colour;
    }

    // The text a cell shows (the column's display text, money grouped).
    QString cellText(const QModelIndex& index) const;
    // Money text as a cell shows it: `decimals` digits after ",", no-break
    // spaces between the thousands.
    static QString moneyDisplay(const QVariant& value, int decimals);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

signals:
    void editorStarted(const QModelIndex& index, QWidget* editor);
    void popupOpening(const QModelIndex& index, QWidget* editor);
    void popupClosed(const QModelIndex& index, QWidget* editor);
    void valueChanged(const QModelIndex& index, QWidget* editor);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const GridColumn* columnOf(const QModelIndex& index) const;
    void finishEditor(QWidget* editor);

    QPointer<GridSchema> schema_;
    mutable QHash<const QWidget*, QPersistentModelIndex> editing_;
    mutable bool dropDownPending_ = false;
    bool gridLines_ = false;
    QColor gridColour_ = Qt::black;
};

} // namespace arb::ui
