// Writing XML data packets.
#include "platform/table/datapacket.h"
#include "platform/table/datapacket_internal.h"
#include "platform/text/text.h"

#include <QSet>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace arb::table {

using namespace packet;

namespace {

// Dataset parameters written as attributes of PARAMS; others are PARAM elements.
bool isParamsAttribute(const QString& name) {
    // The match is exact and case-sensitive, so a key in another spelling goes out as a PARAM
    // element.
    static const QStringList names{"DEFAULT_ORDER", "PRIMARY_KEY",   "UNIQUE_KEY",    "LCID",
                                   "READONLY",      "DATASET_DELTA", "SUBTYPE",       "DECIMALS",
                                   "WIDTH",         "AUTOINCVALUE",  "TABLENAME",     "TYPENAME",
                                   "UPDATEMODE",    "MD_SEMANTICS",  "MD_FIELDLINKS", "CALCULATED",
                                   "SERVER_COL",    "MINVALUE",      "MAXVALUE",      "DEFVALUE"};
    return names.contains(name);
}

// The packet text is written straight into one growing buffer: no temporary
// byte arrays per value.
class Sink {
public:
    // The buffer is resized, not just reserved, because text is written through p_ directly;
    // take() cuts off the unused tail.
    explicit Sink(qsizetype reserve) {
        buf_.resize(std::max<qsizetype>(reserve, 256));
        p_ = buf_.data();
        end_ = p_ + buf_.size();
    }
    // Room for n more bytes at cursor().
    char* room(qsizetype n) {
        // The returned pointer holds only until the next growth. What is written there counts once
        // advance() is called with the new end, which must lie within the room asked for.
        if (end_ - p_ < n)
            grow(n);
        return p_;
    }
    void advance(char* to) { p_ = to; }
    Sink& append(char c) {
        if (p_ == end_)
            grow(1);
        *p_++ = c;
        return *this;
    }
    // The source must not lie in this buffer, since making room may move it.
    Sink& append(const char* s, qsizetype n) {
        room(n);
        std::memcpy(p_, s, size_t(n));
        p_ += n;
        return *this;
    }
    Sink& append(const char* s) { return append(s, qsizetype(std::strlen(s))); }
    Sink& append(const QByteArray& b) { return append(b.constData(), b.size()); }
    // Ends the sink's use: the buffer is moved out and the cursors are null, so nothing may be
    // appended afterwards.
    QByteArray take() {
        buf_.resize(p_ - buf_.data());
        p_ = end_ = nullptr;
        return std::move(buf_);
    }

private:
    void grow(qsizetype n) {
        // The offset is taken before the resize, which may move the data. Doubling keeps repeated
        // appends cheap, and used + n covers one large request: a full 256-byte buffer asked for
        // 1000 more becomes 1256.
        const qsizetype used = p_ - buf_.data();
        buf_.resize(std::max(buf_.size() * 2, used + n));
        p_ = buf_.data() + used;
        end_ = buf_.data() + buf_.size();
    }
    QByteArray buf_;
    char* p_ = nullptr;
    char* end_ = nullptr;
};

// n in decimal, left-padded with '0' to width characters.
void putDigits(Sink& out, qint64 n, int width) {
    // The longest qint64 takes 20 characters with its sign. Padding goes before the sign, so
    // callers that pad pass non-negative numbers, and integer fields pass width 0.
    char b[24];
    const auto r = std::to_chars(b, b + sizeof b, n);
    const qsizetype len = r.ptr - b;
    // Room for padding and digits is taken in one step, so p stays valid through both writes. For
    // 9 with width 3 the result is "009".
    char* p = out.room(len + std::max<qsizetype>(0, width - len));
    for (qsizetype i = len; i < width; ++i)
        *p++ = '0';
    std::memcpy(p, b, size_t(len));
    out.advance(p + len);
}

// The message gives the code in upper-case hex with at least four digits, so 1 is shown as U+0001.
[[noreturn]] void notInXml(char16_t c) {
    throw TableError(QStringLiteral("Character U+%1 cannot be written to an XML data packet")
                         .arg(QString::number(unsigned(c), 16).toUpper().rightJustified(4, u'0'))
                         .toStdString());
}

// Attribute text: ASCII as is, the five XML escapes and numeric references
// for tab, CR, LF and backslash (other control characters have no XML
// form and are refused); other characters are written in the
// 8-bit code page ("?" when not in it), or as references in wide texts.
void appendEscaped(Sink& out, const QString& text, bool wide) {
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Plain ASCII runs go in one copy.
        qsizetype j = i;
        // DEL is left out of the run too and reaches the default branch of the switch below, which
        // writes it unchanged.
        while (j < n && s[j] >= 0x20 && s[j] < 0x7F && s[j] != u'<' && s[j] != u'>' &&
               s[j] != u'"' && s[j] != u'&' && s[j] != u'\'' && s[j] != u'\\')
            ++j;
        if (j > i) {
            char* p = out.room(j - i);
            for (qsizetype k = i; k < j; ++k)
                *p++ = char(s[k]);
            out.advance(p);
            // s[i] is now the character that stopped the run, and it is handled below in the same
            // round.
            i = j;
            if (i == n)
                break;
        }
        const char16_t c = s[i];
        if (c >= 0x80) {
            if (!wide) {
                // The pair is consumed as a whole, so one character gives one question mark rather
                // than two.
                if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
                    out.append('?'); // no character outside the BMP is in the code page
                    ++i;
                    continue;
                }
                out.append(arb::text::toCp1251Char(c));
                continue;
            }
            // A surrogate pair is joined into one code and its low half skipped. An unpaired
            // surrogate, U+FFFE or U+FFFF is not an XML character even as a reference, so the
            // write is refused.
            char32_t code = c;
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1]))
                code = QChar::surrogateToUcs4(c, s[++i]);
            else if (QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF)
                notInXml(c);
            out.append("&#", 2);
            // The reference is decimal with at least three digits: U+00E9 gives 233 and U+0416
            // gives 1046. Wide text thus stays pure ASCII and does not depend on the code page.
            putDigits(out, code, 3);
            out.append(';');
            continue;
        }
        switch (c) {
        case u'<':
            out.append("&lt;", 4);
            break;
        case u'>':
            out.append("&gt;", 4);
            break;
        case u'"':
            out.append("&quot;", 6);
            break;
        case u'&':
            out.append("&amp;", 5);
            break;
        case u'\'':
            out.append("&apos;", 6);
            break;
        case u'\\':
            out.append("&#092;", 6);
            break;
        default:
            if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
                notInXml(c);
            else if (c < 0x20) {
                // Written raw, a tab or line break in an attribute would be normalized to a space
                // by an XML reader; as a reference such as 009 for tab it survives.
                out.append("&#", 2);
                putDigits(out, c, 3);
                out.append(';');
            } else {
                out.append(char(c)); // DEL
            }
        }
    }
}

