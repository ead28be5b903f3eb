// Reading binary data packets.
#include "platform/table/datapacket.h"
#include "platform/table/datapacket_binary_layout.h"
#include "platform/table/datapacket_internal.h"
#include "platform/table/table_store.h"

#include <QtEndian>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_set>

namespace arb::table {

using namespace packet;
using namespace packet::binary;

namespace {

// Bits 16 to 21 hold the type code; the varying, array, pseudo and embedded flags start at bit 22,
// outside the mask. For 0x00490001, 0x49 & 0x3F gives 9 (CodeZString), with the varying bit set
// and a size of 1.
int codeOf(quint32 typeWord) {
    return int((typeWord >> 16) & 0x3F);
}
// The low 16 bits, whose meaning depends on the rest of the word: value bytes of a fixed type,
// prefix bytes of a varying one, element bytes of an array, or the number of descendant
// descriptors of a nested field.
int sizeOf(quint32 typeWord) {
    return int(typeWord & 0xFFFF);
}

// How a column's values are encoded in the records, kept apart from the field type shown to
// callers. A CodeSingle field of 8 bytes, for instance, has field type Single but is read as
// Kind::Float. classify picks the kind; readValue and readCell switch on it and must agree on the
// bytes each kind takes.
enum class Kind : quint8 {
    Int,
    UInt,
    Bool,
    Float,
    Extended,
    Single,
    Bcd,
    Date,
    Time,
    TimeStamp,
    SqlTimeStamp,
    SqlTimeStampOffset,
    Text8,
    TextWide,
    FixedBytes,
    VarBytes,
    Memo,
    WideMemo,
    Blob,
    Nested,
};

// Column points to a Level and Level holds Columns by value, so one of the two has to be declared
// ahead; a shared_ptr is content with the incomplete type.
struct Level;

// The decoding plan of one field, worked out once from its descriptor and then used for each
// record. level and nested are set by readLevel, for Kind::Nested columns alone.
struct Column {
    Kind kind = Kind::Int;
    // Two kinds differ: Bcd holds 18 whatever was declared, and Nested holds the count of
    // descendant descriptors that readLevel consumes.
    int size = 0;                         // value bytes, or length-prefix bytes of varying values
    std::shared_ptr<Level> level;         // nested table
    std::shared_ptr<NestedValues> nested; // its values
};

// One table level, the top one or that of a nested field. columns and defs run in parallel: index
// k in both is the same field, and also its place in the record bitmap.
struct Level {
    std::vector<Column> columns;
    std::vector<FieldDef> defs;
    QVariantMap params;
    qsizetype bitmapBytes = 0;
};

// A forward cursor over the packet's bytes. It keeps a bare pointer into the QByteArray given to
// it, so that array must outlive the reader and stay unmodified. Reads go through take, which
// checks the bounds first.
class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : data_(reinterpret_cast<const uchar*>(bytes.constData())), size_(bytes.size()) {}

    qsizetype pos() const { return pos_; }
    qsizetype left() const { return size_ - pos_; }
    // Sets the position without a check, so the caller has to keep it within the data; readHead
    // compares the header size with the packet size beforehand.
    void seek(qsizetype pos) { pos_ = pos; }

