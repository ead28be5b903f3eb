#pragma once
// Russian texts for the grids and trees, from the grid components'
// localisation file ("DevExRus100Proc.ini") when it lies beside the
// program. The file is an ini file: one section per language, named by the
// language's locale id ("1049" for Russian) or by its name, holding
// key=value lines, where the keys are the names of the grids' built-in
// texts. Without the file (or before it is activated) every text stays the
// built-in one.

#include "platform/text/ini_file.h"

#include <QString>

namespace arb::ui {

class GridLocalizer {
public:
    // Keys of the built-in texts our views use, with the built-in values.
    static constexpr const char* NoDataKey = "scxGridNoDataInfoText";
    static constexpr const char* NoDataText = "<No data to display>";

    // Reads the file; false (and nothing kept) when it cannot be read.
    bool loadFromFile(const QString& path);
    // Back to the built-in texts, nothing loaded.
    void clear();
    // Reads ini text; used by loadFromFile.
    void loadFromText(const QString& text);
    // Chooses the language section: "Русский" selects the Russian one
    // (section "Русский" or "1049").
    void setLanguage(const QString& language);
    void setActive(bool on) { active_ = on; }
    bool active() const { return active_; }
    QString language() const { return language_; }
    bool hasSection(const QString& section) const { return ini_.sectionExists(section); }

    // The localised text of `key`, or `builtIn` while inactive or when the
    // chosen section has no such key.
    QString text(const QString& key, const QString& builtIn) const;
    QString noDataText() const { return text(QLatin1String(NoDataKey), QLatin1String(NoDataText)); }

private:
    text::IniFile ini_;
    QString language_;
    QString section_;
    bool active_ = false;
};

// The program's localizer (inactive until the main window loads the file).
GridLocalizer& gridLocalizer();

} // namespace arb::ui
