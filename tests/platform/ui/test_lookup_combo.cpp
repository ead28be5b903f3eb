// The lookup combo reports its close-up after the choice made in its list
// has become the combo's row, however the trader made it.

#include "platform/ui/lookup_combo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

using arb::ui::TLookupComboBox;

namespace {

struct Chooser {
    TLookupComboBox combo;
    QList<int> rowsAtCloseUp;
    int activated = 0;

    Chooser() {
        combo.addItems({QStringLiteral("Круглый лес"), QStringLiteral("Пиломатериалы"),
                        QStringLiteral("Шпон")});
        combo.setCurrentIndex(0);
        QObject::connect(&combo, &TLookupComboBox::closeUp,
                         [this] { rowsAtCloseUp.append(combo.currentIndex()); });
        QObject::connect(&combo, &QComboBox::activated, [this] { ++activated; });
        combo.show();
        combo.showPopup();
        QCoreApplication::processEvents();
    }
    QAbstractItemView* list() { return combo.view(); }
    void point(int row) { list()->setCurrentIndex(combo.model()->index(row, 0)); }
};

} // namespace

TEST(LookupCombo, TheCloseUpSeesTheRowChosenWithEnterOrTheMouse) {
    {
        Chooser c;
        c.point(2);
        QTest::keyClick(c.list(), Qt::Key_Return);
        EXPECT_EQ(c.rowsAtCloseUp, QList<int>({2}));
        EXPECT_EQ(c.combo.currentIndex(), 2);
        EXPECT_EQ(c.activated, 1); // Qt's own choice still follows
    }
    {
        Chooser c;
        c.point(1);
        const QRect item = c.list()->visualRect(c.combo.model()->index(1, 0));
        // Qt takes no release that comes right after the list opened.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseRelease(c.list()->viewport(), Qt::LeftButton, {}, item.center());
        EXPECT_EQ(c.rowsAtCloseUp, QList<int>({1}));
        EXPECT_EQ(c.combo.currentIndex(), 1);
    }
    {
        // Escape leaves the row the combo had, whatever row the list pointed at.
        Chooser c;
        c.point(2);
        QTest::keyClick(c.list(), Qt::Key_Escape);
        EXPECT_EQ(c.rowsAtCloseUp, QList<int>({0}));
        EXPECT_EQ(c.combo.currentIndex(), 0);
    }
}