    // The count is compared with the bytes left rather than added to the position, so a huge count
    // cannot overflow the sum. Negative counts are refused as well.
    void need(qsizetype count, const char* what) const {
        if (Q_UNLIKELY(count < 0 || count > size_ - pos_))
            pastEnd(count, what);
    }
    // Kept out of line so that the message building does not bloat need, which runs for each value
    // read.
    [[noreturn]] Q_NEVER_INLINE void pastEnd(qsizetype count, const char* what) const {
        fail(QStringLiteral("%1 runs past the end at offset %2 (%3 bytes needed, %4 left)")
                 .arg(QLatin1String(what))
                 .arg(pos_)
                 .arg(count)
                 .arg(size_ - pos_));
    }
    // The pointer returned leads into the packet itself, not into a copy. The position moves only
    // after the check, so a failure reports the offset where the value starts.
    const uchar* take(qsizetype count, const char* what) {
        need(count, what);
        const uchar* p = data_ + pos_;
        pos_ += count;
        return p;
    }
    quint8 u8(const char* what) { return *take(1, what); }
    quint16 u16(const char* what) { return qFromLittleEndian<quint16>(take(2, what)); }
    quint32 u32(const char* what) { return qFromLittleEndian<quint32>(take(4, what)); }
    quint64 u64(const char* what) { return qFromLittleEndian<quint64>(take(8, what)); }
    // A length prefix of 1, 2 or 4 bytes.
    quint32 length(int prefix, const char* what) {
        // Any prefix other than 1 or 2 is read as 4 bytes, so callers must check the size first:
        // classify does it for fields, readParam for parameters.
        switch (prefix) {
        case 1:
            return u8(what);
        case 2:
            return u16(what);
        default:
            return u32(what);
        }
    }

private:
    const uchar* data_;
    qsizetype size_;
    qsizetype pos_ = 0;
};

// Widens with the sign kept: a single byte 0xFF becomes -1. Sizes other than 1, 2 and 4 read 8
// bytes, so the caller must have limited the size to 1, 2, 4 or 8 and taken that many bytes.
qint64 signedValue(const uchar* p, int size) {
    switch (size) {
    case 1:
        return qint8(p[0]);
    case 2:
        return qFromLittleEndian<qint16>(p);
    case 4:
        return qFromLittleEndian<qint32>(p);
    default:
        return qFromLittleEndian<qint64>(p);
    }
}

// The counterpart that fills with zeros: a single byte 0xFF becomes 255. The same limits on size
// apply. Boolean values are read through it too, where only zero or non-zero counts.
quint64 unsignedValue(const uchar* p, int size) {
    switch (size) {
    case 1:
        return p[0];
    case 2:
        return qFromLittleEndian<quint16>(p);
    case 4:
        return qFromLittleEndian<quint32>(p);
    default:
        return qFromLittleEndian<quint64>(p);
    }
}

// Values lie at arbitrary offsets, so the bits are assembled as an integer and copied over;
// casting the pointer to double would break alignment and aliasing rules.
double doubleAt(const uchar* p) {
    const quint64 bits = qFromLittleEndian<quint64>(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

float floatAt(const uchar* p) {
    const quint32 bits = qFromLittleEndian<quint32>(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// 80-bit extended: 64-bit mantissa with explicit integer bit, then sign and
// a 15-bit exponent biased by 16383.
double extendedAt(const uchar* p) {
    // The mantissa is taken as a whole 64-bit integer, which is why the exponent is lowered by a
    // further 63. For 1.0 the mantissa is 2^63 and the exponent 16383, so the result is 2^63 *
    // 2^(16383 - 16383 - 63) = 1.
    const quint64 mantissa = qFromLittleEndian<quint64>(p);
    const quint16 top = qFromLittleEndian<quint16>(p + 8);
    const bool negative = top & 0x8000;
    const int exponent = top & 0x7FFF;
    double value;
    // An exponent of all ones marks infinity or NaN. Shifting left by one drops the explicit
    // integer bit, so only the fraction decides between them. Below, a stored exponent of 0 counts
    // as 1, as the format has it for denormal numbers.
    if (exponent == 0x7FFF)
        value = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity()
                                     : std::numeric_limits<double>::quiet_NaN();
    else
        value = std::ldexp(double(mantissa), (exponent == 0 ? 1 : exponent) - 16383 - 63);
    return negative ? -value : value;
}

// Takes a length in bytes and makes one character of each two; 5 bytes give 2 characters and the
// last byte is ignored. Field values with an odd length are refused before they get here.
QString wideText(const uchar* p, qsizetype bytes) {
    QString text(bytes / 2, Qt::Uninitialized);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // On a little-endian host the packet's UTF-16 units already have QChar's layout and can be
    // copied in one go. Rounding the length down to an even number keeps the copy within the
    // text's buffer.
    std::memcpy(text.data(), p, size_t(bytes / 2 * 2));
#else
    for (qsizetype i = 0; i < bytes / 2; ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(p + 2 * i));
#endif
    return text;
}

// Decodes 18 bytes: the precision, a byte with the sign in bit 7, the blank mark in bit 6 and the
// scale in the low six bits, then 16 bytes of digits, two in each. Precision 5, scale 2 and digit
// bytes 12 34 50 (hex) give "123.45". `at` is used for messages only.
QVariant bcdValue(const uchar* p, qsizetype at) {
    const int precision = p[0];
    if (p[1] & 0x40)
        return QVariant(); // "special": blank
    const bool negative = p[1] & 0x80;
    const int scale = p[1] & 0x3F;
    // The 16 digit bytes hold 32 digits at most; a larger precision would make the loop read
    // beyond the value. The blank mark is tested earlier, so a blank value is accepted whatever
    // its precision.
    if (precision > 32)
        fail(QStringLiteral("BCD precision %1 above 32 at offset %2").arg(precision).arg(at));
    QString digits(precision, Qt::Uninitialized);
    for (int i = 0; i < precision; ++i) {
        // Even digit positions take the high half of a byte, odd ones the low half: digit 3 is the
        // low half of p[3].
        const int nibble = (i % 2 == 0 ? p[2 + i / 2] >> 4 : p[2 + i / 2]) & 0xF;
        if (nibble > 9)
            fail(QStringLiteral("bad BCD digit at offset %1").arg(at));
        digits[i] = QChar(u'0' + nibble);
    }
    QString text;
    // With no digits before the point, a zero is put there and the gap is filled with zeros:
    // precision 2, scale 4 and digits 12 give "0.0012".
    if (scale >= precision)
        text = QStringLiteral("0.") + QString(scale - precision, u'0') + digits;
    else
        text = digits.left(precision - scale) + u'.' + digits.mid(precision - scale);
    if (negative)
        text.prepend(u'-');
    return canonicalDecimal(text);
}

// The caller passes the offset because the cursor has already moved past the value by the time its
// range is checked.
[[noreturn]] void badValue(const char* what, qsizetype at) {
    fail(QStringLiteral("%1 out of range at offset %2").arg(QLatin1String(what)).arg(at));
}

// Reads 16 bytes, or 20 with a time zone offset, and yields a UTC date and time. The bytes are
// taken before anything is judged, so the cursor stands at the next value even when the result is
// blank.
QVariant sqlTimeStamp(Reader& r, bool withOffset) {
    const qsizetype at = r.pos();
    const uchar* p = r.take(withOffset ? 20 : 16, "timestamp value");
    const int year = qFromLittleEndian<qint16>(p);
    const int month = qFromLittleEndian<quint16>(p + 2);
    const int day = qFromLittleEndian<quint16>(p + 4);
    const int hour = qFromLittleEndian<quint16>(p + 6);
    const int minute = qFromLittleEndian<quint16>(p + 8);
    const int second = qFromLittleEndian<quint16>(p + 10);
    const quint32 ms = qFromLittleEndian<quint32>(p + 12);
    // An all-zero date stands for a blank value, whatever the time part holds. It has to be tested
    // before the validity check, which would refuse it.
    if (year == 0 && month == 0 && day == 0)
        return QVariant();
    const QDate date(year, month, day);
    // A millisecond count above 999 is turned into -1, which QTime treats as invalid. Converting
    // the unsigned 32-bit number directly could change its value.
    const QTime time(hour, minute, second, ms <= 999 ? int(ms) : -1);
    if (!date.isValid() || !time.isValid())
        badValue("timestamp value", at);
    QDateTime value(date, time, Qt::UTC);
    if (withOffset) {
        // Hours and minutes are both signed, so minus 5:30 is held as -5 and -30. They are checked
        // separately, which lets 14:59 through.
        const int tzHour = qFromLittleEndian<qint16>(p + 16);
        const int tzMinute = qFromLittleEndian<qint16>(p + 18);
        if (tzHour < -14 || tzHour > 14 || tzMinute < -59 || tzMinute > 59)
            badValue("time zone offset", at + 16);
        // Local time minus the offset is UTC: 10:00 with an offset of +2:00 becomes 08:00.
        value = value.addSecs(-(qint64(tzHour) * 3600 + qint64(tzMinute) * 60));
    }
    return value;
}

// Decodes one packet in a single pass. readHead checks the header and has readLevel turn the
// descriptors into a tree of Levels; the records are then decoded by those Levels, either into
// Rows or into a RowStore; checkEnd finally makes sure that nothing is left over. The cursor is
// never rewound to the start, so an instance serves for one call of read or readContent.
class PacketReader {
public:
    explicit PacketReader(const QByteArray& bytes) : r_(bytes), budget_(bytes.size()) {}

    PacketData read() {
        quint32 recordCount = 0;
        std::shared_ptr<Level> top = readHead(recordCount);
        PacketData data;
        data.rows = readRecords(*top, recordCount, 0);
        checkEnd();
        // The definitions are moved out only now because readRecords still looks them up for each
        // value it reads.
        data.fields = std::move(top->defs);
        data.params = std::move(top->params);
        return data;
    }

    // The same, with the top level's rows read straight into a table's
    // storage; values are converted to their fields' types as a table
    // converts them.
    TableContent readContent() {
        quint32 recordCount = 0;
        std::shared_ptr<Level> top = readHead(recordCount);
        TableContent content;
        content.store = std::make_unique<RowStore>();
        // The store has to know the fields before readRecordsInto allocates rows in it, and the
        // definitions themselves may leave the level only after the records are done.
        content.store->setLayout(top->defs);
        readRecordsInto(*top, recordCount, content);
        checkEnd();
        content.defs = std::move(top->defs);
        content.params = std::move(top->params);
        return content;
    }

private:
    // Records have no end mark, so the packet must be used up exactly. Bytes left over mean that
    // the counts or the descriptors do not match the data.
    void checkEnd() {
        if (r_.left() != 0)
            fail(QStringLiteral("%1 bytes after the last record at offset %2")
                     .arg(r_.left())
                     .arg(r_.pos()));
    }

    // Header and metadata; the records follow.
    std::shared_ptr<Level> readHead(quint32& recordCount) {
        // The reads below follow the header's layout and must keep their order: magic at offset 0,
        // versions at 4 and 6, header size at 8, field count at 12, record count at 14, flags at
        // 18, data offset at 22, which makes 24 bytes.
        if (r_.left() < qsizetype(kHeaderSize))
            fail(QStringLiteral("%1 bytes are too short for the packet header").arg(r_.left()));
        const quint32 magic = r_.u32("magic");
        if (magic != kMagic && magic != kOldMagic)
            fail(QStringLiteral("bad magic number at offset 0"));
        const quint16 major = r_.u16("version");
        const quint16 minor = r_.u16("version");
        if (major > 3 || minor > 3)
            fail(QStringLiteral("unsupported version %1.%2 at offset 4").arg(major).arg(minor));
        const quint32 headerSize = r_.u32("header size");
        const quint16 descriptorCount = r_.u16("field count");
        recordCount = r_.u32("record count");
        const quint32 flags = r_.u32("flags");
        const quint16 dataOffset = r_.u16("data offset");
        // A header larger than 24 bytes is accepted and its extra part skipped by the seek below.
        // Position plus bytes left is the size of the whole packet, so the seek cannot pass the
        // end.
        if (headerSize < kHeaderSize || headerSize > quint32(r_.pos() + r_.left()))
            fail(QStringLiteral("header size %1 does not fit at offset 8").arg(headerSize));
        // Without descriptors there is no telling how many columns a record has or how long their
        // values are.
        if (!(flags & kFlagMetadata))
            fail(QStringLiteral("the packet carries no field descriptors (flags %1 at offset 18)")
                     .arg(flags));
        if (flags & kFlagXmlData)
            fail(QStringLiteral("XML data part (flags %1 at offset 18) is not supported")
                     .arg(flags));
        r_.seek(headerSize);

        std::shared_ptr<Level> top = readLevel(descriptorCount, 0);
        // When the header states where the records begin, the metadata just read must end at that
        // very offset. This catches a misread descriptor before any record is decoded with it.
        // Without the flag the field is ignored.
        if ((flags & kFlagDataOffset) && r_.pos() != dataOffset)
            fail(QStringLiteral("data offset %1 in the header, but the field descriptors end at "
                                "offset %2")
                     .arg(dataOffset)
                     .arg(r_.pos()));
        return top;
    }

    // One optional parameter; false when its type is not one we keep (it is
    // skipped by its type word).
    bool readParam(QString& name, QVariant& value) {
        // A parameter is a length byte, the name, a type word and the value. Whenever the result
        // is false the value's bytes have been consumed all the same, so callers can go on with
        // the next parameter.
        const qsizetype at = r_.pos();
        const int nameLength = r_.u8("parameter name");
        const uchar* nameBytes = r_.take(nameLength, "parameter name");
        name = decodeName(reinterpret_cast<const char*>(nameBytes), nameLength);
        const quint32 typeWord = r_.u32("parameter type");
        const int code = codeOf(typeWord);
        const int size = sizeOf(typeWord);
        if (typeWord & kArray) {
            const quint32 count = r_.u32("parameter array count");
            const qsizetype bytes = qsizetype(count) * size;
            // The product is formed in 64 bits: a count below 2^32 times a size below 2^16 stays
            // below 2^48 and cannot overflow.
            if (qint64(count) * size > r_.left())
                fail(QStringLiteral("array of %1 elements of parameter '%2' runs past the end at "
                                    "offset %3")
                         .arg(count)
                         .arg(name)
                         .arg(at));
            const uchar* p = r_.take(bytes, "parameter array");
            // Only integer arrays are kept. As their elements take at least one byte, the count is
            // bounded by the bytes just taken before the list reserves room for it.
            const bool integer = (code == CodeInt || code == CodeUInt) &&
                                 (size == 1 || size == 2 || size == 4 || size == 8);
            if (!integer)
                return false;
            QVariantList list;
            list.reserve(count);
            for (quint32 i = 0; i < count; ++i) {
                const qint64 v = code == CodeInt ? signedValue(p + i * size, size)
                                                 : qint64(unsignedValue(p + i * size, size));
                // Elements that fit are stored as int and the others as 64-bit values, so one list
                // can hold both types.
                if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
                    list.append(int(v));
                else
                    list.append(qlonglong(v));
            }
            value = list;
            return true;
        }
        if (typeWord & kVarying) {
            // Reader::length would treat any other size as a 4-byte prefix, so odd sizes have to
            // be stopped here.
            if (size != 1 && size != 2 && size != 4)
                fail(QStringLiteral("bad length prefix size %1 of parameter '%2' at offset %3")
                         .arg(size)
                         .arg(name)
                         .arg(at));
            const quint32 length = r_.length(size, "parameter length");
            const uchar* p = r_.take(length, "parameter value");
            const char* c = reinterpret_cast<const char*>(p);
            // One trailing zero byte is dropped and no more: "abc" stored with a length of 4 gives
            // three characters, and an empty value stays empty.
            if (code == CodeZString) {
                qsizetype n = length;
                if (n > 0 && c[n - 1] == '\0')
                    --n; // written with its terminator
                value = decodeName(c, n);
            } else if (code == CodeUnicode) {
                // The same for wide text, where the terminator is a two-byte character and the
                // length still counts bytes.
                QString text = wideText(p, length);
                if (text.endsWith(QChar(0)))
                    text.chop(1);
                value = text;
            } else if (code == CodeBytes) {
                value = QByteArray(c, length);
            } else {
                return false;
            }
            return true;
        }
        // The bytes are taken before the type is looked at; that is what lets the cases below
        // return false without losing the place.
        const uchar* p = r_.take(size, "parameter value");
        switch (code) {
        case CodeInt:
            // Unlike field values, which are widened to int or 64 bits, integer parameters keep
            // their stored width and sign as the type of the QVariant.
            switch (size) {
            case 1:
                value = QVariant::fromValue(qint8(p[0]));
                return true;
            case 2:
                value = QVariant::fromValue(qFromLittleEndian<qint16>(p));
                return true;
            case 4:
                value = int(qFromLittleEndian<qint32>(p));
                return true;
            case 8:
                value = qlonglong(qFromLittleEndian<qint64>(p));
                return true;
            }
            return false;
        case CodeUInt:
            switch (size) {
            case 1:
                value = QVariant::fromValue(quint8(p[0]));
                return true;
            case 2:
                value = QVariant::fromValue(qFromLittleEndian<quint16>(p));
                return true;
            case 4:
                value = uint(qFromLittleEndian<quint32>(p));
                return true;
            case 8:
                value = qulonglong(qFromLittleEndian<quint64>(p));
                return true;
            }
            return false;
        case CodeBool:
            if (size != 1 && size != 2 && size != 4)
                return false;
            value = unsignedValue(p, size) != 0;
            return true;
        case CodeFloat:
            if (size != 8)
                return false;
            value = doubleAt(p);
            return true;
        case CodeBytes:
            value = QByteArray(reinterpret_cast<const char*>(p), size);
            return true;
        default:
            return false;
        }
    }

    // count descriptors of one level, descendants of nested fields included,
    // then the level's parameters.
    std::shared_ptr<Level> readLevel(int count, int depth) {
        // `count` includes the descriptors of deeper levels. With 5 descriptors A, N (claiming 2),
        // X, Y, B, the recursion for N reads X and Y, and this level ends up with the three
        // columns A, N and B. The parameters of N's level are read inside that recursion, before
        // B.
        auto level = std::make_shared<Level>();
        int left = count;
        // Names must be unique within a level when letter case is ignored; nested levels have sets
        // of their own and may reuse a name.
        std::unordered_set<QString> names;
        while (left > 0) {
            const qsizetype at = r_.pos();
            FieldDef def;
            Column column = readDescriptor(def);
            --left;
            if (column.kind == Kind::Nested) {
                // For a nested field the size part of the type word is this count. It must not
                // exceed what is left here, or the inner level would consume descriptors that
                // belong outside.
                const int descendants = column.size;
                if (descendants > left)
                    fail(QStringLiteral("nested field '%1' claims %2 field descriptors, only %3 "
                                        "left at offset %4")
                             .arg(def.name)
                             .arg(descendants)
                             .arg(left)
                             .arg(r_.pos()));
                // Bounds the recursion, here and later in readRecords, which goes as deep as the
                // levels built here.
                if (depth + 1 >= kMaxNesting)
                    fail(QStringLiteral("nested tables deeper than %1 levels at offset %2")
                             .arg(kMaxNesting)
                             .arg(r_.pos()));
                column.level = readLevel(descendants, depth + 1);
                left -= descendants;
                // Copied, not moved: the inner level needs its own definitions when its records
                // are read.
                def.children = column.level->defs;
                if (!column.level->params.isEmpty())
                    def.params.insert(QLatin1String(kNestedParamsKey), column.level->params);
                // Created only now, when def has its children and nested parameters.
                column.nested = std::make_shared<NestedValues>(def);
            }
            // Checked after the whole descriptor has been read, since a FIELDNAME parameter may
            // have replaced the name that came first.
            if (!names.insert(def.name.toUpper()).second)
                fail(QStringLiteral("two fields named '%1' (letter case aside) at offset %2")
                         .arg(def.name)
                         .arg(at));
            level->columns.push_back(std::move(column));
            level->defs.push_back(std::move(def));
        }
        const int paramCount = r_.u16("dataset parameter count");
        for (int i = 0; i < paramCount; ++i) {
            QString name;
            QVariant value;
            // CHANGE_LOG is read like the others, to move past it, but is not kept.
            if (readParam(name, value) && name != u"CHANGE_LOG")
                level->params.insert(name, value);
        }
        // Two bits per column make four columns to a byte, rounded up: 5 columns need 2 bytes, and
        // a level without columns needs none.
        level->bitmapBytes = (qsizetype(level->columns.size()) + 3) / 4;
        return level;
    }

    // Reads one descriptor: length byte, name, type word, attributes, parameter count, parameters.
    // WIDTH, DECIMALS, SUBTYPE and FIELDNAME are taken out and used; the other readable parameters
    // go into def.params.
    Column readDescriptor(FieldDef& def) {
        const qsizetype at = r_.pos();
        const int nameLength = r_.u8("field descriptor");
        if (nameLength == 0)
            fail(QStringLiteral("empty field name at offset %1").arg(at));
        const uchar* nameBytes = r_.take(nameLength, "field name");
        def.name = decodeName(reinterpret_cast<const char*>(nameBytes), nameLength);
        const quint32 typeWord = r_.u32("field type");
        // Only these four attribute bits are kept, the rest are dropped.
        def.attributes =
            r_.u16("field attributes") & (AttrHidden | AttrReadOnly | AttrRequired | AttrLinkField);
        const int paramCount = r_.u16("field parameter count");
        // -1 means that no WIDTH was given, as 0 is a width that may be stated; classify then
        // falls back to a default.
        int width = -1;
        QString subtype;
        for (int i = 0; i < paramCount; ++i) {
            QString name;
            QVariant value;
            if (!readParam(name, value))
                continue;
            if (name == u"WIDTH")
                width = value.toInt();
            else if (name == u"DECIMALS")
                def.decimals = value.toInt();
            else if (name == u"SUBTYPE")
                subtype = value.toString();
            else if (name == u"FIELDNAME")
                def.name = value.toString();
            else
                def.params.insert(name, value);
        }
        // Must come after the loop, because parameters may stand in any order and the field type
        // depends on SUBTYPE and WIDTH.
        return classify(typeWord, width, subtype, def, at);
    }

    // Turns a type word into the way values are read (the Column returned) and the field as
    // callers see it (def). Sizes are checked here, once, and the value readers rely on it: they
    // do not check them again.
    Column classify(quint32 typeWord, int width, const QString& subtype, FieldDef& def,
                    qsizetype at) {
        const int code = codeOf(typeWord);
        const int size = sizeOf(typeWord);
        const bool varying = typeWord & kVarying;
        Column c;
        c.size = size;
        auto badSize = [&] {
            fail(QStringLiteral("bad size %1 of type %2 of field '%3' at offset %4")
                     .arg(size)
                     .arg(code)
                     .arg(def.name)
                     .arg(at));
        };
        // For types of fixed length: the varying flag must be off and the size one of those
        // listed. The integer helpers depend on this, as they read 8 bytes for any size they do
        // not know.
        auto fixed = [&](std::initializer_list<int> sizes) {
            if (varying || std::find(sizes.begin(), sizes.end(), size) == sizes.end())
                badSize();
        };
        // For types with a length prefix: the varying flag must be on, and the size is that of the
        // prefix.
        auto prefix = [&](std::initializer_list<int> sizes) {
            if (!varying || std::find(sizes.begin(), sizes.end(), size) == sizes.end())
                badSize();
        };
        // The field size assumed when WIDTH is missing: 255 for a 1-byte prefix, 65535 for the
        // wider ones, including 4 bytes.
        const int varLimit = size == 1 ? 255 : 65535;
        switch (code) {
        case CodeInt:
            fixed({1, 2, 4, 8});
            c.kind = Kind::Int;
            // The Autoinc subtype counts for 4-byte integers only; the other sizes are decided
            // before it is looked at.
            def.type = size == 1               ? FieldType::ShortInt
                       : size == 2             ? FieldType::SmallInt
                       : size == 8             ? FieldType::LargeInt
                       : subtype == u"Autoinc" ? FieldType::AutoInc
                                               : FieldType::Integer;
            break;
        case CodeUInt:
            fixed({1, 2, 4, 8});
            c.kind = Kind::UInt;
            def.type = size == 1   ? FieldType::Byte
                       : size == 2 ? FieldType::Word
                       : size == 4 ? FieldType::LongWord
                                   : FieldType::LargeInt;
            break;
        case CodeBool:
            fixed({1, 2, 4});
            c.kind = Kind::Bool;
            def.type = FieldType::Boolean;
            break;
        case CodeFloat:
            fixed({8, 10});
            c.kind = size == 8 ? Kind::Float : Kind::Extended;
            def.type = subtype == u"Money" ? FieldType::Currency : FieldType::Float;
            break;
        case CodeSingle:
            fixed({4, 8});
            // An 8-byte value under this code is read as a double, though the field's type remains
            // Single.
            c.kind = size == 4 ? Kind::Single : Kind::Float;
            def.type = FieldType::Single;
            break;
        case CodeBcd:
        case CodeFmtBcd:
            if (varying)
                badSize();
            c.kind = Kind::Bcd;
            c.size = 18; // stored size, whatever the declared one
            def.type = code == CodeBcd ? FieldType::Bcd : FieldType::FmtBcd;
            def.size = width >= 0 ? width : 0;
            break;
        case CodeDate:
            fixed({4});
            c.kind = Kind::Date;
            def.type = FieldType::Date;
            break;
        case CodeTime:
            fixed({4});
            c.kind = Kind::Time;
            def.type = FieldType::Time;
            break;
        case CodeTimeStamp:
            fixed({8});
            c.kind = Kind::TimeStamp;
            def.type = FieldType::DateTime;
            break;
        case CodeSqlTimeStamp:
            fixed({16});
            c.kind = Kind::SqlTimeStamp;
            def.type = FieldType::SqlTimeStamp;
            break;
        case CodeTimeStampOffset:
            fixed({20});
            c.kind = Kind::SqlTimeStampOffset;
            def.type = FieldType::SqlTimeStamp;
            break;
        case CodeZString:
            prefix({1, 2, 4});
            c.kind = Kind::Text8;
            def.type = subtype == u"FixedChar" ? FieldType::FixedChar
                       : subtype == u"Guid"    ? FieldType::Guid
                                               : FieldType::String;
            def.size = width >= 0 ? width : varLimit;
            break;
        case CodeUnicode:
            prefix({1, 2, 4});
            c.kind = Kind::TextWide;
            def.type = subtype == u"FixedChar" ? FieldType::FixedWideChar : FieldType::WideString;
            // WIDTH 40 gives a size of 20 characters. With no WIDTH and a 1-byte prefix it is 255
            // / 2 = 127.
            def.size = (width >= 0 ? width : varLimit) / 2; // WIDTH counts bytes
            break;
        case CodeBytes:
            if (!varying) {
                if (size == 0)
                    badSize();
                c.kind = Kind::FixedBytes;
                def.type = FieldType::Bytes;
                def.size = size;
            } else if (size == 4) {
                // A 4-byte prefix marks the blob family, and the subtype tells text, wide text and
                // plain bytes apart. With 1 or 2 bytes the field is an ordinary VarBytes, handled
                // below.
                c.kind = subtype == u"Text"       ? Kind::Memo
                         : subtype == u"WideText" ? Kind::WideMemo
                                                  : Kind::Blob;
                def.type = c.kind == Kind::Memo       ? FieldType::Memo
                           : c.kind == Kind::WideMemo ? FieldType::WideMemo
                                                      : FieldType::Blob;
                def.size = width >= 0 ? width : 0;
            } else {
                prefix({1, 2});
                c.kind = Kind::VarBytes;
                def.type = FieldType::VarBytes;
                def.size = width >= 0 ? width : varLimit;
            }
            break;
        case CodeEmbedded:
            // The size is not checked here because it is the number of descendants; readLevel
            // compares it with the descriptors left.
            if (varying || !(typeWord & kPseudo) || !(typeWord & kEmbedded))
                badSize();
            c.kind = Kind::Nested;
            def.type = FieldType::DataSet;
            break;
        case CodeAdt:
        case CodeArray:
        case CodeRef:
        case CodeBigDecimal:
            // The whole packet is refused rather than the column left out: values in a record
            // carry no type of their own, so a column that cannot be read would put all that
            // follows out of step.
            fail(QStringLiteral("field '%1' has type %2, which is not supported, at offset %3")
                     .arg(def.name)
                     .arg(code)
                     .arg(at));
        default:
            fail(QStringLiteral("unknown type code %1 of field '%2' at offset %3")
                     .arg(code)
                     .arg(def.name)
                     .arg(at));
        }
        def.subtype = keptSubtype(def.type, subtype);
        return c;
    }

    // `count` records of the level must fit what is left and the budget.
    void checkRecordCount(const Level& level, quint32 count) {
        // A record takes at least its status byte and bitmap. With 5 columns that is 3 bytes, so
        // 100 bytes left allow 33 records. Dividing avoids an overflowing product, and the test
        // precedes the callers' reserve, so a false count cannot cause a huge allocation.
        const qsizetype minimum = 1 + level.bitmapBytes;
        if (qint64(count) > r_.left() / minimum)
            fail(QStringLiteral("%1 records do not fit the %2 bytes left at offset %3")
                     .arg(count)
                     .arg(r_.left())
                     .arg(r_.pos()));
        const qsizetype at = r_.pos();
        // Null columns take no bytes beyond their bitmap bits but still become cells in memory, so
        // the cells, plus one for each record, are charged to the budget separately.
        if (!budget_.take(qint64(count) * qint64(level.columns.size() + 1)))
            fail(QStringLiteral("%1 at offset %2").arg(budget_.refusal()).arg(at));
    }

    // Returns the current versions only. A record that is not current is held back in `previous`,
    // where the next record can take its unchanged columns from it.
    std::vector<Row> readRecords(const Level& level, quint32 count, int depth) {
        checkRecordCount(level, count);
        std::vector<Row> rows;
        rows.reserve(count);
        Row previous;
        unsigned previousStatus = 0;
        const size_t columnCount = level.columns.size();
        for (quint32 n = 0; n < count; ++n) {
            const unsigned status = r_.u8("record");
            const uchar* bitmap = r_.take(level.bitmapBytes, "record bitmap");
            Row row;
            row.reserve(columnCount);
            // Unchanged columns can be filled in only if the record directly before this one was
            // marked as an original. The size test covers the case where no row has been held back
            // yet.
            const bool original =
                (previousStatus & StatusOriginal) && previous.size() == columnCount;
            for (size_t k = 0; k < columnCount; ++k) {
                // Columns fill each byte from its low bits up. In a byte 0x24, columns 0 and 3
                // have 00 and are read, column 1 has 01 and is null, column 2 has 10 and is
                // unchanged. An unchanged mark with no original before it also gives null.
                const unsigned bits = (bitmap[k / 4] >> ((k % 4) * 2)) & 0x3;
                if (bits == 0)
                    row.emplace_back(readValue(level.columns[k], level.defs[k], depth));
                else if ((bits & 0x2) && original)
                    row.emplace_back(previous[k]); // unchanged: the original row's value
                else
                    row.emplace_back();
            }
            // Only a superseded original is needed again, by the version after it.
            if (isCurrentVersion(status))
                rows.push_back(std::move(row));
            else
                previous = std::move(row);
            // Set for each record, kept or not, so that an original further back is not mistaken
            // for the one directly before.
            previousStatus = status;
        }
        return rows;
    }

    // Called only for columns whose bitmap bits say that a value is present. Each case must
    // consume exactly the bytes of its encoding, also when it returns a null QVariant, or the next
    // column would start at the wrong place.
    QVariant readValue(const Column& c, const FieldDef& def, int depth) {
        const qsizetype at = r_.pos();
        switch (c.kind) {
        case Kind::Int: {
            const qint64 v = signedValue(r_.take(c.size, "integer value"), c.size);
            return c.size == 8 ? QVariant(qlonglong(v)) : QVariant(int(v));
        }
        case Kind::UInt: {
            const quint64 v = unsignedValue(r_.take(c.size, "integer value"), c.size);
            // Two bytes always fit an int; a 4-byte unsigned value can reach 4294967295, which
            // does not, so it goes into 64 bits.
            return c.size <= 2 ? QVariant(int(v)) : QVariant(qlonglong(v));
        }
        case Kind::Bool:
            return unsignedValue(r_.take(c.size, "Boolean value"), c.size) != 0;
        case Kind::Float:
            return doubleAt(r_.take(8, "float value"));
        case Kind::Extended:
            return extendedAt(r_.take(10, "float value"));
        case Kind::Single:
            return double(floatAt(r_.take(4, "float value")));
        case Kind::Bcd:
            return bcdValue(r_.take(18, "BCD value"), at);
        case Kind::Date: {
            const qint32 day = qFromLittleEndian<qint32>(r_.take(4, "date value"));
            // Day numbers start at 1; zero and negative ones mean no date.
            if (day <= 0)
                return QVariant();
            return dateFromDayNumber(day);
        }
        case Kind::Time: {
            const quint32 ms = qFromLittleEndian<quint32>(r_.take(4, "time value"));
            // A time is counted in milliseconds since midnight. The limit of one day also makes
            // the cast to int below lossless.
            if (ms >= kMsPerDay)
                badValue("time value", at);
            return QTime::fromMSecsSinceStartOfDay(int(ms));
        }
        case Kind::TimeStamp: {
            const double v = doubleAt(r_.take(8, "timestamp value"));
            // NaN needs its own test because each comparison with it is false, and it would slip
            // through to the rounding. The upper bound is the first millisecond after the last
            // day.
            if (std::isnan(v) || v >= double(kLastDay + 1) * kMsPerDay)
                badValue("timestamp value", at);
            if (v < double(kMsPerDay))
                return QVariant(); // before day 1: no date
            // Whole days give the day number and the remainder the time: 90000000 ms is day 1 with
            // 3600000 ms over, which is 01:00.
            const qint64 ms = std::llround(v);
            return QDateTime(dateFromDayNumber(ms / kMsPerDay),
                             QTime::fromMSecsSinceStartOfDay(int(ms % kMsPerDay)), Qt::UTC);
        }
        case Kind::SqlTimeStamp:
            return sqlTimeStamp(r_, false);
        case Kind::SqlTimeStampOffset:
            return sqlTimeStamp(r_, true);
        case Kind::Text8: {
            const quint32 length = r_.length(c.size, "text length");
            const uchar* p = r_.take(length, "text value");
            return decodeText8(reinterpret_cast<const char*>(p), length);
        }
        case Kind::TextWide:
        case Kind::WideMemo: {
            const quint32 length = r_.length(c.kind == Kind::WideMemo ? 4 : c.size, "text length");
            // The mark exists for memos only; for ordinary wide text the top bit is part of the
            // length and the bounds check deals with it.
            if (c.kind == Kind::WideMemo && (length & kBlobNotFetched))
                return QVariant();
            // wideText would silently drop the odd byte, so the value is refused here.
            if (length % 2)
                fail(QStringLiteral("odd byte count %1 of a wide text at offset %2")
                         .arg(length)
                         .arg(at));
            return wideText(r_.take(length, "text value"), length);
        }
        case Kind::FixedBytes:
            return QByteArray(reinterpret_cast<const char*>(r_.take(c.size, "bytes value")),
                              c.size);
        case Kind::VarBytes: {
            const quint32 length = r_.length(c.size, "bytes length");
            return QByteArray(reinterpret_cast<const char*>(r_.take(length, "bytes value")),
                              length);
        }
        case Kind::Memo:
        case Kind::Blob: {
            const quint32 length = r_.u32("blob length");
            if (length & kBlobNotFetched)
                return QVariant(); // not fetched: no bytes follow
            const char* p = reinterpret_cast<const char*>(r_.take(length, "blob value"));
            if (c.kind == Kind::Memo)
                return decodeText8(p, length);
            return QByteArray(p, length);
        }
        case Kind::Nested: {
            const quint32 count = r_.u32("nested row count");
            if (count & 0x80000000u)
                return QVariant(); // details not fetched
            // Charged for the nested table itself, even one without rows; its records are charged
            // on top of this by checkRecordCount.
            if (!budget_.take(qint64(c.level->columns.size()) + 1))
                fail(QStringLiteral("%1 at offset %2").arg(budget_.refusal()).arg(at));
            // The detail records lie inside the master's record, in place of the value, so the
            // cursor comes back at the master's next column.
            std::vector<Row> rows = readRecords(*c.level, count, depth + 1);
            // A PacketError passes through unchanged; any other TableError raised while the table
            // is made is turned into a failure that names the field and its offset.
            try {
                return c.nested->make(std::move(rows));
            } catch (const PacketError&) {
                throw;
            } catch (const TableError& e) {
                fail(QStringLiteral("nested table '%1' at offset %2: %3")
                         .arg(def.name)
                         .arg(at)
                         .arg(QString::fromUtf8(e.what())));
            }
        }
        }
        return QVariant();
    }

    // The store counterpart of readRecords, used for the top level only, with the same rules for
    // versions and the bitmap. Nested tables within it still come from readRecords, by way of
    // readCell.
    void readRecordsInto(const Level& level, quint32 count, TableContent& content) {
        checkRecordCount(level, count);
        RowStore& store = *content.store;
        // The bytes left serve as an upper estimate of the data that the rows will bring.
        store.reserve(count, size_t(r_.left()));
        content.rows.reserve(count);
        // The superseded row held back for the next record. It is not in content.rows, so this
        // method has to release it: when another one takes its place, or after the loop.
        Stored* previous = nullptr;
        unsigned previousStatus = 0;
        const int columnCount = int(level.columns.size());
        for (quint32 n = 0; n < count; ++n) {
            const unsigned status = r_.u8("record");
            const uchar* bitmap = r_.take(level.bitmapBytes, "record bitmap");
            // Each record gets a row, superseded ones too. A null column is not touched, so its
            // cell stays as allocate left it.
            Stored* row = store.allocate();
            const bool original = (previousStatus & StatusOriginal) && previous;
            for (int k = 0; k < columnCount; ++k) {
                const unsigned bits = (bitmap[k / 4] >> ((k % 4) * 2)) & 0x3;
                if (bits == 0)
                    readCell(level.columns[size_t(k)], level.defs[size_t(k)], store, row, k);
                else if ((bits & 0x2) && original)
                    store.copyCell(row, previous, k); // unchanged: the original row's value
            }
            // Only a superseded original is needed again, by the version after it.
            if (isCurrentVersion(status)) {
                content.rows.push_back(row);
            } else {
                // The older held-back row must go before the pointer is overwritten, otherwise
                // nothing would refer to it any more.
                if (previous)
                    store.release(previous);
                previous = row;
            }
            previousStatus = status;
        }
        if (previous)
            store.release(previous);
    }

    // Reads the same bytes as readValue for each kind, but puts them into the store without a
    // QVariant in between. A change to one encoding has to be made in both methods. A blank value
    // consumes its bytes and returns without setting the cell.
    void readCell(const Column& c, const FieldDef& def, RowStore& store, Stored* row, int k) {
        const qsizetype at = r_.pos();
        switch (c.kind) {
        case Kind::Int:
            store.setInteger(row, k, signedValue(r_.take(c.size, "integer value"), c.size));
            return;
        case Kind::UInt:
            store.setInteger(row, k,
                             qint64(unsignedValue(r_.take(c.size, "integer value"), c.size)));
            return;
        case Kind::Bool:
            store.setInteger(row, k, unsignedValue(r_.take(c.size, "Boolean value"), c.size) != 0);
            return;
        case Kind::Float:
            store.setNumber(row, k, doubleAt(r_.take(8, "float value")));
            return;
        case Kind::Extended:
            store.setNumber(row, k, extendedAt(r_.take(10, "float value")));
            return;
        case Kind::Single:
            store.setNumber(row, k, double(floatAt(r_.take(4, "float value"))));
            return;
        case Kind::Date: {
            const qint32 day = qFromLittleEndian<qint32>(r_.take(4, "date value"));
            // The store takes dates as Julian days, so the packet's day number is converted by way
            // of a QDate.
            if (day > 0)
                store.setDate(row, k, dateFromDayNumber(day).toJulianDay());
            return;
        }
        case Kind::Time: {
            const quint32 ms = qFromLittleEndian<quint32>(r_.take(4, "time value"));
            if (ms >= kMsPerDay)
                badValue("time value", at);
            store.setTime(row, k, int(ms));
            return;
        }
        case Kind::TimeStamp: {
            const double v = doubleAt(r_.take(8, "timestamp value"));
            if (std::isnan(v) || v >= double(kLastDay + 1) * kMsPerDay)
                badValue("timestamp value", at);
            if (v < double(kMsPerDay))
                return; // before day 1: no date
            // Packet timestamps count milliseconds on the day-number scale, while the store is
            // given them relative to 1970-01-01; a packet value equal to `epoch` is thus stored as
            // 0. Worked out once, on first use.
            static const qint64 epoch = dayNumber(QDate(1970, 1, 1)) * kMsPerDay;
            store.setDateTime(row, k, std::llround(v) - epoch);
            return;
        }
        case Kind::Text8: {
            const quint32 length = r_.length(c.size, "text length");
            const uchar* p = r_.take(length, "text value");
            store.setText8(row, k, reinterpret_cast<const char*>(p), length);
            return;
        }
        case Kind::TextWide:
        case Kind::WideMemo: {
            const quint32 length = r_.length(c.kind == Kind::WideMemo ? 4 : c.size, "text length");
            if (c.kind == Kind::WideMemo && (length & kBlobNotFetched))
                return;
            if (length % 2)
                fail(QStringLiteral("odd byte count %1 of a wide text at offset %2")
                         .arg(length)
                         .arg(at));
            // The length is in bytes and the store is given the number of UTF-16 units, hence the
            // half.
            store.setUtf16LE(row, k, r_.take(length, "text value"), length / 2);
            return;
        }
        case Kind::FixedBytes:
            store.setBytes(row, k, reinterpret_cast<const char*>(r_.take(c.size, "bytes value")),
                           c.size);
            return;
        case Kind::VarBytes: {
            const quint32 length = r_.length(c.size, "bytes length");
            store.setBytes(row, k, reinterpret_cast<const char*>(r_.take(length, "bytes value")),
                           length);
            return;
        }
        case Kind::Memo:
        case Kind::Blob: {
            const quint32 length = r_.u32("blob length");
            if (length & kBlobNotFetched)
                return; // not fetched: no bytes follow
            const char* p = reinterpret_cast<const char*>(r_.take(length, "blob value"));
            if (c.kind == Kind::Memo)
                store.setText8(row, k, p, length);
            else
                store.setBytes(row, k, p, length);
            return;
        }
        // Depth 0 is right because cells are read here for the top level alone; a nested table met
        // on the way reads its own rows at depth 1.
        default: {
            // BCD, SQL timestamps and nested tables: as values.
            const QVariant v = readValue(c, def, 0);
            // Nulls and empty strings are not stored, which leaves the cell blank.
            if (!v.isNull() && !(v.typeId() == QMetaType::QString && v.toString().isEmpty()))
                store.setValue(row, k, v);
            return;
        }
        }
    }

    Reader r_;
    // One budget for the whole packet, based on its size: nested tables at each depth draw on the
    // same amount as the top level.
    PacketBudget budget_;
};

} // namespace

// The temporary reader points into `bytes` but is gone when the call returns.
PacketData decodeBinaryPacket(const QByteArray& bytes) {
    return PacketReader(bytes).read();
}

// Unlike decodeBinaryPacket, the result holds the store together with the rows that point into it,
// so the two have to stay together.
TableContent packet::decodeBinaryContent(const QByteArray& bytes) {
    return PacketReader(bytes).readContent();
}

} // namespace arb::table
