#include "cdsjson.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <cmath>

namespace arb::tools {

using namespace arb::table;

namespace {

void appendString(QByteArray& out, const QString& text) {
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        default:
            if (c < 0x20)
                out.append("\\u00").append(QByteArray::number(c, 16).rightJustified(2, '0'));
            else
                out.append(ch);
        }
    }
    out.append('"');
}

void appendTable(QByteArray& out, const std::vector<FieldDef>& fields,
                 const std::vector<Row>& rows);

void appendValue(QByteArray& out, const FieldDef& def, const QVariant& v) {
    if (v.isNull()) {
        out.append("null");
        return;
    }
    switch (def.type) {
    case FieldType::ShortInt:
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::AutoInc:
    case FieldType::Byte:
    case FieldType::Word:
    case FieldType::LongWord:
        out.append(QByteArray::number(v.toLongLong()));
        break;
    case FieldType::Boolean:
        out.append(v.toBool() ? "true" : "false");
        break;
    case FieldType::Float:
    case FieldType::Single:
    case FieldType::Currency: {
        const double d = v.toDouble();
        if (std::isfinite(d))
            out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
        else
            out.append("null"); // JSON has no infinities
        break;
    }
    case FieldType::Bcd:
    case FieldType::FmtBcd:
        out.append(v.toString().toLatin1()); // already a plain decimal number
        break;
    case FieldType::Date:
        appendString(out, v.toDate().toString(QStringLiteral("yyyy-MM-dd")));
        break;
    case FieldType::Time:
        appendString(out, v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")));
        break;
    case FieldType::DateTime:
    case FieldType::SqlTimeStamp: {
        const QDateTime dt = v.toDateTime();
        appendString(out, dt.date().toString(QStringLiteral("yyyy-MM-dd")) + u'T' +
                              dt.time().toString(QStringLiteral("HH:mm:ss.zzz")));
        break;
    }
    case FieldType::Blob:
    case FieldType::Bytes:
    case FieldType::VarBytes:
        out.append('"').append(v.toByteArray().toBase64()).append('"');
        break;
    case FieldType::DataSet: {
        const NestedTable nested = v.value<NestedTable>();
        if (!nested) {
            out.append("null");
            break;
        }
        appendTable(out, nested->fieldDefs(),
                    nested->active() ? nested->allRows() : std::vector<Row>());
        break;
    }
    default:
        appendString(out, v.toString());
    }
}

void appendTable(QByteArray& out, const std::vector<FieldDef>& fields,
                 const std::vector<Row>& rows) {
    out.append("{\"fields\":[");
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out.append(',');
        out.append("{\"name\":");
        appendString(out, fields[i].name);
        out.append(",\"type\":");
        appendString(out, fieldTypeName(fields[i].type));
        out.append(",\"size\":").append(QByteArray::number(fields[i].size)).append('}');
    }
    out.append("],\"rows\":[");
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r)
            out.append(',');
        out.append('[');
        for (size_t i = 0; i < fields.size() && i < rows[r].size(); ++i) {
            if (i)
                out.append(',');
            appendValue(out, fields[i], rows[r][i]);
        }
        out.append(']');
    }
    out.append("]}");
}

} // namespace

QByteArray packetToJson(const std::vector<FieldDef>& fields, const std::vector<Row>& rows) {
    QByteArray out;
    appendTable(out, fields, rows);
    return out;
}

} // namespace arb::tools
