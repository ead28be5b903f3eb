#pragma once
// A quick look at an XML document before Qt's reader parses it, against
// input made to exhaust that reader: a document type declaration (its
// entities expand without a total limit) is refused, and so is a start tag
// with more attributes than allowed (the reader compares every attribute's
// name with all the ones before it).

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <optional>

namespace arb::text {

struct XmlGuardLimits {
    qsizetype maxAttributes = 256; // attributes of one start tag, namespace declarations included
    // Each start tag of this name allows one attribute more in the tags
    // after it (a data packet's ROW carries one attribute per FIELD).
    QLatin1StringView growingElement;
};

struct XmlGuardRefusal {
    QString what; // e.g. "a document type declaration (<!DOCTYPE) is not allowed"
    qint64 line = 0;
    qint64 column = 0;
};

// The reason the document is refused, or nothing. Documents in UTF-16 or
// UTF-32 (by byte-order mark or by their first character '<') are looked at
// decoded; any other is looked at byte by byte, as every ASCII-compatible
// encoding keeps the markup characters.
std::optional<XmlGuardRefusal> guardXml(const QByteArray& bytes, const XmlGuardLimits& limits);

} // namespace arb::text
