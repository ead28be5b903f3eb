#pragma once
// Helpers shared by the binary and the XML packet code.

#include "platform/table/datapacket.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace arb::table {
struct TableContent;
}

namespace arb::table::packet {

// Both readers refuse nesting deeper than this (it bounds the recursion).
inline constexpr int kMaxNesting = 32;

// Row states as binary status bytes and XML RowState attributes carry them.
enum RowStatus : unsigned {
    StatusOriginal = 0x01,
    StatusDeleted = 0x02,
    StatusInserted = 0x04,
    StatusModified = 0x08,
    StatusHole = 0x20,
};
inline bool isCurrentVersion(unsigned status) {
    return (status & (StatusOriginal | StatusDeleted | StatusHole)) == 0;
}

// A bad packet: PacketError "not a valid data packet: " + what.
[[noreturn]] void fail(const QString& what);
// A field or value that a packet cannot carry: TableError "Field '<name>': " + what.
[[noreturn]] void refuse(const FieldDef& def, const QString& what);

// Day 1 of the packets' day numbering is 0001-01-01.
qint64 dayNumber(const QDate& date);
QDate dateFromDayNumber(qint64 day);

// The SUBTYPE a type implies when FieldDef::subtype is empty; empty when the
// type needs none.
QString defaultSubtype(FieldType type);
// FieldDef::subtype as kept after reading: empty when it is the default.
QString keptSubtype(FieldType type, const QString& subtype);

// BCD text in the canonical form both readers give: optional "-", integer
// digits without leading zeros, "." and fraction digits without trailing
// zeros; "0" for zero. Empty when the text is not a decimal number.
QString canonicalDecimal(QStringView text);

// Field and parameter names: UTF-8 when valid, else windows-1251.
QString decodeName(const char* data, qsizetype size);
QString decodeText8(const char* data, qsizetype size); // windows-1251
QByteArray encodeText8(const QString& text);

// The nested values of one nested field: they share one structure, their
// rows are checked against it as they are read, and each value's table is
// built when it is first used.
class NestedValues {
public:
    explicit NestedValues(const FieldDef& def);
    // TableError when a row does not fit the structure.
    QVariant make(std::vector<Row> rows);

private:
    std::shared_ptr<const NestedStructure> structure_;
    std::unique_ptr<Table> probe_; // checks the rows; made with the first value
};
// One nested value alone.
QVariant makeNested(const FieldDef& def, std::vector<Row> rows);
// Rows of a nested value (its table is not built for it); false when the
// value is Null or not a table.
bool nestedRows(const QVariant& value, std::vector<Row>& rows);

// What a packet may build grows with its size: every row costs its fields
// and one, every nested value the same again, and the total must stay within
// a floor plus four per byte of the packet (a binary row costs at least a
// quarter of a byte per field, so no binary row alone exceeds it). Empty XML
// rows of many fields and nested values of many fields in few bytes would
// otherwise build far more than the packet carries.
class PacketBudget {
public:
    static constexpr qint64 kFloor = qint64(1) << 18;
    static constexpr qint64 kPerByte = 4;

    explicit PacketBudget(qsizetype packetBytes)
        : limit_(kFloor + kPerByte * qint64(packetBytes)), left_(limit_) {}
    // False once the packet has taken more than it may.
    bool take(qint64 units) {
        left_ -= units;
        return left_ >= 0;
    }
    // The reason of the refusal, for fail().
    QString refusal() const;

private:
    qint64 limit_;
    qint64 left_;
};

// The XML reader's two ways, apart for tests: the fast tokenizer alone
// (false when it leaves the packet to the full parser), and the full parser
// with Qt's number conversions alone.
bool decodeXmlPacketFast(const QByteArray& bytes, PacketData& data);
PacketData decodeXmlPacketFull(const QByteArray& bytes);

// A binary packet read straight into a table's storage (loading a table).
TableContent decodeBinaryContent(const QByteArray& bytes);
// The same for an XML packet; false when a value needs the conversion a
// table makes on values (the packet is then loaded as values).
bool decodeXmlContent(const QByteArray& bytes, TableContent& content);

// Dataset parameter names written first, in this order; the rest follow by name.
const QStringList& knownParamOrder();
// Names of the dataset parameters a writer puts out, in writing order: the
// known ones first, the rest by name, LCID last; never a change log.
QStringList paramWriteOrder(const QVariantMap& params);
// Parameters whose values are arrays of field numbers (QVariantList of int).
bool isFieldNumberArray(const QString& name);

} // namespace arb::table::packet
