#pragma once
// A horizontal header that draws band captions above the column captions:
// each visible band spans the shown columns it holds. The column captions
// can be switched off, leaving the bands alone (as the goods tree shows).

#include <QHeaderView>
#include <QPointer>

namespace arb::ui {

class GridSchema;

class BandHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit BandHeaderView(QWidget* parent = nullptr);

    void setSchema(GridSchema* schema);
    GridSchema* schema() const { return schema_; }

    void setBandHeight(int height);
    int bandHeight() const { return bandHeight_; }
    void setColumnCaptionsVisible(bool visible);
    bool columnCaptionsVisible() const { return columnCaptions_; }

    // The band drawn over a point of the header (viewport coordinates), or -1.
    int bandAt(const QPoint& pos) const;
    // Where a band is drawn, in viewport coordinates; empty when not shown.
    QRect bandRect(int band) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    int columnCaptionHeight() const;
    void paintBand(QPainter* painter, const QRect& rect, const QString& caption) const;

    QPointer<GridSchema> schema_;
    int bandHeight_ = 60;
    bool columnCaptions_ = true;
};

} // namespace arb::ui