// %g digits by std::to_chars. It rounds an exact tie to even where
// QByteArray::number rounds it away from zero, so a value whose next digit
// could be a tie is left to the caller (false); so are the far ends of the
// range.
bool fastGeneral(double d, int precision, char* buf, qsizetype& len) {
    // buf must hold 32 characters. On false, buf and len are not to be used.
    const double a = std::fabs(d);
    // Written as a negated range so that NaN fails it as well; zero also falls outside.
    if (!(a >= 1e-300 && a <= 1e300))
        return false;
    char probe[64];
    // Scientific precision counts the digits after the point, so this gives one significant digit
    // more than the result will have. An exact tie must show a 5 there.
    auto r =
        std::to_chars(probe, probe + sizeof probe, d, std::chars_format::scientific, precision);
    if (r.ec != std::errc())
        return false;
    const char* e = std::find(probe, r.ptr, 'e');
    if (e[-1] == '5') {
        // The 5 may itself come from rounding, so 20 further digits are looked at. With precision
        // 2, 0.125 probes as 1.25e-01 and continues in zeros: a tie, left to the caller. Any
        // non-zero digit means it is not treated as one.
        constexpr int kMore = 20;
        char wide[96];
        r = std::to_chars(wide, wide + sizeof wide, d, std::chars_format::scientific,
                          precision + kMore);
        if (r.ec != std::errc())
            return false;
        const char* e2 = std::find(wide, r.ptr, 'e');
        if (std::all_of(e2 - kMore, e2, [](char c) { return c == '0'; }))
            return false;
    }
    r = std::to_chars(buf, buf + 32, d, std::chars_format::general, precision);
    if (r.ec != std::errc())
        return false;
    len = r.ptr - buf;
    return true;
}

