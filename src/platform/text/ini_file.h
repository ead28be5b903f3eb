#pragma once
// An ini file as the class library reads one: [sections] of key=value
// lines, section and key names in any case, values raw (the text after the
// first "=", as written). Integers and Booleans read as the class library
// reads them; the file's text is UTF-8 when it decodes as such, else the
// Windows Cyrillic code page.

#include <QHash>
#include <QString>
#include <QStringList>

namespace arb::text {

class IniFile {
public:
    IniFile() = default;
    // Reads the file; a missing or unreadable file reads as an empty one.
    explicit IniFile(const QString& path);
    static IniFile fromText(const QString& text);

    bool loaded() const { return loaded_; }
    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    // The value, or `fallback` when the section or key is missing.
    QString readString(const QString& section, const QString& key,
                       const QString& fallback = QString()) const;
    // An integer (decimal or "$"/"0x" hexadecimal), else `fallback`.
    int readInteger(const QString& section, const QString& key, int fallback) const;
    // An integer read as above, non-zero being true; any other text gives
    // `fallback`.
    bool readBool(const QString& section, const QString& key, bool fallback) const;

private:
    void parse(const QString& text);
    // Lower-cased section name -> lower-cased key -> value.
    QHash<QString, QHash<QString, QString>> sections_;
    bool loaded_ = false;
};

// The file's bytes as text (UTF-8, with or without a byte-order mark, else
// windows-1251).
QString decodeIniText(const QByteArray& bytes);

// A list written as items separated by `separator`; an item may be enclosed
// in double quotes (a separator inside belongs to the item, "" is one
// quote). Unquoted items are trimmed; empty items are left out.
QStringList splitQuotedList(const QString& text, QChar separator = u';');

} // namespace arb::text
