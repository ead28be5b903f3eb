// Writing binary data packets.
#include "platform/table/datapacket.h"
#include "platform/table/datapacket_binary_layout.h"
#include "platform/table/datapacket_internal.h"
#include "platform/table/table_store.h"

#include <QtEndian>
#include <cstring>
#include <limits>

namespace arb::table {

using namespace packet;
using namespace packet::binary;

namespace {

// Append-only byte buffer. Multi-byte numbers are stored little-endian whatever the byte order of
// the host.
class Writer {
public:
    QByteArray out;

    // n more bytes at the end, uninitialised.
    char* grow(qsizetype n) {
        // The old size is kept as an offset because resize may move the buffer; the pointer is
        // taken afterwards and holds until the next append.
        const qsizetype at = out.size();
        out.resize(at + n);
        return out.data() + at;
    }
    void u8(quint8 v) { out.append(char(v)); }
    void u16(quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    }
    void u32(quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    }
    void u64(quint64 v) {
        char b[8];
        qToLittleEndian(v, b);
        out.append(b, 8);
    }
    // The bit pattern is copied into an integer so that u64 can put its bytes in order.
    void f64(double d) {
        quint64 bits;
        std::memcpy(&bits, &d, sizeof d);
        u64(bits);
    }
    void bytes(const char* p, qsizetype n) { out.append(p, n); }
    // The casts drop high bits, so 300 with a one-byte prefix would be stored as 44. Callers
    // compare the size with prefixLimit first.
    void length(int prefix, quint32 n) {
        if (prefix == 1)
            u8(quint8(n));
        else if (prefix == 2)
            u16(quint16(n));
        else
            u32(n);
    }
    // Used for parameter names. The length is a single byte, so the limit of 255 counts UTF-8
    // bytes, not characters.
    void name(const QString& text) {
        QByteArray b = text.toUtf8();
        if (b.size() > 255)
            b.truncate(255);
        u8(quint8(b.size()));
        out.append(b);
    }
    void wide(const QString& text) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        // Memory already has the right byte order here, so the code units are copied in one go,
        // two bytes per unit. The length prefix is left to the caller.
        out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
#else
        for (QChar ch : text)
            u16(ch.unicode());
#endif
    }
};

// The size takes the low 16 bits, the code starts at bit 16 and the flags are or-ed in above. The
// size is not masked, so a value over 0xFFFF would spill into the code; the callers keep it
// smaller.
constexpr quint32 typeWord(int code, int size, quint32 flags = 0) {
    return flags | quint32(code) << 16 | quint32(size);
}

// Two digits share a byte, the byte count is rounded up to an even number, and two more bytes are
// added. Precision 9 gives 5, then 6, then 8; precision 32 gives 16, then 18.
int bcdDeclaredSize(int precision) {
    int half = (precision + 1) / 2;
    if (half % 2)
        ++half;
    return half + 2;
}

// Size 254 still takes one byte and 255 already takes two, although one byte could count to 255.
int prefixForSize(int size) {
    return size < 255 ? 1 : 2;
}
// The argument is in characters but the prefix counts bytes: 126 characters make 252 bytes and one
// prefix byte, while 127 make 254 and already take two.
int widePrefixForChars(int chars) {
    return chars >= 127 ? 2 : 1;
}
// Largest byte count a prefix may carry. Four-byte prefixes stop at the signed 32-bit maximum.
quint32 prefixLimit(int prefix) {
    return prefix == 1 ? 0xFFu : prefix == 2 ? 0xFFFFu : 0x7FFFFFFFu;
}

// A nested table counts as one descriptor plus those of its children at all depths. Two plain
// fields and a table of three fields give 2 + 1 + 3 = 6.
int countDescriptors(const std::vector<FieldDef>& defs) {
    int n = 0;
    for (const FieldDef& d : defs)
        n += 1 + (d.type == FieldType::DataSet ? countDescriptors(d.children) : 0);
    return n;
}

// Picks version 2 of the header over version 1. There is no need to look inside nested tables,
// since a DataSet field already answers true.
bool usesNewTypes(const std::vector<FieldDef>& defs) {
    for (const FieldDef& d : defs) {
        switch (d.type) {
        case FieldType::Single:
        case FieldType::FmtBcd:
        case FieldType::SqlTimeStamp:
        case FieldType::DataSet:
            return true;
        default:
            break;
        }
    }
    return false;
}

// How the values of one field are encoded, worked out once while its descriptor is written. The
// children are filled for DataSet fields alone.
struct EncColumn {
    FieldType type;
    int size; // value bytes or prefix bytes
    // Points into the caller's field list, which has to stay in place until the records are
    // written.
    const FieldDef* def;
    std::vector<EncColumn> children;
};

// Builds one packet in a single buffer: head first, then the records, encoded from the columns
// that the head returned. Rows come either as lists of values or straight from a table's storage,
// and both ways produce the same record layout. An instance serves for one packet, because its
// buffer is moved out at the end.
class PacketWriter {
public:
    QByteArray write(const std::vector<FieldDef>& fields, const QVariantMap& params,
                     const std::vector<Row>& rows) {
        // The head has to come first: it yields the prefix sizes that the records depend on.
        const std::vector<EncColumn> columns = writeHead(fields, params, rows.size());
        writeRecords(columns, rows);
        return std::move(w_.out);
    }