// True only when the whole text is consumed and reads back as the same value, which makes it the
// test for whether 16 digits are enough.
bool sameDouble(const char* text, qsizetype len, double d) {
    double back = 0;
    const auto r = std::from_chars(text, text + len, back);
    return r.ec == std::errc() && r.ptr == text + len && back == d;
}

// 16 significant digits as the class library writes them ("%.16g"), 17
// only when 16 would not give the same double back.
void putFloat(Sink& out, double d) {
    // NaN and the infinities have fixed texts and must be handled before the digit code, whose
    // range check turns them away.
    if (std::isnan(d)) {
        out.append("NAN", 3);
        return;
    }
    if (std::isinf(d)) {
        out.append(d > 0 ? "INF" : "-INF");
        return;
    }
    if (d == 0) {
        out.append('0'); // "-0" too
        return;
    }
    char b[32];
    qsizetype len = 0;
    if (fastGeneral(d, 16, b, len)) {
        // If 16 digits do not read back, the second call overwrites b and len with 17. For 0.1 the
        // first text, "0.1", is kept; for 0.1 + 0.2 it is "0.3", which reads back differently, so
        // "0.30000000000000004" is written.
        if (sameDouble(b, len, d) || fastGeneral(d, 17, b, len)) {
            out.append(b, len);
            return;
        }
        // Reached when 16 digits were not enough and the 17-digit form was declined, for example
        // as a tie.
        out.append(QByteArray::number(d, 'g', 17));
        return;
    }
    // The same choice between 16 and 17 digits, made with Qt's conversion for ties and very large
    // or small values.
    QByteArray text = QByteArray::number(d, 'g', 16);
    if (text.toDouble() != d)
        text = QByteArray::number(d, 'g', 17);
    out.append(text);
}

// Gives parameters the same number text as field values, through a small sink of its own.
QByteArray floatText(double d) {
    Sink s(32);
    putFloat(s, d);
    return s.take();
}

void putTime(Sink& out, const QTime& t) {
    putDigits(out, t.hour(), 2);
    out.append(':');
    putDigits(out, t.minute(), 2);
    out.append(':');
    // Seconds and milliseconds form one five-digit number without a point: 09:05:07.045 becomes
    // 09:05:07045.
    putDigits(out, t.second() * 1000 + t.msec(), 5);
}

void putDate(Sink& out, const QDate& d) {
    // Eight digits without separators, so 7 March 2024 is 20240307. writeValue() has checked that
    // the year is between 1 and 9999, which keeps it to four digits.
    int y = 0, m = 0, day = 0;
    d.getDate(&y, &m, &day);
    putDigits(out, y, 4);
    putDigits(out, m, 2);
    putDigits(out, day, 2);
}

// Several types share a text, such as Integer and AutoInc or Float and Currency, so the text alone
// does not give the type back; writeFields() adds a SUBTYPE where there is one.
const char* fieldTypeText(FieldType type) {
    switch (type) {
    case FieldType::ShortInt:
        return "i1";
    case FieldType::SmallInt:
        return "i2";
    case FieldType::Integer:
    case FieldType::AutoInc:
        return "i4";
    case FieldType::LargeInt:
        return "i8";
    case FieldType::Byte:
        return "ui1";
    case FieldType::Word:
        return "ui2";
    case FieldType::LongWord:
        return "ui4";
    case FieldType::Boolean:
        return "boolean";
    case FieldType::Float:
    case FieldType::Currency:
        return "r8";
    case FieldType::Single:
        return "r4";
    case FieldType::Bcd:
        return "fixed";
    case FieldType::FmtBcd:
        return "fixedFMT";
    case FieldType::Date:
        return "date";
    case FieldType::Time:
        return "time";
    case FieldType::DateTime:
        return "dateTime";
    case FieldType::SqlTimeStamp:
        return "SQLdateTime";
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::Guid:
        return "string";
    case FieldType::WideString:
    case FieldType::FixedWideChar:
        return "string.uni";
    case FieldType::Memo:
    case FieldType::WideMemo:
    case FieldType::Blob:
    case FieldType::Bytes:
    case FieldType::VarBytes:
        return "bin.hex";
    case FieldType::DataSet:
        return "nested";
    }
    // Reached only by a value that none of the cases names.
    return "string";
}

