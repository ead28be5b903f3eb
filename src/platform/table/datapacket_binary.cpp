// The binary data packet: a 24-byte header, field descriptors with their
// parameters, the dataset parameters, then the records (status byte, a
// 2-bit-per-column null/unchanged bitmap, the values of the columns that
// have a value). Little-endian throughout.
#include "platform/table/datapacket.h"
#include "platform/table/datapacket_internal.h"

#include <QtEndian>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace arb::table {

using namespace packet;

namespace {

constexpr quint32 kMagic = 0xBDE01996u;
constexpr quint32 kOldMagic = 0x0000ABCDu;
constexpr quint32 kHeaderSize = 24;
constexpr quint32 kFlagMetadata = 0x1;
constexpr quint32 kFlagDataOffset = 0x2;
constexpr quint32 kFlagXmlData = 0x8000;

constexpr quint32 kVarying = 0x00400000u;
constexpr quint32 kArray = 0x00800000u;
constexpr quint32 kPseudo = 0x01000000u;
constexpr quint32 kEmbedded = 0x04000000u;

constexpr quint32 kBlobNotFetched = 0x80000000u;
constexpr qint64 kMsPerDay = 86400000;
constexpr qint64 kLastDay = 3652059; // 9999-12-31

enum Code : int {
    CodeInt = 1,
    CodeUInt = 2,
    CodeBool = 3,
    CodeFloat = 4,
    CodeBcd = 5,
    CodeDate = 6,
    CodeTime = 7,
    CodeTimeStamp = 8,
    CodeZString = 9,
    CodeUnicode = 10,
    CodeBytes = 11,
    CodeAdt = 12,
    CodeArray = 13,
    CodeEmbedded = 14,
    CodeRef = 15,
    CodeBigDecimal = 16,
    CodeSqlTimeStamp = 17,
    CodeFmtBcd = 18,
    CodeSingle = 27,
    CodeTimeStampOffset = 36,
};

int codeOf(quint32 typeWord) {
    return int((typeWord >> 16) & 0x3F);
}
int sizeOf(quint32 typeWord) {
    return int(typeWord & 0xFFFF);
}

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

struct Level;

struct Column {
    Kind kind = Kind::Int;
    int size = 0;                 // value bytes, or length-prefix bytes of varying values
    std::shared_ptr<Level> level; // nested table
};

struct Level {
    std::vector<Column> columns;
    std::vector<FieldDef> defs;
    QVariantMap params;
    qsizetype bitmapBytes = 0;
};

// ------------------------------------------------------------------ reading

class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : data_(reinterpret_cast<const uchar*>(bytes.constData())), size_(bytes.size()) {}

    qsizetype pos() const { return pos_; }
    qsizetype left() const { return size_ - pos_; }
    void seek(qsizetype pos) { pos_ = pos; }

    void need(qsizetype count, const char* what) const {
        if (count < 0 || count > size_ - pos_)
            fail(QStringLiteral("%1 runs past the end at offset %2 (%3 bytes needed, %4 left)")
                     .arg(QLatin1String(what))
                     .arg(pos_)
                     .arg(count)
                     .arg(size_ - pos_));
    }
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
    const quint64 mantissa = qFromLittleEndian<quint64>(p);
    const quint16 top = qFromLittleEndian<quint16>(p + 8);
    const bool negative = top & 0x8000;
    const int exponent = top & 0x7FFF;
    double value;
    if (exponent == 0x7FFF)
        value = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity()
                                     : std::numeric_limits<double>::quiet_NaN();
    else
        value = std::ldexp(double(mantissa), (exponent == 0 ? 1 : exponent) - 16383 - 63);
    return negative ? -value : value;
}

QString wideText(const uchar* p, qsizetype bytes) {
    QString text(bytes / 2, Qt::Uninitialized);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    std::memcpy(text.data(), p, size_t(bytes / 2 * 2));
#else
    for (qsizetype i = 0; i < bytes / 2; ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(p + 2 * i));
#endif
    return text;
}