    // What a table holds, read from its storage.
    QByteArray write(const Table& table) {
        // A table that is not active gives a packet with its descriptors and zero rows.
        const std::vector<Stored*> none;
        const std::vector<Stored*>& rows = table.active() ? storedRows(table) : none;
        const std::vector<EncColumn> columns =
            writeHead(table.fieldDefs(), table.packetParams(), rows.size());
        writeStoredRecords(columns, storeOf(table), rows);
        return std::move(w_.out);
    }

private:
    // Header, descriptors and dataset parameters.
    std::vector<EncColumn> writeHead(const std::vector<FieldDef>& fields, const QVariantMap& params,
                                     size_t rowCount) {
        // A guess to avoid repeated growth, not a limit: 64 bytes per row for each field plus one.
        // 1000 rows of 9 fields reserve 4096 + 640000 bytes.
        w_.out.reserve(4096 + qsizetype(rowCount) * 64 * qsizetype(fields.size() + 1));
        // Nested descriptors are included, and the header has 16 bits for the total.
        const int descriptors = countDescriptors(fields);
        if (descriptors > 0xFFFF)
            throw TableError("Too many fields for a data packet");
        if (rowCount > 0x7FFFFFFFu)
            throw TableError("Too many rows for a data packet");
        w_.u32(kMagic);
        w_.u16(usesNewTypes(fields) ? 2 : 1);
        w_.u16(0);
        w_.u32(kHeaderSize);
        w_.u16(quint16(descriptors));
        w_.u32(quint32(rowCount));
        // Placeholder at offset 18, after 4 + 2 + 2 + 4 + 2 + 4 bytes. Adding or resizing a field
        // above moves it, and the patch offsets below must follow.
        w_.u32(0); // flags, set below
        w_.u16(0); // data offset, set below
        const std::vector<EncColumn> columns = writeLevel(fields, params);
        // The records start where the descriptors and dataset parameters end, a position known
        // only after writeLevel.
        const qsizetype dataOffset = w_.out.size();
        // The header field has 16 bits. With a longer head the offset stays 0 and its flag is left
        // out, so the flag tells whether the number means anything.
        const bool offsetFits = dataOffset <= 0xFFFF;
        // The buffer address is fetched here, after the appends, since they may have moved it.
        qToLittleEndian<quint32>(kFlagMetadata | (offsetFits ? kFlagDataOffset : 0),
                                 w_.out.data() + 18);
        qToLittleEndian<quint16>(offsetFits ? quint16(dataOffset) : 0, w_.out.data() + 22);
        return columns;
    }