// These two accept the same characters as the fast tokenizer's name checks, here for UTF-16 units.
bool isNameStart(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}
bool isNameChar(char16_t c) {
    return isNameStart(c) || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
}

// attrname: the field name with characters an XML name cannot hold
// replaced by "_" (" ()#*!$%?" and anything else outside the ASCII name
// characters); "xF<n>" when that is empty or taken.
std::vector<QString> attrNames(const std::vector<FieldDef>& defs) {
    // The result runs parallel to defs, and the same definitions give the same names. The writer
    // relies on that for nested tables, whose names are worked out once for the metadata and again
    // for the rows.
    std::vector<QString> names;
    QSet<QString> used;
    for (size_t i = 0; i < defs.size(); ++i) {
        QString n = defs[i].name;
        for (qsizetype k = 0; k < n.size(); ++k)
            if (!isNameChar(n[k].unicode()))
                n[k] = u'_';
        // Names starting with "xml" in any case are refused by the fast tokenizer, and RowState is
        // kept out as well. Two fields called "Unit Price" at places 1 and 2 become Unit_Price and
        // xF2.
        if (n.isEmpty() || !isNameStart(n[0].unicode()) ||
            n.startsWith(u"xml", Qt::CaseInsensitive) || n == u"RowState" || used.contains(n))
            n = QStringLiteral("xF%1").arg(i + 1);
        used.insert(n);
        names.push_back(n);
    }
    return names;
}

// Writes one packet from front to back into out_: metadata first, then the rows under the same
// attribute names. write() hands the buffer away at its end, so a writer serves for a single
// packet.
class XmlWriter {
public:
    explicit XmlWriter(qsizetype reserve) : out_(reserve) {}

    QByteArray write(const std::vector<FieldDef>& fields, const QVariantMap& params,
                     const std::vector<Row>& rows) {
        // No encoding is declared, so a reader takes the bytes as the 8-bit code page. That is why
        // narrow text is converted to it and wide text is written as references.
        out_.append("<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\">"
                    "<METADATA>");
        const std::vector<QString> names = attrNames(fields);
        writeFields(fields, names, 0);
        writeParams(params);
        out_.append("</METADATA><ROWDATA>");
        writeRows(fields, names, rows, "ROW");
        out_.append("</ROWDATA></DATAPACKET>");
        return out_.take();
    }

private:
    // The value goes out unescaped, so this overload is for text without special characters, such
    // as digits, type names and base64. Free text belongs in the QString overload.
    void attribute(const char* name, const QByteArray& value) {
        out_.append(' ').append(name).append("=\"").append(value).append('"');
    }
    void attribute(const char* name, const QString& value) {
        out_.append(' ').append(name).append("=\"");
        // Always in the wide form, so names and parameters keep characters that the code page
        // lacks.
        appendEscaped(out_, value, true);
        out_.append('"');
    }

