#include "core/main/localization.h"

#include "platform/ui/grid_localizer.h"

#include <QDir>
#include <QFileInfo>

namespace arb::core {

bool loadGridLocalization(const QString& folder) {
    const QString path = QDir(folder).filePath(QLatin1String(GridLocalizationFile));
    if (!QFileInfo::exists(path))
        return false;
    ui::GridLocalizer& localizer = ui::gridLocalizer();
    if (!localizer.loadFromFile(path))
        return false;
    localizer.setActive(true);
    localizer.setLanguage(QStringLiteral("Русский"));
    return true;
}

} // namespace arb::core