    // Writes name, type word and value, choosing the encoding from the type held in the variant,
    // so callers fix the stored width by the type they pass in. The field definition serves error
    // reporting and is null for dataset parameters.
    void writeParam(const QString& name, const QVariant& value, const FieldDef* def) {
        auto fixedParam = [&](quint32 tw) {
            w_.name(name);
            w_.u32(tw);
        };
        const int id = value.metaType().id();
        switch (id) {
        case QMetaType::Bool:
            fixedParam(typeWord(CodeBool, 2));
            w_.u16(value.toBool() ? 1 : 0);
            return;
        case QMetaType::SChar:
        case QMetaType::Char:
            fixedParam(typeWord(CodeInt, 1));
            w_.u8(quint8(value.toInt()));
            return;
        case QMetaType::Short:
            fixedParam(typeWord(CodeInt, 2));
            w_.u16(quint16(value.toInt()));
            return;
        case QMetaType::Int:
            fixedParam(typeWord(CodeInt, 4));
            w_.u32(quint32(value.toInt()));
            return;
        case QMetaType::LongLong:
        // Long shares the 8-byte form because its size differs between platforms.
        case QMetaType::Long:
            fixedParam(typeWord(CodeInt, 8));
            w_.u64(quint64(value.toLongLong()));
            return;
        case QMetaType::UChar:
            fixedParam(typeWord(CodeUInt, 1));
            w_.u8(quint8(value.toUInt()));
            return;
        case QMetaType::UShort:
            fixedParam(typeWord(CodeUInt, 2));
            w_.u16(quint16(value.toUInt()));
            return;
        case QMetaType::UInt:
            fixedParam(typeWord(CodeUInt, 4));
            w_.u32(value.toUInt());
            return;
        case QMetaType::ULongLong:
        case QMetaType::ULong:
            fixedParam(typeWord(CodeUInt, 8));
            w_.u64(value.toULongLong());
            return;
        case QMetaType::Double:
        // A float is widened and stored as 8 bytes.
        case QMetaType::Float:
            fixedParam(typeWord(CodeFloat, 8));
            w_.f64(value.toDouble());
            return;
        case QMetaType::QString: {
            QByteArray b = value.toString().toUtf8();
            // The terminating zero is counted in the stored length, so "abc" is written with
            // length 4.
            b.append('\0');
            // The length has two bytes, which leaves 65534 bytes of text besides the terminator.
            // Longer text leaves the switch and ends up at the unsupported label.
            if (b.size() > 0xFFFF)
                break;
            fixedParam(typeWord(CodeZString, 2, kVarying));
            w_.u16(quint16(b.size()));
            w_.out.append(b);
            return;
        }
        case QMetaType::QByteArray: {
            const QByteArray b = value.toByteArray();
            fixedParam(typeWord(CodeBytes, 4, kVarying));
            w_.u32(quint32(b.size()));
            w_.out.append(b);
            return;
        }
        case QMetaType::QVariantList: {
            const QVariantList list = value.toList();
            std::vector<qint64> items;
            // Starting from 0 means that lo tells whether there was a negative item, and that an
            // empty list falls into the narrow forms.
            qint64 lo = 0, hi = 0;
            // The whole list is converted before a byte is written, because the type word in front
            // needs the range of the items.
            for (const QVariant& v : list) {
                bool ok = false;
                const qint64 n = v.toLongLong(&ok);
                if (!ok)
                    goto unsupported;
                items.push_back(n);
                lo = std::min(lo, n);
                hi = std::max(hi, n);
            }
            int code = CodeInt, size = 4;
            // Field number lists without negatives are unsigned, two bytes per item when the
            // largest fits: {1, 70000} takes four each. Other lists are signed, and {1,
            // 3000000000} takes eight bytes per item.
            if (isFieldNumberArray(name) && lo >= 0)
                code = CodeUInt, size = hi <= 0xFFFF ? 2 : 4;
            else if (lo < std::numeric_limits<qint32>::min() ||
                     hi > std::numeric_limits<qint32>::max())
                size = 8;
            fixedParam(typeWord(code, size, kArray));
            // Counts items, not bytes.
            w_.u32(quint32(items.size()));
            for (qint64 n : items) {
                if (size == 2)
                    w_.u16(quint16(n));
                else if (size == 4)
                    w_.u32(quint32(n));
                else
                    w_.u64(quint64(n));
            }
            return;
        }
        default:
            break;
        }
    // Reached by break for unknown types and overlong strings, and by goto from the list loop,
    // where a break would leave only the loop.
    unsupported:
        const QString what =
            QStringLiteral("parameter '%1' has a value that a data packet cannot carry").arg(name);
        if (def)
            refuse(*def, what);
        throw TableError(what.toStdString());
    }

    void writeParams(const QVariantMap& params) {
        // The names returned here set both the order and the count, so the number in front matches
        // what follows.
        const QStringList names = paramWriteOrder(params);
        w_.u16(quint16(names.size()));
        for (const QString& n : names)
            writeParam(n, params.value(n), nullptr);
    }

    // Goes depth first: a nested table's descriptor is followed at once by its children and their
    // parameter block, and the parameters of this level come after all its fields. The returned
    // columns keep the order of the definitions, which the records rely on.
    std::vector<EncColumn> writeLevel(const std::vector<FieldDef>& defs,
                                      const QVariantMap& params) {
        std::vector<EncColumn> columns;
        for (const FieldDef& def : defs) {
            EncColumn c = writeDescriptor(def);
            // The nested table's own dataset parameters are kept as a map under one key of the
            // field's parameters. Without that key the map is empty and a count of 0 is written.
            if (def.type == FieldType::DataSet)
                c.children = writeLevel(def.children,
                                        def.params.value(QLatin1String(kNestedParamsKey)).toMap());
            columns.push_back(std::move(c));
        }
        writeParams(params);
        return columns;
    }

