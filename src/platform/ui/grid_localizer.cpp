/*
 * Answers text lookups from one section of a loaded ini file, falling back to the caller's
 * built-in text. Loading and setLanguage may come in either order, because each load picks the
 * section again for the remembered language.
 */
#include "platform/ui/grid_localizer.h"

namespace arb::ui {

bool GridLocalizer::loadFromFile(const QString& path) {
    // Read into a local first, so a failed load leaves the texts loaded earlier in place.
    text::IniFile ini(path);
    if (!ini.loaded())
        return false;
    ini_ = std::move(ini);
    setLanguage(language_);
    return true;
}

void GridLocalizer::clear() {
    ini_ = text::IniFile();
    language_.clear();
    section_.clear();
    active_ = false;
}

void GridLocalizer::loadFromText(const QString& text) {
    ini_ = text::IniFile::fromText(text);
    setLanguage(language_);
}

void GridLocalizer::setLanguage(const QString& language) {
    language_ = language;
    section_.clear();
    if (ini_.sectionExists(language)) {
        section_ = language;
    } else if (language == QStringLiteral("Русский") &&
               ini_.sectionExists(QStringLiteral("1049"))) {
        section_ = QStringLiteral("1049");
    }
}

QString GridLocalizer::text(const QString& key, const QString& builtIn) const {
    if (!active_ || section_.isEmpty())
        return builtIn;
    return ini_.readString(section_, key, builtIn);
}

GridLocalizer& gridLocalizer() {
    static GridLocalizer localizer;
    return localizer;
}

} // namespace arb::ui
