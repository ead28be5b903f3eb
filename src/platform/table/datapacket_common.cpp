// What the binary and the XML packet code share: loading into a table,
// files, names and texts, BCD text, nested tables, the errors they raise.
#include "platform/table/datapacket.h"
#include "platform/table/datapacket_binary_layout.h"
#include "platform/table/datapacket_internal.h"
#include "platform/table/table_store.h"
#include "platform/text/text.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace arb::table {

namespace packet {

// The text goes into the exception as UTF-8, which is why applyPacket and applyContent read what()
// back with QString::fromUtf8.
void fail(const QString& what) {
    throw PacketError(("not a valid data packet: " + what).toStdString());
}

// The two-argument form of arg fills both places in one pass, so a field name that itself contains
// "%2" is not expanded again.
void refuse(const FieldDef& def, const QString& what) {
    throw TableError(QStringLiteral("Field '%1': %2").arg(def.name, what).toStdString());
}

namespace {
// Subtracting this and adding 1 makes 0001-01-01 day 1, not day 0. For example, 2000-01-01 has
// Julian day 2451545, and 2451545 - 1721426 + 1 = 730120.
const qint64 kJulianDayOfDay1 = QDate(1, 1, 1).toJulianDay();
} // namespace

qint64 dayNumber(const QDate& date) {
    return date.toJulianDay() - kJulianDayOfDay1 + 1;
}
// Exact inverse of dayNumber: day 1 gives 0001-01-01 and day 730120 gives 2000-01-01. The two
// offsets must change together.
QDate dateFromDayNumber(qint64 day) {
    return QDate::fromJulianDay(day - 1 + kJulianDayOfDay1);
}

// Types without a case here have an empty default, which keptSubtype then treats as equal to an
// empty subtype.
QString defaultSubtype(FieldType type) {
    switch (type) {
    case FieldType::AutoInc:
        return QStringLiteral("Autoinc");
    case FieldType::Currency:
        return QStringLiteral("Money");
    case FieldType::FixedChar:
    case FieldType::FixedWideChar:
        return QStringLiteral("FixedChar");
    case FieldType::Guid:
        return QStringLiteral("Guid");
    case FieldType::Memo:
        return QStringLiteral("Text");
    case FieldType::WideMemo:
        return QStringLiteral("WideText");
    case FieldType::Blob:
    case FieldType::VarBytes:
        return QStringLiteral("Binary");
    default:
        return QString();
    }
}

// Keeps a subtype only when it differs from the default of its type: "Money" on a Currency field
// becomes empty, while "Money" on a Memo field stays. The comparison is case-sensitive.
QString keptSubtype(FieldType type, const QString& subtype) {
    return subtype == defaultSubtype(type) ? QString() : subtype;
}

// Brings equal decimal numbers to one spelling by working on the digits alone, so no precision is
// lost. "-007.50" becomes "-7.5", "+.5" becomes "0.5" and "5." becomes "5". Text that is not a
// plain decimal, such as "1e5", gives a null string.
QString canonicalDecimal(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    QString intDigits, fracDigits;
    // isDigit also accepts digits of other scripts, so the 0x80 bound limits the match to 0-9.
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 0x80)
        intDigits += text[i++];
    if (i < text.size() && text[i] == u'.') {
        ++i;
        while (i < text.size() && text[i].isDigit() && text[i].unicode() < 0x80)
            fracDigits += text[i++];
    }
    // Leftover characters mean the text did not parse to its end, and a lone sign or point has no
    // digits. Both are refused before any trimming.
    if (i != text.size() || (intDigits.isEmpty() && fracDigits.isEmpty()))
        return QString();
    qsizetype lead = 0;
    while (lead < intDigits.size() && intDigits[lead] == u'0')
        ++lead;
    intDigits.remove(0, lead);
    while (!fracDigits.isEmpty() && fracDigits.back() == u'0')
        fracDigits.chop(1);
    if (intDigits.isEmpty())
        intDigits = QStringLiteral("0");
    QString out = intDigits;
    if (!fracDigits.isEmpty())
        out += u'.' + fracDigits;
    // Zero has been reduced to exactly "0" by now, so "-0.00" loses its sign while "-0.5" keeps
    // it.
    if (negative && out != u"0")
        out.prepend(u'-');
    return out;
}

