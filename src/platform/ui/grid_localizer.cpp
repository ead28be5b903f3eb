#include "platform/ui/grid_localizer.h"

#include "platform/text/text.h"

#include <QFile>
#include <QStringConverter>
#include <QStringList>

namespace arb::ui {

namespace {

// The file is usually in the Windows Cyrillic code page; a UTF-8 file (with
// or without a byte-order mark) is read as such.
QString decodeIni(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    auto toUtf16 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = toUtf16(bytes);
    if (!toUtf16.hasError())
        return text;
    return text::fromCp1251(bytes);
}

} // namespace

bool GridLocalizer::loadFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    loadFromText(decodeIni(file.readAll()));
    return true;
}

void GridLocalizer::clear() {
    sections_.clear();
    language_.clear();
    section_.clear();
    active_ = false;
}

void GridLocalizer::loadFromText(const QString& text) {
    sections_.clear();
    QString current;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2).trimmed();
            sections_[current];
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        sections_[current].insert(line.left(eq).trimmed(), line.mid(eq + 1));
    }
    setLanguage(language_);
}

void GridLocalizer::setLanguage(const QString& language) {
    language_ = language;
    section_.clear();
    if (sections_.contains(language)) {
        section_ = language;
    } else if (language == QStringLiteral("Русский") &&
               sections_.contains(QStringLiteral("1049"))) {
        section_ = QStringLiteral("1049");
    }
}

QString GridLocalizer::text(const QString& key, const QString& builtIn) const {
    if (!active_ || section_.isEmpty())
        return builtIn;
    const auto section = sections_.constFind(section_);
    if (section == sections_.constEnd())
        return builtIn;
    const auto value = section->constFind(key);
    return value == section->constEnd() ? builtIn : *value;
}

GridLocalizer& gridLocalizer() {
    static GridLocalizer localizer;
    return localizer;
}

} // namespace arb::ui