    void writeFields(const std::vector<FieldDef>& defs, const std::vector<QString>& names,
                     int depth) {
        // Bounds the recursion through nested tables. As the metadata comes first, deeper nesting
        // is refused before a row is written.
        if (depth >= kMaxNesting)
            throw TableError("Nested tables too deep for a data packet");
        out_.append("<FIELDS>");
        for (size_t i = 0; i < defs.size(); ++i) {
            const FieldDef& def = defs[i];
            out_.append("<FIELD");
            // The real name is added only when attrNames() had to change it.
            if (names[i] != def.name)
                attribute("fieldname", def.name);
            attribute("attrname", names[i]);
            attribute("fieldtype", QByteArray(fieldTypeText(def.type)));
            if (def.attributes & AttrReadOnly)
                attribute("readonly", QByteArray("true"));
            if (def.attributes & AttrRequired)
                attribute("required", QByteArray("true"));
            if (def.attributes & AttrHidden)
                attribute("hidden", QByteArray("true"));
            if (def.attributes & AttrLinkField)
                attribute("linkfield", QByteArray("true"));
            // A subtype set on the field wins over the default for its type.
            const QString subtype = def.subtype.isEmpty() ? defaultSubtype(def.type) : def.subtype;
            if (!subtype.isEmpty())
                attribute("SUBTYPE", subtype);
            // -1 means no WIDTH attribute; a string field of size 0 still gets one.
            int width = -1;
            switch (def.type) {
            case FieldType::Bcd:
            case FieldType::FmtBcd:
                attribute("DECIMALS", QByteArray::number(def.decimals));
                width = def.size;
                break;
            case FieldType::String:
            case FieldType::FixedChar:
            case FieldType::Guid:
            case FieldType::Bytes:
            case FieldType::VarBytes:
                width = def.size;
                break;
            case FieldType::WideString:
            case FieldType::FixedWideChar:
                // The width counts bytes, two for each UTF-16 unit, so size 20 gives 40.
                width = def.size * 2;
                break;
            case FieldType::Memo:
            case FieldType::WideMemo:
            case FieldType::Blob:
                if (def.size > 0)
                    width = def.size;
                break;
            default:
                break;
            }
            if (width >= 0)
                attribute("WIDTH", QByteArray::number(width));
            // These keys are left out because they are written elsewhere: the nested parameters in
            // their own PARAMS, the other three as attributes from the field's own members.
            QStringList extra;
            for (auto it = def.params.begin(); it != def.params.end(); ++it)
                if (it.key() != QLatin1String(kNestedParamsKey) && it.key() != u"WIDTH" &&
                    it.key() != u"DECIMALS" && it.key() != u"SUBTYPE")
                    extra << it.key();
            // A nested table keeps its element open even without extra parameters, because its
            // fields go inside.
            if (extra.isEmpty() && def.type != FieldType::DataSet) {
                out_.append("/>");
                continue;
            }
            out_.append('>');
            if (def.type == FieldType::DataSet) {
                // Child fields come first, then the child's parameters, then this field's extra
                // ones. A missing parameter entry gives an empty map.
                writeFields(def.children, attrNames(def.children), depth + 1);
                writeParams(def.params.value(QLatin1String(kNestedParamsKey)).toMap());
            }
            for (const QString& n : extra)
                writeParamElement(n, def.params.value(n));
            out_.append("</FIELD>");
        }
        out_.append("</FIELDS>");
    }

    // An empty result tells paramValue() to use the variant's own string, except for lists and
    // byte arrays, where empty is the real value.
    static QByteArray paramText(const QVariant& v, const QString& name) {
        switch (v.metaType().id()) {
        case QMetaType::Bool:
            return v.toBool() ? "TRUE" : "FALSE";
        case QMetaType::Double:
        case QMetaType::Float:
            return floatText(v.toDouble());
        case QMetaType::QVariantList: {
            // Integers are joined by single spaces, as in "1 2 3". An item that does not convert
            // stops the whole write.
            QByteArray b;
            for (const QVariant& item : v.toList()) {
                bool ok = false;
                const qlonglong n = item.toLongLong(&ok);
                if (!ok)
                    throw TableError(QStringLiteral("Parameter '%1' is not a list of integers")
                                         .arg(name)
                                         .toStdString());
                if (!b.isEmpty())
                    b.append(' ');
                b.append(QByteArray::number(n));
            }
            return b;
        }
        case QMetaType::QByteArray:
            return v.toByteArray().toBase64();
        default:
            return QByteArray();
        }
    }

    // A null result means that no Type attribute is written, which is the case for strings.
    static const char* paramType(const QVariant& v) {
        switch (v.metaType().id()) {
        case QMetaType::Bool:
            return "boolean";
        case QMetaType::SChar:
        case QMetaType::Char:
            return "i1";
        case QMetaType::Short:
            return "i2";
        case QMetaType::Int:
        case QMetaType::QVariantList:
            return "i4";
        case QMetaType::LongLong:
        case QMetaType::Long:
            return "i8";
        case QMetaType::UChar:
            return "ui1";
        case QMetaType::UShort:
            return "ui2";
        case QMetaType::UInt:
            return "ui4";
        case QMetaType::ULongLong:
        case QMetaType::ULong:
            return "ui8";
        case QMetaType::Double:
        case QMetaType::Float:
            return "r8";
        case QMetaType::QByteArray:
            return "bin.hex";
        default:
            return nullptr;
        }
    }

