#pragma once
// Loads the grid components' localisation file from a folder into the
// program's grid localizer, when the file is there.

#include <QString>

namespace arb::core {

inline constexpr const char* GridLocalizationFile = "DevExRus100Proc.ini";

// True when the file was found and loaded; otherwise nothing changes.
bool loadGridLocalization(const QString& folder);

} // namespace arb::core