QVariant bcdValue(const uchar* p, qsizetype at) {
    const int precision = p[0];
    if (p[1] & 0x40)
        return QVariant(); // "special": blank
    const bool negative = p[1] & 0x80;
    const int scale = p[1] & 0x3F;
    if (precision > 32)
        fail(QStringLiteral("BCD precision %1 above 32 at offset %2").arg(precision).arg(at));
    QString digits(precision, Qt::Uninitialized);
    for (int i = 0; i < precision; ++i) {
        const int nibble = (i % 2 == 0 ? p[2 + i / 2] >> 4 : p[2 + i / 2]) & 0xF;
        if (nibble > 9)
            fail(QStringLiteral("bad BCD digit at offset %1").arg(at));
        digits[i] = QChar(u'0' + nibble);
    }
    QString text;
    if (scale >= precision)
        text = QStringLiteral("0.") + QString(scale - precision, u'0') + digits;
    else
        text = digits.left(precision - scale) + u'.' + digits.mid(precision - scale);
    if (negative)
        text.prepend(u'-');
    return canonicalDecimal(text);
}

[[noreturn]] void badValue(const char* what, qsizetype at) {
    fail(QStringLiteral("%1 out of range at offset %2").arg(QLatin1String(what)).arg(at));
}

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
    if (year == 0 && month == 0 && day == 0)
        return QVariant();
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms <= 999 ? int(ms) : -1);
    if (!date.isValid() || !time.isValid())
        badValue("timestamp value", at);
    QDateTime value(date, time, Qt::UTC);
    if (withOffset) {
        const int tzHour = qFromLittleEndian<qint16>(p + 16);
        const int tzMinute = qFromLittleEndian<qint16>(p + 18);
        if (tzHour < -14 || tzHour > 14 || tzMinute < -59 || tzMinute > 59)
            badValue("time zone offset", at + 16);
        value = value.addSecs(-(qint64(tzHour) * 3600 + qint64(tzMinute) * 60));
    }
    return value;
}

class PacketReader {
public:
    explicit PacketReader(const QByteArray& bytes) : r_(bytes) {}