    void paramValue(const char* attr, const QVariant& v, const QString& name) {
        const QByteArray special = paramText(v, name);
        // Without the two type checks an empty list or byte array would wrongly take the string
        // route.
        if (!special.isEmpty() || v.metaType().id() == QMetaType::QVariantList ||
            v.metaType().id() == QMetaType::QByteArray)
            attribute(attr, special);
        else
            attribute(attr, v.toString());
    }

    void writeParamElement(const QString& name, const QVariant& v) {
        out_.append("<PARAM");
        attribute("Name", name);
        paramValue("Value", v, name);
        if (const char* type = paramType(v))
            attribute("Type", QByteArray(type));
        out_.append("/>");
    }

    void writeParams(const QVariantMap& params) {
        const QStringList names = paramWriteOrder(params);
        out_.append("<PARAMS");
        // Attributes must all be out before the tag closes, so the remaining names are collected
        // here and written as child elements in the same order.
        QStringList elements;
        for (const QString& n : names) {
            if (!isParamsAttribute(n)) {
                elements << n;
                continue;
            }
            // The names in the list are plain ASCII, so nothing is lost here. The array is held in
            // a variable because paramValue() gets a pointer into it.
            const QByteArray key = n.toLatin1();
            paramValue(key.constData(), params.value(n), n);
        }
        if (elements.isEmpty()) {
            out_.append("/>");
            return;
        }
        out_.append('>');
        for (const QString& n : elements)
            writeParamElement(n, params.value(n));
        out_.append("</PARAMS>");
    }

    void writeRows(const std::vector<FieldDef>& defs, const std::vector<QString>& names,
                   const std::vector<Row>& rows, const QByteArray& rowName) {
        // The tag names and the attribute openings, such as a space followed by Unit_Price=" for
        // that field, are built once for the table instead of once for each row.
        std::vector<QByteArray> keys, attrs;
        for (const QString& n : names) {
            keys.push_back(n.toLatin1());
            attrs.push_back(' ' + keys.back() + "=\"");
        }
        for (const Row& row : rows) {
            // Checked before the row is written, because the loops below index the row by field
            // number.
            if (row.size() != defs.size())
                throw TableError(QStringLiteral("A row has %1 values for %2 fields")
                                     .arg(row.size())
                                     .arg(defs.size())
                                     .toStdString());
            out_.append('<').append(rowName);
            // The first pass writes the plain values as attributes and only notes whether a nested
            // table is present; the second writes the nested tables as child elements, which must
            // come after the start tag ends.
            bool nested = false;
            for (size_t k = 0; k < defs.size(); ++k) {
                if (defs[k].type == FieldType::DataSet) {
                    nested = nested || !row[k].isNull();
                    continue;
                }
                // A null value is left out altogether, which keeps it distinct from an empty
                // string, written as an empty attribute.
                if (row[k].isNull())
                    continue;
                out_.append(attrs[k]);
                writeValue(defs[k], row[k]);
                out_.append('"');
            }
            if (!nested) {
                out_.append("/>");
                continue;
            }
            out_.append('>');
            for (size_t k = 0; k < defs.size(); ++k) {
                std::vector<Row> children;
                // Plain fields, and values for which nestedRows() returns false, add nothing in
                // this pass.
                if (defs[k].type != FieldType::DataSet || !nestedRows(row[k], children))
                    continue;
                const QByteArray& tag = keys[k];
                out_.append('<').append(tag).append('>');
                // A nested field Orders becomes an Orders element whose rows are named ROWOrders,
                // and the same method writes them with the child definitions.
                writeRows(defs[k].children, attrNames(defs[k].children), children, "ROW" + tag);
                out_.append("</").append(tag).append('>');
            }
            out_.append("</").append(rowName).append('>');
        }
    }

    // The text of a value; a string value is used as it is held.
    const QString& textOf(const QVariant& v) {
        // Avoids a copy for strings. The reference is into v or into scratch_, so it must be used
        // before v goes away or textOf() is called again.
        if (v.metaType().id() == QMetaType::QString)
            return *static_cast<const QString*>(v.constData());
        scratch_ = v.toString();
        return scratch_;
    }