    // Works out the type word, the value encoding and the width first, then writes name, type
    // word, attributes, parameter count and parameters in that order.
    EncColumn writeDescriptor(const FieldDef& def) {
        EncColumn c{def.type, 0, &def, {}};
        quint32 tw = 0;
        // Negative means that no WIDTH parameter is written; 0 is a width like others.
        int width = -1;
        switch (def.type) {
        case FieldType::ShortInt:
            // The assignment inside the call sets the size for the type word and for the column
            // together, so the two cannot differ.
            tw = typeWord(CodeInt, c.size = 1);
            break;
        case FieldType::SmallInt:
            tw = typeWord(CodeInt, c.size = 2);
            break;
        case FieldType::Integer:
        case FieldType::AutoInc:
            tw = typeWord(CodeInt, c.size = 4);
            break;
        case FieldType::LargeInt:
            tw = typeWord(CodeInt, c.size = 8);
            break;
        case FieldType::Byte:
            tw = typeWord(CodeUInt, c.size = 1);
            break;
        case FieldType::Word:
            tw = typeWord(CodeUInt, c.size = 2);
            break;
        case FieldType::LongWord:
            tw = typeWord(CodeUInt, c.size = 4);
            break;
        case FieldType::Boolean:
            tw = typeWord(CodeBool, c.size = 2);
            break;
        case FieldType::Float:
        case FieldType::Currency:
            tw = typeWord(CodeFloat, c.size = 8);
            break;
        case FieldType::Single:
            tw = typeWord(CodeSingle, c.size = 4);
            break;
        case FieldType::Bcd:
        case FieldType::FmtBcd:
            // 32 digits fill the 16 digit bytes of a value, and a scale up to 63 stays clear of
            // the sign bit that shares its byte.
            if (def.size < 0 || def.size > 32 || def.decimals < 0 || def.decimals > 63)
                refuse(def, QStringLiteral("precision and scale must be 0..32 and 0..63"));
            tw = typeWord(def.type == FieldType::Bcd ? CodeBcd : CodeFmtBcd,
                          bcdDeclaredSize(def.size));
            // The type word carries the size derived from the precision, while writeBcd emits 18
            // bytes for each value: precision, sign with scale, and 16 bytes of digits.
            c.size = 18;
            width = def.size;
            break;
        case FieldType::Date:
            tw = typeWord(CodeDate, c.size = 4);
            break;
        case FieldType::Time:
            tw = typeWord(CodeTime, c.size = 4);
            break;
        case FieldType::DateTime:
            tw = typeWord(CodeTimeStamp, c.size = 8);
            break;
        case FieldType::SqlTimeStamp:
            tw = typeWord(CodeSqlTimeStamp, c.size = 16);
            break;
        case FieldType::String:
        case FieldType::FixedChar:
        case FieldType::Guid:
            // For varying types the type word holds the size of the length prefix; the declared
            // size travels in WIDTH.
            tw = typeWord(CodeZString, c.size = prefixForSize(def.size), kVarying);
            width = def.size;
            break;
        case FieldType::WideString:
        case FieldType::FixedWideChar:
            tw = typeWord(CodeUnicode, c.size = widePrefixForChars(def.size), kVarying);
            // WIDTH is in bytes, so 20 characters give 40.
            width = def.size * 2;
            break;
        case FieldType::Memo:
        case FieldType::WideMemo:
        case FieldType::Blob:
            tw = typeWord(CodeBytes, c.size = 4, kVarying);
            // A size of 0 or less means no declared limit, and WIDTH is then left out.
            if (def.size > 0)
                width = def.size;
            break;
        case FieldType::Bytes:
            // These values have no length prefix. Their size sits in the low 16 bits of the type
            // word, hence the range 1 to 0xFFFF.
            if (def.size <= 0 || def.size > 0xFFFF)
                refuse(def, QStringLiteral("size %1 does not fit a data packet").arg(def.size));
            tw = typeWord(CodeBytes, c.size = def.size);
            width = def.size;
            break;
        case FieldType::VarBytes:
            tw = typeWord(CodeBytes, c.size = prefixForSize(def.size), kVarying);
            width = def.size;
            break;
        case FieldType::DataSet:
            // The size part holds the number of descriptors below this field at all depths, not a
            // byte count.
            tw = typeWord(CodeEmbedded, countDescriptors(def.children), kPseudo | kEmbedded);
            break;
        }
        // Leaves room for 65535 wide characters at two bytes each.
        if (width > 0xFFFF * 2)
            refuse(def, QStringLiteral("size %1 does not fit a data packet").arg(def.size));

        QByteArray name = def.name.toUtf8();
        const bool longName = name.size() > 31;
        if (name.isEmpty())
            throw TableError("A field without a name cannot be written to a data packet");
        if (longName) {
            // The descriptor keeps 31 bytes; the full name goes in FIELDNAME.
            qsizetype cut = 31;
            // name[cut] is the first byte to be dropped. While it is a UTF-8 continuation byte the
            // cut lies inside a character, so it moves back. With 30 ASCII bytes and then a
            // two-byte letter, the cut goes from 31 to 30.
            while (cut > 0 && (quint8(name[cut]) & 0xC0) == 0x80)
                --cut;
            name.truncate(cut);
        }
        w_.u8(quint8(name.size()));
        w_.out.append(name);
        w_.u32(tw);
        w_.u16(def.attributes);

        // A subtype set on the field wins over the default for its type.
        const QString subtype = def.subtype.isEmpty() ? defaultSubtype(def.type) : def.subtype;
        // Parameters with no special handling here. The skipped keys are derived from the
        // definition itself, or belong to the nested level, and would otherwise be written twice.
        QStringList extra;
        for (auto it = def.params.begin(); it != def.params.end(); ++it)
            if (it.key() != QLatin1String(kNestedParamsKey) && it.key() != u"WIDTH" &&
                it.key() != u"DECIMALS" && it.key() != u"SUBTYPE" && it.key() != u"FIELDNAME")
                extra << it.key();
        const bool bcd = def.type == FieldType::Bcd || def.type == FieldType::FmtBcd;
        // This count has to match the writeParam calls below, condition for condition; a reader
        // would otherwise lose its place. A Bytes field with a short name, no subtype and one
        // extra parameter gives 2.
        w_.u16(quint16(int(longName) + int(!subtype.isEmpty()) + int(bcd) + int(width >= 0) +
                       extra.size()));
        if (longName)
            writeParam(QStringLiteral("FIELDNAME"), def.name, &def);
        if (!subtype.isEmpty())
            writeParam(QStringLiteral("SUBTYPE"), subtype, &def);
        // The cast to quint16 selects the two-byte unsigned form in writeParam.
        if (bcd)
            writeParam(QStringLiteral("DECIMALS"), QVariant::fromValue(quint16(def.decimals)),
                       &def);
        // Two bytes unless the width needs four: 40000 wide characters give 80000 and are stored
        // as quint32.
        if (width >= 0)
            writeParam(QStringLiteral("WIDTH"),
                       width <= 0xFFFF ? QVariant::fromValue(quint16(width))
                                       : QVariant::fromValue(quint32(width)),
                       &def);
        for (const QString& n : extra)
            writeParam(n, def.params.value(n), &def);
        return c;
    }