    PacketData read() {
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
        const quint32 recordCount = r_.u32("record count");
        const quint32 flags = r_.u32("flags");
        const quint16 dataOffset = r_.u16("data offset");
        if (headerSize < kHeaderSize || headerSize > quint32(r_.pos() + r_.left()))
            fail(QStringLiteral("header size %1 does not fit at offset 8").arg(headerSize));
        if (!(flags & kFlagMetadata))
            fail(QStringLiteral("the packet carries no field descriptors (flags %1 at offset 18)")
                     .arg(flags));
        if (flags & kFlagXmlData)
            fail(QStringLiteral("XML data part (flags %1 at offset 18) is not supported")
                     .arg(flags));
        r_.seek(headerSize);

        std::shared_ptr<Level> top = readLevel(descriptorCount, 0);
        if ((flags & kFlagDataOffset) && r_.pos() != dataOffset)
            fail(QStringLiteral("data offset %1 in the header, but the field descriptors end at "
                                "offset %2")
                     .arg(dataOffset)
                     .arg(r_.pos()));

        PacketData data;
        data.rows = readRecords(*top, recordCount, 0);
        if (r_.left() != 0)
            fail(QStringLiteral("%1 bytes after the last record at offset %2")
                     .arg(r_.left())
                     .arg(r_.pos()));
        data.fields = std::move(top->defs);
        data.params = std::move(top->params);
        return data;
    }

private:
    // One optional parameter; false when its type is not one we keep (it is
    // skipped by its type word).
    bool readParam(QString& name, QVariant& value) {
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
            if (qint64(count) * size > r_.left())
                fail(QStringLiteral("array of %1 elements of parameter '%2' runs past the end at "
                                    "offset %3")
                         .arg(count)
                         .arg(name)
                         .arg(at));
            const uchar* p = r_.take(bytes, "parameter array");
            const bool integer = (code == CodeInt || code == CodeUInt) &&
                                 (size == 1 || size == 2 || size == 4 || size == 8);
            if (!integer)
                return false;
            QVariantList list;
            list.reserve(count);
            for (quint32 i = 0; i < count; ++i) {
                const qint64 v = code == CodeInt ? signedValue(p + i * size, size)
                                                 : qint64(unsignedValue(p + i * size, size));
                if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
                    list.append(int(v));
                else
                    list.append(qlonglong(v));
            }
            value = list;
            return true;
        }
        if (typeWord & kVarying) {
            if (size != 1 && size != 2 && size != 4)
                fail(QStringLiteral("bad length prefix size %1 of parameter '%2' at offset %3")
                         .arg(size)
                         .arg(name)
                         .arg(at));
            const quint32 length = r_.length(size, "parameter length");
            const uchar* p = r_.take(length, "parameter value");
            const char* c = reinterpret_cast<const char*>(p);
            if (code == CodeZString) {
                qsizetype n = length;
                if (n > 0 && c[n - 1] == '\0')
                    --n; // written with its terminator
                value = decodeName(c, n);
            } else if (code == CodeUnicode) {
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
        const uchar* p = r_.take(size, "parameter value");
        switch (code) {
        case CodeInt:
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
        auto level = std::make_shared<Level>();
        int left = count;
        while (left > 0) {
            FieldDef def;
            Column column = readDescriptor(def);
            --left;
            if (column.kind == Kind::Nested) {
                const int descendants = column.size;
                if (descendants > left)
                    fail(QStringLiteral("nested field '%1' claims %2 field descriptors, only %3 "
                                        "left at offset %4")
                             .arg(def.name)
                             .arg(descendants)
                             .arg(left)
                             .arg(r_.pos()));
                if (depth + 1 >= kMaxNesting)
                    fail(QStringLiteral("nested tables deeper than %1 levels at offset %2")
                             .arg(kMaxNesting)
                             .arg(r_.pos()));
                column.level = readLevel(descendants, depth + 1);
                left -= descendants;
                def.children = column.level->defs;
                if (!column.level->params.isEmpty())
                    def.params.insert(QLatin1String(kNestedParamsKey), column.level->params);
            }
            level->columns.push_back(std::move(column));
            level->defs.push_back(std::move(def));
        }
        const int paramCount = r_.u16("dataset parameter count");
        for (int i = 0; i < paramCount; ++i) {
            QString name;
            QVariant value;
            if (readParam(name, value) && name != u"CHANGE_LOG")
                level->params.insert(name, value);
        }
        level->bitmapBytes = (qsizetype(level->columns.size()) + 3) / 4;
        return level;
    }

    Column readDescriptor(FieldDef& def) {
        const qsizetype at = r_.pos();
        const int nameLength = r_.u8("field descriptor");
        if (nameLength == 0)
            fail(QStringLiteral("empty field name at offset %1").arg(at));
        const uchar* nameBytes = r_.take(nameLength, "field name");
        def.name = decodeName(reinterpret_cast<const char*>(nameBytes), nameLength);
        const quint32 typeWord = r_.u32("field type");
        def.attributes =
            r_.u16("field attributes") & (AttrHidden | AttrReadOnly | AttrRequired | AttrLinkField);
        const int paramCount = r_.u16("field parameter count");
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
        return classify(typeWord, width, subtype, def, at);
    }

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
        auto fixed = [&](std::initializer_list<int> sizes) {
            if (varying || std::find(sizes.begin(), sizes.end(), size) == sizes.end())
                badSize();
        };
        auto prefix = [&](std::initializer_list<int> sizes) {
            if (!varying || std::find(sizes.begin(), sizes.end(), size) == sizes.end())
                badSize();
        };
        const int varLimit = size == 1 ? 255 : 65535;
        switch (code) {
        case CodeInt:
            fixed({1, 2, 4, 8});
            c.kind = Kind::Int;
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
            if (varying || !(typeWord & kPseudo) || !(typeWord & kEmbedded))
                badSize();
            c.kind = Kind::Nested;
            def.type = FieldType::DataSet;
            break;
        case CodeAdt:
        case CodeArray:
        case CodeRef:
        case CodeBigDecimal:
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

    std::vector<Row> readRecords(const Level& level, quint32 count, int depth) {
        const qsizetype minimum = 1 + level.bitmapBytes;
        if (qint64(count) > r_.left() / minimum)
            fail(QStringLiteral("%1 records do not fit the %2 bytes left at offset %3")
                     .arg(count)
                     .arg(r_.left())
                     .arg(r_.pos()));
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
            const bool original =
                (previousStatus & StatusOriginal) && previous.size() == columnCount;
            for (size_t k = 0; k < columnCount; ++k) {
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
            previousStatus = status;
        }
        return rows;
    }

    QVariant readValue(const Column& c, const FieldDef& def, int depth) {
        const qsizetype at = r_.pos();
        switch (c.kind) {
        case Kind::Int: {
            const qint64 v = signedValue(r_.take(c.size, "integer value"), c.size);
            return c.size == 8 ? QVariant(qlonglong(v)) : QVariant(int(v));
        }
        case Kind::UInt: {
            const quint64 v = unsignedValue(r_.take(c.size, "integer value"), c.size);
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
            if (day <= 0)
                return QVariant();
            return dateFromDayNumber(day);
        }
        case Kind::Time: {
            const quint32 ms = qFromLittleEndian<quint32>(r_.take(4, "time value"));
            if (ms >= kMsPerDay)
                badValue("time value", at);
            return QTime::fromMSecsSinceStartOfDay(int(ms));
        }
        case Kind::TimeStamp: {
            const double v = doubleAt(r_.take(8, "timestamp value"));
            if (std::isnan(v) || v >= double(kLastDay + 1) * kMsPerDay)
                badValue("timestamp value", at);
            if (v < double(kMsPerDay))
                return QVariant(); // before day 1: no date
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
            if (c.kind == Kind::WideMemo && (length & kBlobNotFetched))
                return QVariant();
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
            std::vector<Row> rows = readRecords(*c.level, count, depth + 1);
            try {
                return makeNested(def, std::move(rows));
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

    Reader r_;
};

// ------------------------------------------------------------------ writing

[[noreturn]] void refuse(const FieldDef& def, const QString& what) {
    throw TableError(QStringLiteral("Field '%1': %2").arg(def.name, what).toStdString());
}

class Writer {
public:
    QByteArray out;

    // n more bytes at the end, uninitialised.
    char* grow(qsizetype n) {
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
    void f64(double d) {
        quint64 bits;
        std::memcpy(&bits, &d, sizeof d);
        u64(bits);
    }
    void bytes(const char* p, qsizetype n) { out.append(p, n); }
    void length(int prefix, quint32 n) {
        if (prefix == 1)
            u8(quint8(n));
        else if (prefix == 2)
            u16(quint16(n));
        else
            u32(n);
    }
    void name(const QString& text) {
        QByteArray b = text.toUtf8();
        if (b.size() > 255)
            b.truncate(255);
        u8(quint8(b.size()));
        out.append(b);
    }
    void wide(const QString& text) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
#else
        for (QChar ch : text)
            u16(ch.unicode());
#endif
    }
};

constexpr quint32 typeWord(int code, int size, quint32 flags = 0) {
    return flags | quint32(code) << 16 | quint32(size);
}

int bcdDeclaredSize(int precision) {
    int half = (precision + 1) / 2;
    if (half % 2)
        ++half;
    return half + 2;
}

int prefixForSize(int size) {
    return size < 255 ? 1 : 2;
}
int widePrefixForChars(int chars) {
    return chars >= 127 ? 2 : 1;
}
quint32 prefixLimit(int prefix) {
    return prefix == 1 ? 0xFFu : prefix == 2 ? 0xFFFFu : 0x7FFFFFFFu;
}

int countDescriptors(const std::vector<FieldDef>& defs) {
    int n = 0;
    for (const FieldDef& d : defs)
        n += 1 + (d.type == FieldType::DataSet ? countDescriptors(d.children) : 0);
    return n;
}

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

struct EncColumn {
    FieldType type;
    int size; // value bytes or prefix bytes
    const FieldDef* def;
    std::vector<EncColumn> children;
};

class PacketWriter {
public:
    QByteArray write(const std::vector<FieldDef>& fields, const QVariantMap& params,
                     const std::vector<Row>& rows) {
        w_.out.reserve(4096 + qsizetype(rows.size()) * 64 * qsizetype(fields.size() + 1));
        const int descriptors = countDescriptors(fields);
        if (descriptors > 0xFFFF)
            throw TableError("Too many fields for a data packet");
        if (rows.size() > 0x7FFFFFFFu)
            throw TableError("Too many rows for a data packet");
        w_.u32(kMagic);
        w_.u16(usesNewTypes(fields) ? 2 : 1);
        w_.u16(0);
        w_.u32(kHeaderSize);
        w_.u16(quint16(descriptors));
        w_.u32(quint32(rows.size()));
        w_.u32(0); // flags, set below
        w_.u16(0); // data offset, set below
        const std::vector<EncColumn> columns = writeLevel(fields, params);
        const qsizetype dataOffset = w_.out.size();
        const bool offsetFits = dataOffset <= 0xFFFF;
        qToLittleEndian<quint32>(kFlagMetadata | (offsetFits ? kFlagDataOffset : 0),
                                 w_.out.data() + 18);
        qToLittleEndian<quint16>(offsetFits ? quint16(dataOffset) : 0, w_.out.data() + 22);
        writeRecords(columns, rows);
        return std::move(w_.out);
    }

private:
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
        case QMetaType::Float:
            fixedParam(typeWord(CodeFloat, 8));
            w_.f64(value.toDouble());
            return;
        case QMetaType::QString: {
            QByteArray b = value.toString().toUtf8();
            b.append('\0');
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
            qint64 lo = 0, hi = 0;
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
            if (isFieldNumberArray(name) && lo >= 0)
                code = CodeUInt, size = hi <= 0xFFFF ? 2 : 4;
            else if (lo < std::numeric_limits<qint32>::min() ||
                     hi > std::numeric_limits<qint32>::max())
                size = 8;
            fixedParam(typeWord(code, size, kArray));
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
    unsupported:
        const QString what =
            QStringLiteral("parameter '%1' has a value that a data packet cannot carry").arg(name);
        if (def)
            refuse(*def, what);
        throw TableError(what.toStdString());
    }

    void writeParams(const QVariantMap& params) {
        const QStringList names = paramWriteOrder(params);
        w_.u16(quint16(names.size()));
        for (const QString& n : names)
            writeParam(n, params.value(n), nullptr);
    }

    std::vector<EncColumn> writeLevel(const std::vector<FieldDef>& defs,
                                      const QVariantMap& params) {
        std::vector<EncColumn> columns;
        for (const FieldDef& def : defs) {
            EncColumn c = writeDescriptor(def);
            if (def.type == FieldType::DataSet)
                c.children = writeLevel(def.children,
                                        def.params.value(QLatin1String(kNestedParamsKey)).toMap());
            columns.push_back(std::move(c));
        }
        writeParams(params);
        return columns;
    }

    EncColumn writeDescriptor(const FieldDef& def) {
        EncColumn c{def.type, 0, &def, {}};
        quint32 tw = 0;
        int width = -1;
        switch (def.type) {
        case FieldType::ShortInt:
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
            if (def.size < 0 || def.size > 32 || def.decimals < 0 || def.decimals > 63)
                refuse(def, QStringLiteral("precision and scale must be 0..32 and 0..63"));
            tw = typeWord(def.type == FieldType::Bcd ? CodeBcd : CodeFmtBcd,
                          bcdDeclaredSize(def.size));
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
            tw = typeWord(CodeZString, c.size = prefixForSize(def.size), kVarying);
            width = def.size;
            break;
        case FieldType::WideString:
        case FieldType::FixedWideChar:
            tw = typeWord(CodeUnicode, c.size = widePrefixForChars(def.size), kVarying);
            width = def.size * 2;
            break;
        case FieldType::Memo:
        case FieldType::WideMemo:
        case FieldType::Blob:
            tw = typeWord(CodeBytes, c.size = 4, kVarying);
            if (def.size > 0)
                width = def.size;
            break;
        case FieldType::Bytes:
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
            tw = typeWord(CodeEmbedded, countDescriptors(def.children), kPseudo | kEmbedded);
            break;
        }
        if (width > 0xFFFF * 2)
            refuse(def, QStringLiteral("size %1 does not fit a data packet").arg(def.size));

        QByteArray name = def.name.toUtf8();
        const bool longName = name.size() > 31;
        if (name.isEmpty())
            throw TableError("A field without a name cannot be written to a data packet");
        if (longName) {
            // The descriptor keeps 31 bytes; the full name goes in FIELDNAME.
            qsizetype cut = 31;
            while (cut > 0 && (quint8(name[cut]) & 0xC0) == 0x80)
                --cut;
            name.truncate(cut);
        }
        w_.u8(quint8(name.size()));
        w_.out.append(name);
        w_.u32(tw);
        w_.u16(def.attributes);

        const QString subtype = def.subtype.isEmpty() ? defaultSubtype(def.type) : def.subtype;
        QStringList extra;
        for (auto it = def.params.begin(); it != def.params.end(); ++it)
            if (it.key() != QLatin1String(kNestedParamsKey) && it.key() != u"WIDTH" &&
                it.key() != u"DECIMALS" && it.key() != u"SUBTYPE" && it.key() != u"FIELDNAME")
                extra << it.key();
        const bool bcd = def.type == FieldType::Bcd || def.type == FieldType::FmtBcd;
        w_.u16(quint16(int(longName) + int(!subtype.isEmpty()) + int(bcd) + int(width >= 0) +
                       extra.size()));
        if (longName)
            writeParam(QStringLiteral("FIELDNAME"), def.name, &def);
        if (!subtype.isEmpty())
            writeParam(QStringLiteral("SUBTYPE"), subtype, &def);
        if (bcd)
            writeParam(QStringLiteral("DECIMALS"), QVariant::fromValue(quint16(def.decimals)),
                       &def);
        if (width >= 0)
            writeParam(QStringLiteral("WIDTH"),
                       width <= 0xFFFF ? QVariant::fromValue(quint16(width))
                                       : QVariant::fromValue(quint32(width)),
                       &def);
        for (const QString& n : extra)
            writeParam(n, def.params.value(n), &def);
        return c;
    }

    void writeRecords(const std::vector<EncColumn>& columns, const std::vector<Row>& rows) {
        const size_t count = columns.size();
        const qsizetype bitmapBytes = (qsizetype(count) + 3) / 4;
        for (const Row& row : rows) {
            if (row.size() != count)
                throw TableError(QStringLiteral("A row has %1 values for %2 fields")
                                     .arg(row.size())
                                     .arg(count)
                                     .toStdString());
            w_.u8(0);
            const qsizetype bitmapAt = w_.out.size();
            w_.out.append(bitmapBytes, '\0');
            for (size_t k = 0; k < count; ++k) {
                if (!writeValue(columns[k], row[k]))
                    w_.out.data()[bitmapAt + qsizetype(k / 4)] |= char(1 << ((k % 4) * 2));
            }
        }
    }

    // The text of a value; a string value is used as it is held.
    const QString& textOf(const QVariant& v) {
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
        while (i < n && p[i] < 0x80)
            ++i;
        if (i < n) {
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
        char* d = w_.grow(n);
        for (qsizetype k = 0; k < n; ++k)
            d[k] = char(p[k]);
    }

    // False when the value is Null (no bytes written).
    bool writeValue(const EncColumn& c, const QVariant& v) {
        if (v.isNull())
            return false;
        const FieldDef& def = *c.def;
        current_ = &def;
        auto integer = [&](qint64 lo, qint64 hi) {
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
            w_.u32(quint32(t.msecsSinceStartOfDay()));
            break;
        }
        case FieldType::DateTime: {
            const QDateTime dt = v.toDateTime();
            const qint64 day = dt.isValid() ? dayNumber(dt.date()) : 0;
            if (day < 1 || day > kLastDay)
                refuse(def, QStringLiteral("timestamp '%1' is out of range").arg(v.toString()));
            w_.f64(double(day * kMsPerDay + dt.time().msecsSinceStartOfDay()));
            break;
        }
        case FieldType::SqlTimeStamp: {
            const QDateTime dt = v.toDateTime();
            const QDate d = dt.date();
            const QTime t = dt.time();
            if (!dt.isValid() || d.year() < 1 || d.year() > 9999)
                refuse(def, QStringLiteral("timestamp '%1' is out of range").arg(v.toString()));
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
            b.append(c.size - b.size(), '\0');
            w_.out.append(b);
            break;
        }
        case FieldType::DataSet: {
            std::vector<Row> rows;
            if (!nestedRows(v, rows))
                return false;
            if (rows.size() > 0x7FFFFFFFu)
                refuse(def, QStringLiteral("too many nested rows"));
            w_.u32(quint32(rows.size()));
            writeRecords(c.children, rows);
            break;
        }
        }
        return true;
    }

    void writeBcd(const FieldDef& def, const QString& value) {
        const QString canonical = canonicalDecimal(value);
        if (canonical.isEmpty())
            refuse(def, QStringLiteral("'%1' is not a decimal number").arg(value));
        const bool negative = canonical.startsWith(u'-');
        const QStringView body = QStringView(canonical).mid(negative ? 1 : 0);
        const qsizetype dot = body.indexOf(u'.');
        QString intDigits = (dot < 0 ? body : body.left(dot)).toString();
        const QString fracDigits = dot < 0 ? QString() : body.mid(dot + 1).toString();
        if (intDigits == u"0")
            intDigits.clear();
        int precision = def.size;
        int scale = def.decimals;
        QString digits;
        if (fracDigits.size() <= scale && intDigits.size() + scale <= precision) {
            digits = QString(precision - scale - intDigits.size(), u'0') + intDigits + fracDigits +
                     QString(scale - fracDigits.size(), u'0');
        } else {
            // Does not fit the declared precision: keep the value's own digits.
            digits = intDigits + fracDigits;
            precision = int(digits.size());
            scale = int(fracDigits.size());
            if (precision > 32 || scale > 63)
                refuse(def, QStringLiteral("'%1' has more than 32 digits").arg(value));
        }
        char b[18] = {};
        b[0] = char(precision);
        b[1] = char((negative ? 0x80 : 0) | scale);
        for (int i = 0; i < precision; ++i) {
            const int nibble = digits[i].unicode() - u'0';
            b[2 + i / 2] = char(b[2 + i / 2] | (i % 2 == 0 ? nibble << 4 : nibble));
        }
        w_.bytes(b, 18);
    }

    Writer w_;
    QString scratch_;
    const FieldDef* current_ = nullptr;
};

} // namespace

PacketData decodeBinaryPacket(const QByteArray& bytes) {
    return PacketReader(bytes).read();
}

QByteArray encodeBinaryPacket(const std::vector<FieldDef>& fields, const QVariantMap& params,
                              const std::vector<Row>& rows) {
    return PacketWriter().write(fields, params, rows);
}

} // namespace arb::table
