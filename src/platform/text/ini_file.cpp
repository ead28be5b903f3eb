/*
 * Decodes the bytes of an ini file to text, parses that text once, line by line, into a two-level
 * hash and answers reads from the hash. Parsing and lookups both lower-case section and key names,
 * so a change to the folding has to be made on both sides. Integers and Booleans are read as
 * strings first and then go through the number parser of text.h. The quoted-list splitter does not
 * use the class and works on any text.
 */
#include "platform/text/ini_file.h"

#include "platform/text/text.h"

#include <QFile>
#include <QStringDecoder>

namespace arb::text {

QString decodeIniText(const QByteArray& bytes) {
    // With the mark present there is no second guess: the rest is read as UTF-8 even if parts of
    // it are malformed.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    // Stateless makes a sequence cut off at the end count as an error, so such bytes go to the
    // code page too.
    auto toUtf16 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = toUtf16(bytes);
    // The decoding runs when its result becomes a QString, so the error flag has to be asked for
    // after that.
    if (!toUtf16.hasError())
        return text;
    return fromCp1251(bytes);
}

IniFile::IniFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    parse(decodeIniText(file.readAll()));
    // An empty file that opens counts as loaded; one that does not open leaves the flag false.
    loaded_ = true;
}

IniFile IniFile::fromText(const QString& text) {
    IniFile ini;
    ini.parse(text);
    ini.loaded_ = true;
    return ini;
}

void IniFile::parse(const QString& text) {
    sections_.clear();
    QString current;
    bool inSection = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Serves to recognise blank lines, comments and headers; the value is cut from the
        // untrimmed line and keeps its blanks.
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';'))
            continue;
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            current = trimmed.mid(1, trimmed.size() - 2).trimmed().toString().toLower();
            // Creates the section even if no key follows; a repeated header goes on filling the
            // same one.
            sections_[current];
            inSection = true;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inSection || eq < 0)
            continue;
        const QString key = line.left(eq).trimmed().toString().toLower();
        if (key.isEmpty())
            continue;
        // The first line of a key wins, as the class library finds it.
        auto& keys = sections_[current];
        if (!keys.contains(key))
            keys.insert(key, line.mid(eq + 1).toString());
    }
}

bool IniFile::sectionExists(const QString& section) const {
    return sections_.contains(section.toLower());
}

bool IniFile::valueExists(const QString& section, const QString& key) const {
    const auto s = sections_.constFind(section.toLower());
    return s != sections_.constEnd() && s->contains(key.toLower());
}

QString IniFile::readString(const QString& section, const QString& key,
                            const QString& fallback) const {
    const auto s = sections_.constFind(section.toLower());
    if (s == sections_.constEnd())
        return fallback;
    const auto v = s->constFind(key.toLower());
    return v == s->constEnd() ? fallback : *v;
}

int IniFile::readInteger(const QString& section, const QString& key, int fallback) const {
    // A missing key and an empty value both end in the fallback.
    const QString value = readString(section, key);
    if (value.isEmpty())
        return fallback;
    return textToIntDef(value, fallback);
}

bool IniFile::readBool(const QString& section, const QString& key, bool fallback) const {
    return readInteger(section, key, fallback ? 1 : 0) != 0;
}

QStringList splitQuotedList(const QString& text, QChar separator) {
    QStringList items;
    QString item;
    bool quoted = false;    // inside a quoted part
    bool wasQuoted = false; // the item began with a quote
    qsizetype quotedLength = 0; // of the quoted part
    // For a; "b;c" ;d the items are a, b;c and d.
    auto finish = [&] {
        // Blanks around an item are no part of it, inside quotes they are.
        const QString value = wasQuoted
                                  ? item.left(quotedLength) + item.mid(quotedLength).trimmed()
                                  : item.trimmed();
        if (!value.isEmpty())
            items.append(value);
        item.clear();
        wasQuoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    item += u'"';
                    ++i;
                } else {
                    quoted = false;
                    quotedLength = item.size();
                }
            } else {
                item += c;
            }
        } else if (c == separator) {
            // A separator inside quotes does not get here.
            finish();
        } else if (c == u'"' && item.trimmed().isEmpty()) {
            item.clear();
            quoted = true;
            wasQuoted = true;
            quotedLength = 0;
        } else {
            item += c;
        }
    }
    // The last item has no separator after it.
    finish();
    return items;
}

} // namespace arb::text