    // Writes only the text between the quotes, which writeRows() puts around it after skipping
    // nulls.
    void writeValue(const FieldDef& def, const QVariant& v) {
        switch (def.type) {
        case FieldType::ShortInt:
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::AutoInc:
        case FieldType::LargeInt:
        case FieldType::Byte:
        case FieldType::Word:
        case FieldType::LongWord: {
            // An int, the common case, is read in place; other types go through Qt's conversion,
            // so a numeric string is taken as well.
            bool ok = v.metaType().id() == QMetaType::Int;
            const qlonglong n = ok ? *static_cast<const int*>(v.constData()) : v.toLongLong(&ok);
            if (!ok)
                refuse(def, QStringLiteral("value '%1' is not an integer").arg(v.toString()));
            putDigits(out_, n, 0);
            break;
        }
        case FieldType::Boolean:
            out_.append(v.toBool() ? "TRUE" : "FALSE");
            break;
        case FieldType::Float:
        case FieldType::Currency:
        case FieldType::Single: {
            bool ok = v.metaType().id() == QMetaType::Double;
            const double d = ok ? *static_cast<const double*>(v.constData()) : v.toDouble(&ok);
            if (!ok)
                refuse(def, QStringLiteral("value '%1' is not a number").arg(v.toString()));
            // A Single is first rounded to float precision, so 0.1 is written as
            // 0.10000000149011612.
            putFloat(out_, def.type == FieldType::Single ? double(float(d)) : d);
            break;
        }
        case FieldType::Bcd:
        case FieldType::FmtBcd: {
            // An empty canonical text is how a value that is not a decimal number shows itself.
            const QString canonical = canonicalDecimal(v.toString());
            if (canonical.isEmpty())
                refuse(def, QStringLiteral("'%1' is not a decimal number").arg(v.toString()));
            out_.append(canonical.toLatin1());
            break;
        }
        case FieldType::Date: {
            const QDate d = v.toDate();
            // Years outside 1 to 9999 would not fit the four digits that putDate() writes.
            if (!d.isValid() || d.year() < 1 || d.year() > 9999)
                refuse(def, QStringLiteral("date '%1' is out of range").arg(v.toString()));
            putDate(out_, d);
            break;
        }
        case FieldType::Time: {
            const QTime t = v.toTime();
            if (!t.isValid())
                refuse(def, QStringLiteral("'%1' is not a time").arg(v.toString()));
            putTime(out_, t);
            break;
        }
        case FieldType::DateTime:
        case FieldType::SqlTimeStamp: {
            const QDateTime dt = v.toDateTime();
            if (!dt.isValid() || dt.date().year() < 1 || dt.date().year() > 9999)
                refuse(def, QStringLiteral("timestamp '%1' is out of range").arg(v.toString()));
            putDate(out_, dt.date());
            const QTime t = dt.time();
            // At midnight the date stands alone, as 20240307; any other time follows a T, as in
            // 20240307T09:05:07045.
            if (t.msecsSinceStartOfDay() != 0) {
                out_.append('T');
                putTime(out_, t);
            }
            break;
        }
        case FieldType::String:
        case FieldType::FixedChar:
        case FieldType::Guid:
        case FieldType::Memo:
            // Narrow fields use the code page, where a character it lacks is lost as a question
            // mark; the wide types below keep it as a reference.
            appendEscaped(out_, textOf(v), false);
            break;
        case FieldType::WideString:
        case FieldType::FixedWideChar:
        case FieldType::WideMemo:
            appendEscaped(out_, textOf(v), true);
            break;
        case FieldType::Blob:
        case FieldType::Bytes:
        case FieldType::VarBytes:
            // The content is base64, although fieldTypeText() names these types "bin.hex".
            out_.append(v.toByteArray().toBase64());
            break;
        // Nested tables have no attribute text; the second pass of writeRows() writes them as
        // elements.
        case FieldType::DataSet:
            break;
        }
    }

    Sink out_;
    QString scratch_;
};

} // namespace

QByteArray encodeXmlPacket(const std::vector<FieldDef>& fields, const QVariantMap& params,
                           const std::vector<Row>& rows) {
    // A first guess at the size to avoid regrowing: 64 bytes for each field and one more for each
    // row tag. For 100 rows of 4 fields that is 1024 + 100 * 64 * 5 = 33024; longer text makes the
    // sink grow.
    return XmlWriter(1024 + qsizetype(rows.size()) * 64 * qsizetype(fields.size() + 1))
        .write(fields, params, rows);
}

} // namespace arb::table
