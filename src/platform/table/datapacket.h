#pragma once
// The class library's data packets: the binary packet (".cds" files, provider
// answers) and its XML form. Readers are strict: any count, length, type or
// offset that does not fit raises PacketError and no table is touched.
//
// Only the current version of each row is read (originals of changed rows and
// deleted rows are dropped), so the change log itself is never kept; packets
// we write carry none.

#include "platform/table/table.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <vector>

namespace arb::table {

// Bad packet: the message starts with "not a valid data packet: " and says
// what was wrong and where (byte offset, or line and column for XML).
class PacketError : public TableError {
public:
    using TableError::TableError;
};

enum class PacketFormat { Binary, Xml };

// Key of FieldDef::params under which a nested table field keeps its own
// level's dataset parameters (a QVariantMap).
inline constexpr char kNestedParamsKey[] = "@DATASET";

// A decoded packet that is not in a table yet.
struct PacketData {
    std::vector<FieldDef> fields;
    QVariantMap params; // dataset level: LCID, DEFAULT_ORDER, PRIMARY_KEY, ...
    std::vector<Row> rows;
};

// True when the buffer starts with a binary packet's magic number.
bool isBinaryPacket(const QByteArray& bytes);

PacketData decodeBinaryPacket(const QByteArray& bytes);
PacketData decodeXmlPacket(const QByteArray& bytes);
PacketData decodePacket(const QByteArray& bytes); // binary by magic, else XML

// Rows hold one value per top-level field in the table's representation.
// TableError when a value does not fit its field (e.g. text too long for
// the length prefix).
QByteArray encodeBinaryPacket(const std::vector<FieldDef>& fields, const QVariantMap& params,
                              const std::vector<Row>& rows);
QByteArray encodeXmlPacket(const std::vector<FieldDef>& fields, const QVariantMap& params,
                           const std::vector<Row>& rows);

QByteArray saveBinaryPacket(const Table& table);
QByteArray saveXmlPacket(const Table& table);
QByteArray savePacket(const Table& table, PacketFormat format);

// Replace the table's structure, packet parameters and rows with the
// packet's; on any error the table stays as it was.
void loadPacket(Table& table, const QByteArray& bytes);
void loadBinaryPacket(Table& table, const QByteArray& bytes);
void loadXmlPacket(Table& table, const QByteArray& bytes);
void applyPacket(Table& table, PacketData data);

// Files: TableError when the file cannot be read or written.
void saveToFile(const Table& table, const QString& path,
                PacketFormat format = PacketFormat::Binary);
void loadFromFile(Table& table, const QString& path); // binary or XML

} // namespace arb::table