    // A record is a zero byte, a null bitmap and the values that are not null. Nested tables come
    // back here through writeValue, with their child columns.
    void writeRecords(const std::vector<EncColumn>& columns, const std::vector<Row>& rows) {
        const size_t count = columns.size();
        // Two bits per field, four fields to a byte, rounded up: 9 fields take 3 bytes.
        const qsizetype bitmapBytes = (qsizetype(count) + 3) / 4;
        for (const Row& row : rows) {
            // Values are matched to columns by position, so the counts must agree.
            if (row.size() != count)
                throw TableError(QStringLiteral("A row has %1 values for %2 fields")
                                     .arg(row.size())
                                     .arg(count)
                                     .toStdString());
            w_.u8(0);
            // An offset is kept instead of a pointer because writing the values may move the
            // buffer.
            const qsizetype bitmapAt = w_.out.size();
            w_.out.append(bitmapBytes, '\0');
            for (size_t k = 0; k < count; ++k) {
                // A null puts no bytes among the values and sets the lower of its two bits. Field
                // 5 is in byte 1 with a shift of 2, so it sets the value 4.
                if (!writeValue(columns[k], row[k]))
                    w_.out.data()[bitmapAt + qsizetype(k / 4)] |= char(1 << ((k % 4) * 2));
            }
        }
    }

    // Same layout as writeRecords, but cells are read from the storage by field index, so the
    // columns must be in the table's field order.
    void writeStoredRecords(const std::vector<EncColumn>& columns, const RowStore& store,
                            const std::vector<Stored*>& rows) {
        const int count = int(columns.size());
        const qsizetype bitmapBytes = (qsizetype(count) + 3) / 4;
        for (const Stored* row : rows) {
            w_.u8(0);
            const qsizetype bitmapAt = w_.out.size();
            w_.out.append(bitmapBytes, '\0');
            // The null test comes first, so writeStoredValue sees cells that hold something. Its
            // false result marks the field null in the same way.
            for (int k = 0; k < count; ++k)
                if (store.isNull(row, k) || !writeStoredValue(columns[size_t(k)], store, row, k))
                    w_.out.data()[bitmapAt + qsizetype(k / 4)] |= char(1 << ((k % 4) * 2));
        }
    }

