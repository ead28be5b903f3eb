/*
 * Keeps bands and columns in two append-only lists whose positions serve as their indices. Bands
 * come first, because addColumn rejects a column whose band does not exist yet; a column then
 * counts as shown only if its own flag and its band's are both set. The setters change one value
 * and emit changed, while the queries compute their answers from the lists on each call.
 */
#include "platform/ui/grid_schema.h"

#include <stdexcept>

namespace arb::ui {

int GridSchema::addBand(const QString& caption, bool visible) {
    bands_.push_back({caption, visible});
    emit changed();
    return bandCount() - 1;
}

int GridSchema::addColumn(GridColumn column) {
    // Both checks come before the push, so a rejected column leaves the schema as it was and no
    // signal goes out. This one also lets isColumnShown index bands_ by a column's band without
    // testing it.
    if (column.band < 0 || column.band >= bandCount())
        throw std::invalid_argument("grid column " + column.name.toStdString() + ": no band " +
                                    std::to_string(column.band));
    if (columnIndex(column.name) >= 0)
        throw std::invalid_argument("grid column " + column.name.toStdString() +
                                    " is there already");
    columns_.push_back(std::move(column));
    emit changed();
    return columnCount() - 1;
}

int GridSchema::columnIndex(const QString& name) const {
    for (int c = 0; c < columnCount(); ++c) {
        if (columns_[size_t(c)].name.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

std::vector<int> GridSchema::bandColumns(int band) const {
    std::vector<int> out;
    for (int c = 0; c < columnCount(); ++c) {
        if (columns_[size_t(c)].band == band)
            out.push_back(c);
    }
    return out;
}

void GridSchema::setBandVisible(int band, bool visible) {
    // at() throws std::out_of_range for a bad index, and an equal value ends the call before
    // changed() is emitted; the other setters follow the same pattern.
    GridBand& b = bands_.at(size_t(band));
    if (b.visible == visible)
        return;
    b.visible = visible;
    emit changed();
}

void GridSchema::setBandCaption(int band, const QString& caption) {
    GridBand& b = bands_.at(size_t(band));
    if (b.caption == caption)
        return;
    b.caption = caption;
    emit changed();
}

void GridSchema::setColumnVisible(int column, bool visible) {
    GridColumn& c = columns_.at(size_t(column));
    if (c.visible == visible)
        return;
    c.visible = visible;
    emit changed();
}

void GridSchema::setColumnReadOnly(int column, bool readOnly) {
    GridColumn& c = columns_.at(size_t(column));
    if (c.editor.readOnly == readOnly)
        return;
    c.editor.readOnly = readOnly;
    emit changed();
}

bool GridSchema::isColumnShown(int column) const {
    if (column < 0 || column >= columnCount())
        return false;
    const GridColumn& c = columns_[size_t(column)];
    return c.visible && bands_[size_t(c.band)].visible;
}

std::vector<int> GridSchema::shownColumns() const {
    std::vector<int> out;
    for (int c = 0; c < columnCount(); ++c) {
        if (isColumnShown(c))
            out.push_back(c);
    }
    return out;
}

std::vector<int> GridSchema::visibleBands() const {
    std::vector<int> out;
    for (int b = 0; b < bandCount(); ++b) {
        if (bands_[size_t(b)].visible)
            out.push_back(b);
    }
    return out;
}

int GridSchema::shownColumnOfField(const QString& field) const {
    // Hidden columns are passed over: if columns 2 and 5 are both bound to the field and only 5 is
    // shown, the result is 5.
    for (int c = 0; c < columnCount(); ++c) {
        if (isColumnShown(c) && columns_[size_t(c)].field.compare(field, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

QString GridSchema::bandCaptionOfField(const QString& field) const {
    const int c = shownColumnOfField(field);
    return c < 0 ? QString() : bands_[size_t(columns_[size_t(c)].band)].caption;
}

std::vector<TableColumn> GridSchema::tableColumns() const {
    std::vector<TableColumn> out;
    out.reserve(columns_.size());
    // Hidden columns are included, since dropping one would shift the model indices after it. A
    // Check column gets editable false and check true; readOnly plays no part here.
    for (const GridColumn& c : columns_) {
        const bool check = c.editor.kind == EditorKind::Check;
        // Lookups and popups write through their editor (or their handlers).
        const bool editable = c.editor.kind != EditorKind::None && !check;
        out.push_back({c.field, c.caption, editable, check});
    }
    return out;
}

} // namespace arb::ui
