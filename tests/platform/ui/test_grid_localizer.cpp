#include "platform/ui/grid_localizer.h"

#include <gtest/gtest.h>

using namespace arb;

TEST(GridLocalizer, ASectionNamedInRussianAndUtf8TextAreRead) {
    ui::GridLocalizer loc;
    loc.loadFromText(QStringLiteral("[Русский]\nscxGridNoDataInfoText = <Нет данных>\n"));
    EXPECT_EQ(loc.noDataText(), QStringLiteral("<No data to display>")); // not active yet
    loc.setActive(true);
    loc.setLanguage(QStringLiteral("Русский"));
    EXPECT_EQ(loc.noDataText(), QStringLiteral(" <Нет данных>"));
}