    // A stored cell with a value: numbers and texts as they are held, the
    // rest as values. False when nothing was written (a nested table read
    // as Null).
    bool writeStoredValue(const EncColumn& c, const RowStore& store, const Stored* row, int k) {
        const FieldDef& def = *c.def;
        current_ = &def;
        // Fetches the address and length of the stored data. The length is in units of the
        // encoding: two bytes for Utf16, one for the 8-bit encodings.
        auto held = [&](const char*& data, qsizetype& units) {
            RowStore::Encoding enc;
            store.entry(row, k, enc, units, data);
            return enc;
        };
        auto prefixed = [&](const char* data, qsizetype n, int prefix) {
            if (quint64(n) > prefixLimit(prefix))
                refuse(def, QStringLiteral("value of %1 bytes is too long").arg(n));
            w_.length(prefix, quint32(n));
            w_.bytes(data, n);
        };
        switch (def.type) {
        case FieldType::ShortInt:
        case FieldType::Byte:
            // The cast keeps the low bits, so a negative number stays in two's complement: -1
            // becomes 0xFF.
            w_.u8(quint8(store.integer(row, k)));
            return true;
        case FieldType::SmallInt:
        case FieldType::Word:
            w_.u16(quint16(store.integer(row, k)));
            return true;
        case FieldType::Integer:
        case FieldType::AutoInc:
        case FieldType::LongWord:
            w_.u32(quint32(store.integer(row, k)));
            return true;
        case FieldType::LargeInt:
            w_.u64(quint64(store.integer(row, k)));
            return true;
        case FieldType::Boolean:
            w_.u16(store.integer(row, k) ? 1 : 0);
            return true;
        case FieldType::Float:
        case FieldType::Currency:
            w_.f64(store.number(row, k));
            return true;
        case FieldType::String:
        case FieldType::FixedChar:
        case FieldType::Guid:
        case FieldType::Memo: {
            const char* data;
            qsizetype n;
            const RowStore::Encoding enc = held(data, n);
            // Latin1 bytes below 0x80 mean the same characters in Cp1251 and can be copied as they
            // are; higher ones may not. Empty text counts as ASCII.
            const bool ascii = enc == RowStore::Latin1 && std::all_of(data, data + n, [](char ch) {
                                   return uchar(ch) < 0x80;
                               });
            if (enc != RowStore::Cp1251 && !ascii)
                break; // characters the code page may not hold: as a value
            prefixed(data, n, def.type == FieldType::Memo ? 4 : c.size);
            return true;
        }
        case FieldType::WideString:
        case FieldType::FixedWideChar:
        case FieldType::WideMemo: {
            const char* data;
            qsizetype n;
            // Text in another encoding, or on a host with the other byte order, leaves the switch
            // and is converted by writeValue.
            if (held(data, n) != RowStore::Utf16 || Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
                break;
            const int prefix = def.type == FieldType::WideMemo ? 4 : c.size;
            if (quint64(n) * 2 > prefixLimit(prefix))
                refuse(def, QStringLiteral("value of %1 characters is too long").arg(n));
            // The prefix counts bytes, twice the number of code units.
            w_.length(prefix, quint32(n * 2));
            w_.bytes(data, n * 2);
            return true;
        }
        case FieldType::Blob:
        case FieldType::VarBytes: {
            const char* data;
            qsizetype n;
            // The encoding is ignored, since binary data is copied unchanged.
            held(data, n);
            prefixed(data, n, def.type == FieldType::Blob ? 4 : c.size);
            return true;
        }
        default:
            break;
        }
        // Takes the types without a case above, such as dates, decimals and nested tables, and the
        // texts that broke out of the switch.
        return writeValue(c, store.value(row, k));
    }

    // The text of a value; a string value is used as it is held.
    const QString& textOf(const QVariant& v) {
        // The result refers either to the variant's own string or to scratch_, so it holds until
        // the variant changes or the next call converts a value.
        if (v.metaType().id() == QMetaType::QString)
            return *static_cast<const QString*>(v.constData());
        scratch_ = v.toString();
        return scratch_;
    }

    // 8-bit text with its length prefix; ASCII is copied without a
    // temporary byte array.
    void text8(const QString& s, int prefix) {
        const qsizetype n = s.size();
        const char16_t* p = reinterpret_cast<const char16_t*>(s.constData());
        qsizetype i = 0;
        // Finds the first character outside ASCII; reaching the end means that one byte per
        // character is enough.
        while (i < n && p[i] < 0x80)
            ++i;
        if (i < n) {
            // The size is checked after encoding, because the prefix counts encoded bytes and not
            // characters.
            const QByteArray b = encodeText8(s);
            if (quint64(b.size()) > prefixLimit(prefix))
                refuse(*current_, QStringLiteral("value of %1 bytes is too long").arg(b.size()));
            w_.length(prefix, quint32(b.size()));
            w_.out.append(b);
            return;
        }
        if (quint64(n) > prefixLimit(prefix))
            refuse(*current_, QStringLiteral("value of %1 bytes is too long").arg(n));
        w_.length(prefix, quint32(n));
        // The new bytes are uninitialised, and the loop fills all n of them.
        char* d = w_.grow(n);
        for (qsizetype k = 0; k < n; ++k)
            d[k] = char(p[k]);
    }

    // False when the value is Null (no bytes written).
    bool writeValue(const EncColumn& c, const QVariant& v) {
        if (v.isNull())
            return false;
        const FieldDef& def = *c.def;
        // Lets text8 name the field in an error. It is set anew for each value, since nested
        // records change it.
        current_ = &def;
        auto integer = [&](qint64 lo, qint64 hi) {
            // An int is read directly, without a conversion. Other types are converted, and both a
            // failed conversion and a number outside the range are refused: 200 does not fit a
            // ShortInt.
            bool ok = v.metaType().id() == QMetaType::Int;
            const qint64 n = ok ? *static_cast<const int*>(v.constData()) : v.toLongLong(&ok);
            if (!ok || n < lo || n > hi)
                refuse(def, QStringLiteral("value '%1' does not fit").arg(v.toString()));
            return n;
        };
        auto text = [&](const QByteArray& b, int prefix) {
            if (quint64(b.size()) > prefixLimit(prefix))
                refuse(def, QStringLiteral("value of %1 bytes is too long").arg(b.size()));
            w_.length(prefix, quint32(b.size()));
            w_.out.append(b);
        };
        switch (def.type) {
        case FieldType::ShortInt:
            w_.u8(quint8(integer(-128, 127)));
            break;
        case FieldType::SmallInt:
            w_.u16(quint16(integer(-32768, 32767)));
            break;
        case FieldType::Integer:
        case FieldType::AutoInc:
            w_.u32(quint32(
                integer(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max())));
            break;
        case FieldType::LargeInt:
            w_.u64(quint64(
                integer(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max())));
            break;
        case FieldType::Byte:
            w_.u8(quint8(integer(0, 0xFF)));
            break;
        case FieldType::Word:
            w_.u16(quint16(integer(0, 0xFFFF)));
            break;
        case FieldType::LongWord:
            w_.u32(quint32(integer(0, 0xFFFFFFFFll)));
            break;
        case FieldType::Boolean:
            w_.u16(v.toBool() ? 1 : 0);
            break;
        case FieldType::Float:
        case FieldType::Currency: {
            bool ok = v.metaType().id() == QMetaType::Double;
            const double d = ok ? *static_cast<const double*>(v.constData()) : v.toDouble(&ok);
            if (!ok)
                refuse(def, QStringLiteral("value '%1' is not a number").arg(v.toString()));
            w_.f64(d);
            break;
        }
        case FieldType::Single: {
            bool ok = false;
            // Narrowed to float before the bits are taken, because four bytes are stored.
            const float f = float(v.toDouble(&ok));
            if (!ok)
                refuse(def, QStringLiteral("value '%1' is not a number").arg(v.toString()));
            quint32 bits;
            std::memcpy(&bits, &f, sizeof f);
            w_.u32(bits);
            break;
        }
        case FieldType::Bcd:
        case FieldType::FmtBcd:
            writeBcd(def, v.toString());
            break;
        case FieldType::Date: {
            const QDate d = v.toDate();
            // An invalid date becomes day 0, so the single range check below catches it too.
            const qint64 day = d.isValid() ? dayNumber(d) : 0;
            if (day < 1 || day > kLastDay)
                refuse(def, QStringLiteral("date '%1' is out of range").arg(v.toString()));
            w_.u32(quint32(day));
            break;
        }
        case FieldType::Time: {
            const QTime t = v.toTime();
            if (!t.isValid())
                refuse(def, QStringLiteral("'%1' is not a time").arg(v.toString()));
            // Milliseconds since midnight: 01:00:00 is stored as 3600000.
            w_.u32(quint32(t.msecsSinceStartOfDay()));
            break;
        }
        case FieldType::DateTime: {
            const QDateTime dt = v.toDateTime();
            const qint64 day = dt.isValid() ? dayNumber(dt.date()) : 0;
            if (day < 1 || day > kLastDay)
                refuse(def, QStringLiteral("timestamp '%1' is out of range").arg(v.toString()));
            // One count of milliseconds, days times the length of a day plus the time of day,
            // stored as a double.
            w_.f64(double(day * kMsPerDay + dt.time().msecsSinceStartOfDay()));
            break;
        }
        case FieldType::SqlTimeStamp: {
            const QDateTime dt = v.toDateTime();
            const QDate d = dt.date();
            const QTime t = dt.time();
            if (!dt.isValid() || d.year() < 1 || d.year() > 9999)
                refuse(def, QStringLiteral("timestamp '%1' is out of range").arg(v.toString()));
            // Six 16-bit parts and 32 bits of milliseconds make the 16 bytes announced in the
            // descriptor.
            w_.u16(quint16(d.year()));
            w_.u16(quint16(d.month()));
            w_.u16(quint16(d.day()));
            w_.u16(quint16(t.hour()));
            w_.u16(quint16(t.minute()));
            w_.u16(quint16(t.second()));
            w_.u32(quint32(t.msec()));
            break;
        }
        case FieldType::String:
        case FieldType::FixedChar:
        case FieldType::Guid:
            // The check is against what the prefix can count, 255 or 65535 bytes, not against the
            // declared size of the field.
            text8(textOf(v), c.size);
            break;
        case FieldType::WideString:
        case FieldType::FixedWideChar:
        case FieldType::WideMemo: {
            const QString& s = textOf(v);
            const int prefix = def.type == FieldType::WideMemo ? 4 : c.size;
            if (quint64(s.size()) * 2 > prefixLimit(prefix))
                refuse(def, QStringLiteral("value of %1 characters is too long").arg(s.size()));
            w_.length(prefix, quint32(s.size() * 2));
            w_.wide(s);
            break;
        }
        case FieldType::Memo:
            text8(textOf(v), 4);
            break;
        case FieldType::Blob:
            text(v.toByteArray(), 4);
            break;
        case FieldType::VarBytes:
            text(v.toByteArray(), c.size);
            break;
        case FieldType::Bytes: {
            QByteArray b = v.toByteArray();
            if (b.size() > c.size)
                refuse(def, QStringLiteral("value of %1 bytes is too long").arg(b.size()));
            // Short values are filled up with zero bytes, because a reader knows the length from
            // the descriptor alone. Five bytes in a field of size 8 get three zeros.
            b.append(c.size - b.size(), '\0');
            w_.out.append(b);
            break;
        }
        case FieldType::DataSet: {
            std::vector<Row> rows;
            // Returning before the row count is written keeps the record consistent with the null
            // bits that the caller then sets.
            if (!nestedRows(v, rows))
                return false;
            if (rows.size() > 0x7FFFFFFFu)
                refuse(def, QStringLiteral("too many nested rows"));
            w_.u32(quint32(rows.size()));
            // The nested records go into the same buffer, each with its own bitmap sized by the
            // child columns.
            writeRecords(c.children, rows);
            break;
        }
        }
        return true;
    }

    // Packs a decimal into 18 bytes. With precision 6 and scale 2, -12.5 becomes the digits
    // 001250, stored as 06 82 00 12 50 and then zeros.
    void writeBcd(const FieldDef& def, const QString& value) {
        const QString canonical = canonicalDecimal(value);
        if (canonical.isEmpty())
            refuse(def, QStringLiteral("'%1' is not a decimal number").arg(value));
        const bool negative = canonical.startsWith(u'-');
        const QStringView body = QStringView(canonical).mid(negative ? 1 : 0);
        const qsizetype dot = body.indexOf(u'.');
        QString intDigits = (dot < 0 ? body : body.left(dot)).toString();
        const QString fracDigits = dot < 0 ? QString() : body.mid(dot + 1).toString();
        // A lone zero before the point takes up no digit, so 0.25 fits precision 2 with scale 2.
        if (intDigits == u"0")
            intDigits.clear();
        int precision = def.size;
        int scale = def.decimals;
        QString digits;
        // Both sides of the point must fit. The digits are then padded with zeros at both ends to
        // exactly the declared precision, which keeps the point in place.
        if (fracDigits.size() <= scale && intDigits.size() + scale <= precision) {
            digits = QString(precision - scale - intDigits.size(), u'0') + intDigits + fracDigits +
                     QString(scale - fracDigits.size(), u'0');
        } else {
            // Does not fit the declared precision: keep the value's own digits.
            digits = intDigits + fracDigits;
            // The value carries its own precision and scale: 1234.567 in a field of 6 and 2 is
            // stored with 7 and 3, without rounding.
            precision = int(digits.size());
            scale = int(fracDigits.size());
            // The digit area holds 32 digits, so this limit also keeps the packing loop inside the
            // array.
            if (precision > 32 || scale > 63)
                refuse(def, QStringLiteral("'%1' has more than 32 digits").arg(value));
        }
        char b[18] = {};
        b[0] = char(precision);
        // The top bit is the sign and the bits below it are the scale.
        b[1] = char((negative ? 0x80 : 0) | scale);
        for (int i = 0; i < precision; ++i) {
            const int nibble = digits[i].unicode() - u'0';
            // Even positions go to the high half of a byte and odd ones to the low half. Or-ing
            // works because the array starts out zeroed.
            b[2 + i / 2] = char(b[2 + i / 2] | (i % 2 == 0 ? nibble << 4 : nibble));
        }
        w_.bytes(b, 18);
    }

    Writer w_;
    // Backs the reference returned by textOf when a value is not a string.
    QString scratch_;
    const FieldDef* current_ = nullptr;
};

} // namespace

// A new writer is made for each call, since write gives its buffer away.
QByteArray encodeBinaryPacket(const std::vector<FieldDef>& fields, const QVariantMap& params,
                              const std::vector<Row>& rows) {
    return PacketWriter().write(fields, params, rows);
}

// Reads the cells from the table's storage, so no list of row values has to be built first.
QByteArray saveBinaryPacket(const Table& table) {
    return PacketWriter().write(table);
}

} // namespace arb::table