namespace {
bool isAscii(const char* data, qsizetype size) {
    for (qsizetype i = 0; i < size; ++i)
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return false;
    return true;
}
} // namespace

// Tries the strictest reading first: ASCII, then valid UTF-8, and only then decodeText8. The bytes
// CF EE, for instance, are not valid UTF-8, since EE cannot follow CF, so they go to the 1251
// conversion.
QString decodeName(const char* data, qsizetype size) {
    if (isAscii(data, size))
        return QString::fromLatin1(data, size);
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call, so hasError covers the whole name.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(data, size));
    if (!utf8.hasError())
        return text;
    return decodeText8(data, size);
}

QString decodeText8(const char* data, qsizetype size) {
    if (isAscii(data, size))
        return QString::fromLatin1(data, size);
    // fromRawData wraps the caller's bytes without copying them, so they must stay alive and
    // unchanged during the conversion.
    return arb::text::fromCp1251(QByteArray::fromRawData(data, size));
}

// The first character outside ASCII sends the whole text through the 1251 conversion. Pure ASCII
// is the same in both encodings, so toLatin1 loses nothing.
QByteArray encodeText8(const QString& text) {
    const QChar* p = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i)
        if (p[i].unicode() >= 0x80)
            return arb::text::toCp1251(text);
    return text.toLatin1();
}

// The structure is built once and shared by the values that make() returns, so a column of nested
// tables does not repeat its definitions for each row.
NestedValues::NestedValues(const FieldDef& def)
    : structure_(std::make_shared<NestedStructure>(NestedStructure{
          def.name, def.children, def.params.value(QLatin1String(kNestedParamsKey)).toMap()})) {}

// Checks the rows against a probe table that is built on the first call and reused afterwards. The
// check must come before the rows are moved into the value.
QVariant NestedValues::make(std::vector<Row> rows) {
    if (!probe_) {
        auto probe = std::make_unique<Table>(structure_->name);
        probe->setFieldDefs(structure_->defs);
        // Stored only once its field definitions are set, so if that step throws, probe_ stays
        // empty and the next call starts afresh.
        probe_ = std::move(probe);
    }
    probe_->checkRows(rows);
    return QVariant::fromValue(NestedTable::deferred(structure_, std::move(rows)));
}

// Builds a new structure and probe on each call. For many values of one field, keep a single
// NestedValues and call make() on it.
QVariant makeNested(const FieldDef& def, std::vector<Row> rows) {
    return NestedValues(def).make(std::move(rows));
}

// Returns false and leaves rows untouched when the value is null, of another type or an empty
// NestedTable. On true, the previous contents of rows are replaced.
bool nestedRows(const QVariant& value, std::vector<Row>& rows) {
    if (value.isNull() || value.metaType() != QMetaType::fromType<NestedTable>())
        return false;
    const NestedTable nested = value.value<NestedTable>();
    if (!nested)
        return false;
    rows = nested.rows();
    return true;
}

QString PacketBudget::refusal() const {
    return QStringLiteral("the packet holds more rows and values than its size allows (%1)")
        .arg(limit_);
}

const QStringList& knownParamOrder() {
    static const QStringList order{QStringLiteral("DEFAULT_ORDER"), QStringLiteral("PRIMARY_KEY"),
                                   QStringLiteral("UNIQUE_KEY")};
    return order;
}

// Known names come first in their fixed order, then the others in the map's key order, and LCID
// last. Given ABC, LCID, PRIMARY_KEY and ZED, the result is PRIMARY_KEY, ABC, ZED, LCID.
// CHANGE_LOG and the nested-params key are left out.
QStringList paramWriteOrder(const QVariantMap& params) {
    QStringList names;
    for (const QString& n : knownParamOrder())
        if (params.contains(n))
            names << n;
    for (auto it = params.begin(); it != params.end(); ++it)
        if (!knownParamOrder().contains(it.key()) && it.key() != u"LCID" &&
            it.key() != u"CHANGE_LOG" && it.key() != QLatin1String(kNestedParamsKey))
            names << it.key();
    if (params.contains(QStringLiteral("LCID")))
        names << QStringLiteral("LCID");
    return names;
}

