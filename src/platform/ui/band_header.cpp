/*
 * Draws a horizontal header in two layers: a strip of bands on top, each spanning its columns, and
 * the ordinary column captions beneath. The schema supplies the bands and their columns, while
 * positions are read from the live sections, so bands follow scrolling and resizing. sizeHint
 * reserves the height of both layers, paintSection keeps captions out of the strip, and paintEvent
 * fills the strip last.
 */
#include "platform/ui/band_header.h"

#include "platform/ui/grid_schema.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionHeader>

namespace arb::ui {

BandHeaderView::BandHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
}

void BandHeaderView::setSchema(GridSchema* schema) {
    if (schema_ != nullptr)
        disconnect(schema_, nullptr, this, nullptr);
    schema_ = schema;
    // A schema change just repaints: the header's height depends on whether a schema is set, not
    // on its content.
    if (schema_ != nullptr)
        connect(schema_, &GridSchema::changed, this, [this] { viewport()->update(); });
    updateGeometry();
    emit geometriesChanged(); // the view makes room for the new height
    viewport()->update();
}

void BandHeaderView::setBandHeight(int height) {
    bandHeight_ = height;
    updateGeometry();
    emit geometriesChanged(); // the view makes room for the new height
    viewport()->update();
}

void BandHeaderView::setColumnCaptionsVisible(bool visible) {
    columnCaptions_ = visible;
    updateGeometry();
    emit geometriesChanged(); // the view makes room for the new height
    viewport()->update();
}

int BandHeaderView::columnCaptionHeight() const {
    if (!columnCaptions_)
        return 0;
    // Room for two lines of text plus 8 pixels: a font height of 16 gives 40.
    return 2 * fontMetrics().height() + 8;
}

QSize BandHeaderView::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    size.setHeight((schema_ != nullptr ? bandHeight_ : 0) + columnCaptionHeight());
    return size;
}

// In viewport coordinates; a null rectangle means there is nothing to draw or hit. Columns at x 0
// and 50, 50 and 70 wide, give a band from 0 to 120.
QRect BandHeaderView::bandRect(int band) const {
    const GridSchema* schema = schema_.data();
    if (schema == nullptr || band < 0 || band >= schema->bandCount() || !schema->band(band).visible)
        return QRect();
    int left = 0, right = -1;
    bool any = false;
    for (int c : schema->bandColumns(band)) {
        // The schema may list columns beyond the header's current sections.
        if (c >= count() || isSectionHidden(c))
            continue;
        const int x = sectionViewportPosition(c);
        const int end = x + sectionSize(c);
        // The any flag makes the first column set both edges. Scrolled-out columns have negative
        // positions, so comparing with the starting 0 and -1 would give wrong edges.
        if (!any || x < left)
            left = x;
        if (!any || end > right)
            right = end;
        any = true;
    }
    if (!any || right <= left)
        return QRect();
    return QRect(left, 0, right - left, bandHeight_);
}

// Gives -1 for a point below the strip or over no band, since null rectangles contain no point.
// Where bands overlap, the lowest index wins.
int BandHeaderView::bandAt(const QPoint& pos) const {
    const GridSchema* schema = schema_.data();
    if (schema == nullptr)
        return -1;
    for (int b = 0; b < schema->bandCount(); ++b) {
        if (bandRect(b).contains(pos))
            return b;
    }
    return -1;
}

void BandHeaderView::paintBand(QPainter* painter, const QRect& rect, const QString& caption) const {
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = rect;
    option.section = 0;
    option.position = QStyleOptionHeader::Middle;
    option.textAlignment = Qt::AlignCenter;
    // This draws the section's background; the caption is drawn separately below so that it can
    // wrap.
    style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
    painter->save();
    painter->setPen(palette().color(QPalette::ButtonText));
    painter->drawText(rect.adjusted(3, 2, -3, -2), Qt::AlignCenter | Qt::TextWordWrap, caption);
    painter->restore();
}

void BandHeaderView::paintEvent(QPaintEvent* event) {
    // The base class must paint first, calling paintSection for the columns; the bands then go
    // over its result.
    QHeaderView::paintEvent(event);
    const GridSchema* schema = schema_.data();
    if (schema == nullptr)
        return;
    QPainter painter(viewport());
    for (int b = 0; b < schema->bandCount(); ++b) {
        const QRect r = bandRect(b);
        if (r.isValid() && r.intersects(event->rect()))
            paintBand(&painter, r, schema->band(b).caption);
    }
}

void BandHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    const int top = schema_ != nullptr ? bandHeight_ : 0;
    if (!columnCaptions_ || rect.height() <= top)
        return;
    // With a band height of 40, a section 80 high keeps its lower 40 pixels for the caption.
    QHeaderView::paintSection(painter, rect.adjusted(0, top, 0, 0), logicalIndex);
}

} // namespace arb::ui