// Repeats the names of knownParamOrder without reading that list, so a name added there is not
// treated as an array here.
bool isFieldNumberArray(const QString& name) {
    return name == u"DEFAULT_ORDER" || name == u"PRIMARY_KEY" || name == u"UNIQUE_KEY";
}

} // namespace packet

bool isBinaryPacket(const QByteArray& bytes) {
    if (bytes.size() < 4)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    // Assembles the bytes lowest first, independent of the machine's byte order: 01 02 03 04 gives
    // 0x04030201. The unsigned pointer prevents sign extension of bytes from 0x80 up.
    const quint32 magic =
        quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    return magic == packet::binary::kMagic || magic == packet::binary::kOldMagic;
}

// Input without a known magic goes to the XML decoder, including empty input and input shorter
// than four bytes.
PacketData decodePacket(const QByteArray& bytes) {
    return isBinaryPacket(bytes) ? decodeBinaryPacket(bytes) : decodeXmlPacket(bytes);
}

// A table that is not active is still written with its fields and parameters, but with no rows.
QByteArray saveXmlPacket(const Table& table) {
    return encodeXmlPacket(table.fieldDefs(), table.packetParams(),
                           table.active() ? table.allRows() : std::vector<Row>());
}

QByteArray savePacket(const Table& table, PacketFormat format) {
    return format == PacketFormat::Xml ? saveXmlPacket(table) : saveBinaryPacket(table);
}

void applyPacket(Table& table, PacketData data) {
    // The table checks everything against the new structure before it
    // changes, so a refused packet leaves it as it was.
    try {
        table.replaceContent(std::move(data.fields), std::move(data.rows), std::move(data.params));
    } catch (const PacketError&) {
        // Passed on unchanged, because going through fail() would put its prefix in front of the
        // message a second time.
        throw;
    } catch (const TableError& e) {
        packet::fail(QString::fromUtf8(e.what()));
    }
}

namespace {

// Does for TableContent what applyPacket does for PacketData: a TableError raised while adopting
// the content reaches the caller as a PacketError.
void applyContent(Table& table, TableContent content) {
    try {
        adoptContent(table, std::move(content));
    } catch (const PacketError&) {
        throw;
    } catch (const TableError& e) {
        packet::fail(QString::fromUtf8(e.what()));
    }
}

} // namespace

void loadPacket(Table& table, const QByteArray& bytes) {
    if (isBinaryPacket(bytes))
        loadBinaryPacket(table, bytes);
    else
        loadXmlPacket(table, bytes);
}

void loadBinaryPacket(Table& table, const QByteArray& bytes) {
    applyContent(table, packet::decodeBinaryContent(bytes));
}

// When decodeXmlContent returns false, its content is dropped and the same bytes are decoded again
// from the start by decodeXmlPacket.
void loadXmlPacket(Table& table, const QByteArray& bytes) {
    TableContent content;
    if (packet::decodeXmlContent(bytes, content))
        applyContent(table, std::move(content));
    else
        applyPacket(table, decodeXmlPacket(bytes));
}

void saveToFile(const Table& table, const QString& path, PacketFormat format) {
    // Encoding comes before the file is opened, so a table that cannot be encoded leaves the disk
    // untouched.
    const QByteArray bytes = savePacket(table, format);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only in commit(). A failed open
    // or a short write skips the commit, and the old file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw TableError(QStringLiteral("Cannot write file '%1': %2")
                             .arg(path, file.errorString())
                             .toStdString());
}

void loadFromFile(Table& table, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TableError(QStringLiteral("Cannot open file '%1': %2")
                             .arg(path, file.errorString())
                             .toStdString());
    const QByteArray bytes = file.readAll();
    // readAll has no failure result of its own, so without this check a partly read file would go
    // on to the decoder.
    if (file.error() != QFileDevice::NoError)
        throw TableError(QStringLiteral("Cannot read file '%1': %2")
                             .arg(path, file.errorString())
                             .toStdString());
    loadPacket(table, bytes);
}

} // namespace arb::table
