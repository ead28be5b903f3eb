// Reading XML data packets: DATAPACKET / METADATA (FIELDS, PARAMS) / ROWDATA
// with one ROW element per record and the values as attributes (Null =
// absent). The fast tokenizer reads the usual packet; anything else goes to
// Qt's full parser.
#include "platform/table/datapacket.h"
#include "platform/table/datapacket_internal.h"
#include "platform/table/datapacket_xml_tokenizer.h"
#include "platform/table/table_store.h"
#include "platform/text/xml_guard.h"

#include <QHash>
#include <QXmlStreamReader>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace arb::table {

using namespace packet;

namespace {

// The kind says how a column's text is parsed, while FieldDef::type says what the field is.
// Several field types share one kind: ShortInt, Word and LargeInt are all read as Int and differ
// only in their range.
enum class Kind : quint8 {
    Int,
    Bool,
    Float,
    Bcd,
    Date,
    Time,
    DateTime,
    DateTimeOffset,
    Text,
    Base64,
    Nested,
};

struct Level;

// One column as the row reader needs it. Both pointers are set only for Kind::Nested: `level`
// describes the columns of the nested rows, and `nested` turns the rows read with it into the
// value of the field.
struct Column {
    Kind kind = Kind::Int;
    QString attrName;
    std::shared_ptr<Level> level;         // nested table
    std::shared_ptr<NestedValues> nested; // its values
};

// `defs` and `columns` run in parallel: index k in one belongs to index k in the other, and
// `byAttr` holds that same index. readField adds to all three together, and row reading relies on
// it. Levels form a tree through Column::level.
struct Level {
    std::vector<FieldDef> defs;
    std::vector<Column> columns;
    QVariantMap params;
    // Keyed by the name used in the packet, which can differ from FieldDef::name when a fieldname
    // attribute or a FIELDNAME parameter renames the field.
    QHash<QString, int> byAttr;
};

bool isArrayParam(QStringView name) {
    return name == u"DEFAULT_ORDER" || name == u"PRIMARY_KEY" || name == u"UNIQUE_KEY" ||
           name == u"MD_FIELDLINKS" || name == u"CHANGE_LOG";
}
bool isBoolParam(QStringView name) {
    return name == u"READONLY" || name == u"DATASET_DELTA" || name == u"DISABLE_INSERTS" ||
           name == u"DISABLE_DELETES" || name == u"DISABLE_EDITS" || name == u"NO_RESET_CALL";
}
bool isIntParam(QStringView name) {
    return name == u"LCID" || name == u"AUTOINCVALUE" || name == u"MD_SEMANTICS" ||
           name == u"UPDATEMODE" || name == u"DECIMALS" || name == u"WIDTH";
}
// Integers as "-?digits" and decimals as "-?digits[.digits][e[+-]digits]" are
// read by std::from_chars, which gives the same values as the Qt
// conversions; any other text (and any range trouble) is left to those.
template <class T> bool plainInteger(QStringView text, T& n) {
    const qsizetype size = text.size();
    // The longest 64-bit value, -9223372036854775808, has exactly 20 characters, so longer text
    // can only be padded with zeros or out of range. The limit also keeps the copy inside the
    // buffer.
    if (size > 20)
        return false;
    char b[24];
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (!((c >= u'0' && c <= u'9') || (c == u'-' && i == 0)))
            return false;
        b[i] = char(c);
    }
    // Both tests are needed: the error code catches empty text, a lone minus sign and overflow of
    // T, and the pointer test makes sure the whole text was used. For T = int, 3000000000 ends
    // here with false and the caller tries toInt.
    const auto r = std::from_chars(b, b + size, n);
    return r.ec == std::errc() && r.ptr == b + size;
}

// Checks the grammar while copying the characters to a narrow buffer, then converts. False means
// only that the caller must use Qt's conversion, not that the value is bad: "1.", ".5" and "+1"
// all go that way.
bool plainDouble(QStringView text, double& d) {
    const qsizetype size = text.size();
    if (size > 32)
        return false;
    char b[40];
    qsizetype i = 0;
    // Copies a run of digits and returns its length, so a result of zero marks a missing integer
    // part, fraction or exponent.
    auto digits = [&] {
        const qsizetype from = i;
        while (i < size && text[i].unicode() >= u'0' && text[i].unicode() <= u'9') {
            b[i] = char(text[i].unicode());
            ++i;
        }
        return i - from;
    };
    if (i < size && text[i] == u'-')
        b[i++] = '-';
    if (digits() == 0)
        return false;
    if (i < size && text[i] == u'.') {
        b[i++] = '.';
        if (digits() == 0)
            return false;
    }
    // Remembered so that the zero test below looks at the mantissa alone: in 0.00e7 the 7 must not
    // count as a significant digit.
    const qsizetype mantissaEnd = i;
    if (i < size && (text[i] == u'e' || text[i] == u'E')) {
        b[i++] = 'e';
        if (i < size && (text[i] == u'+' || text[i] == u'-')) {
            b[i] = char(text[i].unicode());
            ++i;
        }
        if (digits() == 0)
            return false;
    }
    if (i != size)
        return false;
    const auto r = std::from_chars(b, b + size, d);
    if (r.ec != std::errc() || r.ptr != b + size)
        return false;
    if (d == 0) // a true zero, not an underflow
        return std::all_of(b, b + mantissaEnd, [](char c) { return c < '1' || c > '9'; });
    // Subnormal and infinite results are left to Qt as well, so its rules decide at both ends of
    // the range.
    return std::isnormal(d);
}

class QtParser {
public:
    // Read by xmlFail to choose between reporting an error and giving up in favour of this parser.
    static constexpr bool kFast = false;

    // If the document names its encoding, Qt gets the raw bytes and does the decoding. Otherwise
    // the bytes are decoded first and Qt gets characters, so its own choice of a default encoding
    // plays no part.
    explicit QtParser(const QByteArray& bytes) {
        if (declaresEncoding(bytes))
            x_.addData(bytes);
        else
            x_.addData(decodeText8(bytes.constData(), bytes.size()));
    }
    bool readNextStartElement() { return x_.readNextStartElement(); }
    QStringView name() const { return x_.name(); }
    void skipCurrentElement() { x_.skipCurrentElement(); }
    QString readElementText() { return x_.readElementText(); }
    QXmlStreamAttributes attributes() const { return x_.attributes(); }
    // Reads whatever is left so that errors after the last element used still show up in
    // hasError(). The loop also stops on an error, because atEnd() is then true.
    void finish() {
        while (!x_.atEnd())
            x_.readNext();
    }
    bool hasError() const { return x_.hasError(); }
    bool endedEarly() const { return x_.error() == QXmlStreamReader::PrematureEndOfDocumentError; }
    QString errorString() const { return x_.errorString(); }
    qint64 lineNumber() const { return x_.lineNumber(); }
    qint64 columnNumber() const { return x_.columnNumber(); }

private:
    QXmlStreamReader x_;
};

// A value that only a table's conversion of values can judge.
struct Misfit {};

template <class Parser> class XmlReader {
public:
    // The budget is set from the size of the input, so the number of cells a packet may create is
    // tied to the bytes it really has. One budget serves the top level and all nested levels.
    XmlReader(const QByteArray& bytes, bool fastNumbers)
        : x_(bytes), fastNumbers_(fastNumbers), budget_(bytes.size()) {}

    PacketData read() {
        PacketData data;
        // The rows are read inside walk(), while the level is still whole. Its fields and
        // parameters may be moved out only after walk() has returned, since the row reader uses
        // them for each value.
        std::shared_ptr<Level> top = walk(
            [&](const Level& level) { data.rows = readRows(level, QStringLiteral("ROW"), 0); });
        data.fields = std::move(top->defs);
        data.params = std::move(top->params);
        return data;
    }

    // The same, with the top level's rows read straight into a table's
    // storage. Misfit when a value would need the conversion a table makes
    // (an integer out of its field's range): the caller then loads values.
    TableContent readContent() {
        TableContent content;
        content.store = std::make_unique<RowStore>();
        std::shared_ptr<Level> top = walk([&](const Level& level) {
            // The layout has to be in place before the sink allocates its first row. The sink is
            // local to this lambda, so if reading throws, its destructor gives the unfinished rows
            // back while the store still exists.
            content.store->setLayout(level.defs);
            StoredRows sink{*this, content};
            readRowsInto(level, QStringLiteral("ROW"), 0, sink);
        });
        if (content.store->fieldCount() != int(top->defs.size()))
            content.store->setLayout(top->defs); // no ROWDATA
        content.defs = std::move(top->defs);
        content.params = std::move(top->params);
        return content;
    }

private:
    // The document; `rows` reads the top level's rows.
    template <class Rows> std::shared_ptr<Level> walk(Rows&& rows) {
        // An empty or cut-off input gets the plain message about the missing root. Any other
        // parser error is reported in the parser's own words.
        if (!x_.readNextStartElement()) {
            if (!x_.endedEarly())
                checkError(); // an unknown encoding, say, is named
            xmlFail(QStringLiteral("no root element"));
        }
        if (x_.name() != u"DATAPACKET")
            xmlFail(QStringLiteral("root element is '%1', not DATAPACKET").arg(x_.name()));
        std::shared_ptr<Level> top;
        bool rowData = false;
        // Only the first METADATA and the first ROWDATA count, and repeated or unknown elements
        // are skipped. METADATA must come first because rows cannot be read without the column
        // list.
        while (x_.readNextStartElement()) {
            if (x_.name() == u"METADATA" && !top) {
                top = std::make_shared<Level>();
                while (x_.readNextStartElement()) {
                    if (x_.name() == u"FIELDS")
                        readFields(*top, 0);
                    else if (x_.name() == u"PARAMS")
                        readParams(top->params);
                    else
                        x_.skipCurrentElement();
                }
            } else if (x_.name() == u"ROWDATA" && !rowData) {
                if (!top)
                    xmlFail(QStringLiteral("ROWDATA without METADATA"));
                rowData = true;
                rows(*top);
            } else {
                x_.skipCurrentElement();
            }
        }
        // Without this, broken XML after the root element would go unnoticed, because the loop
        // above ends at the closing tag of the root.
        x_.finish();
        checkError();
        if (!top)
            xmlFail(QStringLiteral("no METADATA"));
        return top;
    }

    // Under the fast parser the text in `what` reaches nobody: FallBack unwinds the whole read.
    // Only the full parser's run turns it into a message with a position.
    [[noreturn]] void xmlFail(const QString& what) {
        if constexpr (Parser::kFast)
            throw FallBack{}; // the full parser says what and where
        fail(QStringLiteral("%1 at line %2, column %3")
                 .arg(what)
                 .arg(x_.lineNumber())
                 .arg(x_.columnNumber()));
    }
    // readNextStartElement() returns false both at the end of the parent element and on an error.
    // Each loop over child elements therefore needs this check after it, or a damaged packet would
    // look like one that simply ended.
    void checkError() {
        if (x_.hasError())
            xmlFail(x_.errorString());
    }

    void readFields(Level& level, int depth) {
        while (x_.readNextStartElement()) {
            if (x_.name() != u"FIELD") {
                x_.skipCurrentElement();
                continue;
            }
            readField(level, depth);
        }
        checkError();
    }

    // Turns one FIELD element into a FieldDef and a Column and appends both to the level. All
    // attributes are used before the child loop moves the parser on, and the children may still
    // change the name, parameters and nested level.
    void readField(Level& level, int depth) {
        const auto& a = x_.attributes();
        FieldDef def;
        Column col;
        col.attrName = a.hasAttribute(QLatin1String("attrname"))
                           ? a.value(QLatin1String("attrname")).toString()
                           : a.value(QLatin1String("tagname")).toString();
        if (col.attrName.isEmpty())
            xmlFail(QStringLiteral("FIELD without attrname"));
        def.name = a.hasAttribute(QLatin1String("fieldname"))
                       ? a.value(QLatin1String("fieldname")).toString()
                       : col.attrName;
        const QString type = a.value(QLatin1String("fieldtype")).toString().toLower();
        const QString subtype = a.value(QLatin1String("SUBTYPE")).toString();
        // Returns -1 when the attribute is absent. Negative numbers in the packet are refused, so
        // -1 cannot be confused with a real value, and callers can choose a default for a missing
        // WIDTH while keeping an explicit 0.
        auto number = [&](QLatin1String name) {
            if (!a.hasAttribute(name))
                return -1;
            bool ok = false;
            const int n = a.value(name).toInt(&ok);
            if (!ok || n < 0)
                xmlFail(QStringLiteral("bad %1 of field '%2'").arg(name).arg(def.name));
            return n;
        };
        const int width = number(QLatin1String("WIDTH"));
        def.decimals = std::max(0, number(QLatin1String("DECIMALS")));
        // Only "true", in any letter case, sets the bit; an absent attribute or any other text
        // leaves it clear.
        auto flag = [&](QLatin1String name, quint16 bit) {
            if (a.value(name).compare(u"true", Qt::CaseInsensitive) == 0)
                def.attributes |= bit;
        };
        flag(QLatin1String("hidden"), AttrHidden);
        flag(QLatin1String("readonly"), AttrReadOnly);
        flag(QLatin1String("required"), AttrRequired);
        flag(QLatin1String("linkfield"), AttrLinkField);

        // Int is the default for the integer types below, which set only the field type; the other
        // branches replace it.
        col.kind = Kind::Int;
        if (type == u"i1") {
            def.type = FieldType::ShortInt;
        } else if (type == u"i2") {
            def.type = FieldType::SmallInt;
        } else if (type == u"i4" || type == u"i" || type == u"int") {
            def.type = subtype == u"Autoinc" ? FieldType::AutoInc : FieldType::Integer;
        } else if (type == u"i8" || type == u"ui8") {
            // Signed and unsigned 64-bit fields share LargeInt and are read as signed, so the
            // largest value accepted in a ui8 field is 9223372036854775807.
            def.type = FieldType::LargeInt;
        } else if (type == u"ui1") {
            def.type = FieldType::Byte;
        } else if (type == u"ui2") {
            def.type = FieldType::Word;
        } else if (type == u"ui4" || type == u"ui" || type == u"uint") {
            def.type = FieldType::LongWord;
        } else if (type == u"r4") {
            col.kind = Kind::Float;
            def.type = FieldType::Single;
        } else if (type == u"r8" || type == u"r10") {
            col.kind = Kind::Float;
            def.type = subtype == u"Money" ? FieldType::Currency : FieldType::Float;
        } else if (type == u"fixed" || type == u"fixedfmt") {
            col.kind = Kind::Bcd;
            def.type = type == u"fixed" ? FieldType::Bcd : FieldType::FmtBcd;
            def.size = std::max(0, width);
        } else if (type == u"boolean") {
            col.kind = Kind::Bool;
            def.type = FieldType::Boolean;
        } else if (type == u"date") {
            col.kind = Kind::Date;
            def.type = FieldType::Date;
        } else if (type == u"time") {
            col.kind = Kind::Time;
            def.type = FieldType::Time;
        } else if (type == u"datetime" || type == u"sqldatetime") {
            col.kind = Kind::DateTime;
            def.type = type == u"datetime" ? FieldType::DateTime : FieldType::SqlTimeStamp;
        } else if (type == u"sqldatetimeoffset") {
            col.kind = Kind::DateTimeOffset;
            def.type = FieldType::SqlTimeStamp;
        } else if (type == u"string") {
            col.kind = Kind::Text;
            def.type = subtype == u"FixedChar" ? FieldType::FixedChar
                       : subtype == u"Guid"    ? FieldType::Guid
                                               : FieldType::String;
            def.size = width >= 0 ? width : 255;
        } else if (type == u"string.uni") {
            col.kind = Kind::Text;
            def.type = subtype == u"FixedChar" ? FieldType::FixedWideChar : FieldType::WideString;
            // A WIDTH of 40 bytes gives a size of 20 characters. Without WIDTH the result is 510 /
            // 2 = 255, the same default as for a plain string.
            def.size = (width >= 0 ? width : 510) / 2; // WIDTH counts bytes
        } else if (type == u"bin.hex") {
            def.size = std::max(0, width);
            if (subtype == u"Text") {
                col.kind = Kind::Text;
                def.type = FieldType::Memo;
            } else if (subtype == u"WideText") {
                col.kind = Kind::Text;
                def.type = FieldType::WideMemo;
            } else {
                col.kind = Kind::Base64;
                // Binary data counts as fixed-size Bytes only if it has a positive width and no
                // subtype; everything else is a Blob. Both are Base64 text in the rows.
                def.type = subtype.isEmpty() && width > 0 ? FieldType::Bytes : FieldType::Blob;
            }
        } else if (type == u"nested") {
            col.kind = Kind::Nested;
            def.type = FieldType::DataSet;
        } else {
            xmlFail(QStringLiteral("unknown fieldtype '%1' of field '%2'")
                        .arg(a.value(QLatin1String("fieldtype")))
                        .arg(def.name));
        }
        def.subtype = keptSubtype(def.type, subtype);

        if (col.kind == Kind::Nested) {
            // The top level has depth 0 and the new one would have depth + 1, so at most
            // kMaxNesting levels exist, the top one included. This bounds the recursion here and
            // also in the row reader, which follows the same tree of levels.
            if (depth + 1 >= kMaxNesting)
                xmlFail(QStringLiteral("nested tables deeper than %1 levels").arg(kMaxNesting));
            col.level = std::make_shared<Level>();
        }
        while (x_.readNextStartElement()) {
            if (x_.name() == u"FIELDS" && col.level) {
                readFields(*col.level, depth + 1);
            } else if (x_.name() == u"PARAMS" && col.level) {
                readParams(col.level->params);
            } else if (x_.name() == u"PARAM") {
                QString name;
                QVariant value;
                readParamElement(name, value);
                // FIELDNAME is not kept as a parameter: it replaces the field's name. Rows still
                // find the column through attrName, which stays as it was.
                if (name == u"FIELDNAME")
                    def.name = value.toString();
                else if (!name.isEmpty())
                    def.params.insert(name, value);
            } else {
                x_.skipCurrentElement();
            }
        }
        checkError();
        if (col.level) {
            // The children are copied, not moved, because the nested rows are still read with the
            // level's own defs. NestedValues is built last, when the definition has its children
            // and parameters, and before `def` is moved away below.
            def.children = col.level->defs;
            if (!col.level->params.isEmpty())
                def.params.insert(QLatin1String(kNestedParamsKey), col.level->params);
            col.nested = std::make_shared<NestedValues>(def);
        }
        // With two equal names the hash could reach only one of the columns, so the packet is
        // refused. The index stored next is the size before push_back, which is the place the new
        // field takes.
        if (level.byAttr.contains(col.attrName))
            xmlFail(QStringLiteral("two fields named '%1'").arg(col.attrName));
        level.byAttr.insert(col.attrName, int(level.defs.size()));
        level.defs.push_back(std::move(def));
        level.columns.push_back(std::move(col));
    }

    // "1 2 3" becomes a list of three ints and empty text an empty list. An item outside the int
    // range, such as 3000000000, stays a qlonglong, so one list can hold both types.
    QVariant integerList(const QString& text, const QString& name) {
        QVariantList list;
        for (const QString& item : text.split(u' ', Qt::SkipEmptyParts)) {
            bool ok = false;
            const qlonglong n = item.toLongLong(&ok);
            if (!ok)
                xmlFail(QStringLiteral("bad value '%1' of parameter '%2'").arg(text, name));
            if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
                list.append(int(n));
            else
                list.append(n);
        }
        return list;
    }

    void readParams(QVariantMap& params) {
        // Parameters can come as attributes of PARAMS or as PARAM children. The children are read
        // second and insert() replaces, so a child wins over an attribute of the same name.
        // CHANGE_LOG is dropped in both forms.
        const auto& attrs = x_.attributes();
        for (const auto& a : attrs) {
            const QString name = a.name().toString();
            const QString text = a.value().toString();
            if (name == u"CHANGE_LOG")
                continue;
            if (isArrayParam(name)) {
                params.insert(name, integerList(text, name));
            } else if (isBoolParam(name)) {
                params.insert(name, text.startsWith(u'T', Qt::CaseInsensitive));
            } else if (isIntParam(name)) {
                bool ok = false;
                const int n = text.toInt(&ok);
                if (!ok)
                    xmlFail(QStringLiteral("bad value '%1' of parameter '%2'").arg(text, name));
                params.insert(name, n);
            } else {
                params.insert(name, text);
            }
        }
        while (x_.readNextStartElement()) {
            if (x_.name() == u"PARAM") {
                QString name;
                QVariant value;
                readParamElement(name, value);
                if (!name.isEmpty() && name != u"CHANGE_LOG")
                    params.insert(name, value);
            } else {
                x_.skipCurrentElement();
            }
        }
        checkError();
    }

    // <PARAM Name=".." Value=".." Type=".."/>; the type defaults to string.
    void readParamElement(QString& name, QVariant& value) {
        const auto& a = x_.attributes();
        name = a.value(QLatin1String("Name")).toString();
        const QString text = a.value(QLatin1String("Value")).toString();
        const QString type = a.value(QLatin1String("Type")).toString().toLower();
        // Name, value and type are already copied to strings, so the parser may leave the element.
        // Callers rely on this: after the call, their loop goes on with the next sibling.
        x_.skipCurrentElement();
        bool ok = true;
        if (type.isEmpty() || type == u"string" || type == u"string.uni") {
            value = text;
        } else if (type.startsWith(u'i') || type.startsWith(u"ui")) {
            // An integer type whose text contains a space is a list, whatever the width named by
            // the type; integerList() reports its own errors, hence the early return.
            if (text.contains(u' ')) {
                value = integerList(text, name);
                return;
            }
            // For ui8 the text is parsed again as unsigned and that result replaces `ok`. A value
            // above 9223372036854775807 fails here but is accepted there.
            const qlonglong n = text.toLongLong(&ok);
            if (type == u"i1")
                value = QVariant::fromValue(qint8(n));
            else if (type == u"i2")
                value = QVariant::fromValue(qint16(n));
            else if (type == u"i8")
                value = n;
            else if (type == u"ui1")
                value = QVariant::fromValue(quint8(n));
            else if (type == u"ui2")
                value = QVariant::fromValue(quint16(n));
            else if (type == u"ui4")
                value = uint(n);
            else if (type == u"ui8")
                value = qulonglong(text.toULongLong(&ok));
            else
                value = int(n);
        } else if (type == u"boolean") {
            value = text.startsWith(u'T', Qt::CaseInsensitive);
        } else if (type.startsWith(u'r')) {
            value = text.toDouble(&ok);
        } else if (type == u"bin.hex") {
            const auto decoded = QByteArray::fromBase64Encoding(
                text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            ok = bool(decoded);
            value = decoded.decoded;
        } else {
            value = text;
        }
        if (!ok)
            xmlFail(QStringLiteral("bad value '%1' of parameter '%2'").arg(text, name));
    }

    // Rows as values: nested levels, and packets decoded without a table.
    struct ValueRows {
        XmlReader& reader;
        std::vector<Row> rows;
        Row row, previous;
        // Refilling with invalid variants makes each column Null until it is set. It also restores
        // `row` after it has been moved out by take() or keepAsPrevious().
        void start(size_t count) { row.assign(count, QVariant()); }
        void set(size_t k, const Column& col, const FieldDef& def, QStringView text) {
            row[k] = reader.value(col, def, text);
        }
        void setNested(size_t k, QVariant v) { row[k] = std::move(v); }
        bool hasPrevious() const { return !previous.empty(); }
        void fromPrevious(size_t k) { row[k] = previous[k]; }
        // The row is moved, not copied, and start() rebuilds it for the next record. An original
        // is never put in `rows`.
        void keepAsPrevious() { previous = std::move(row); }
        void dropPrevious() { previous.clear(); }
        void take() { rows.push_back(std::move(row)); }
        void discard() {}
    };
    // The top level's rows straight into a table's storage.
    struct StoredRows {
        // The sink owns at most two rows at a time, `row` and `previous`; a null pointer means it
        // owns none. take() hands the current row over to the content, and anything still held
        // goes back to the store.
        XmlReader& reader;
        TableContent& content;
        Stored* row = nullptr;
        Stored* previous = nullptr;
        // Needed when an exception, such as Misfit or FallBack, leaves a row half filled. After a
        // normal end, an original with no record after it is released here too.
        ~StoredRows() {
            discard();
            dropPrevious();
        }
        void start(size_t) { row = content.store->allocate(); }
        void set(size_t k, const Column& col, const FieldDef& def, QStringView text) {
            reader.storeValue(col, def, text, *content.store, row, int(k));
        }
        void setNested(size_t k, const QVariant& v) { content.store->setNested(row, int(k), v); }
        bool hasPrevious() const { return previous; }
        void fromPrevious(size_t k) { content.store->copyCell(row, previous, int(k)); }
        void keepAsPrevious() {
            // Two originals can follow each other; the older one must be released before its
            // pointer is overwritten.
            dropPrevious();
            previous = std::exchange(row, nullptr);
        }
        void dropPrevious() {
            if (previous)
                content.store->release(std::exchange(previous, nullptr));
        }
        void take() { content.rows.push_back(std::exchange(row, nullptr)); }
        void discard() {
            if (row)
                content.store->release(std::exchange(row, nullptr));
        }
    };

    std::vector<Row> readRows(const Level& level, const QString& rowName, int depth) {
        ValueRows sink{*this, {}, {}, {}};
        readRowsInto(level, rowName, depth, sink);
        return std::move(sink.rows);
    }

    template <class Sink>
    void readRowsInto(const Level& level, const QString& rowName, int depth, Sink& sink) {
        // The status of the record just before this one. Together with the row the sink keeps, it
        // links a modified record to its original, so the order of the records matters.
        unsigned previousStatus = 0;
        const size_t count = level.columns.size();
        while (x_.readNextStartElement()) {
            if (x_.name() != rowName) {
                x_.skipCurrentElement();
                continue;
            }
            // A row costs one unit for each column plus one, even if it has no attributes: with 10
            // columns it is 11. It is charged before the sink creates the row, so a refusal comes
            // before the memory is used.
            if (!budget_.take(qint64(count) + 1))
                xmlFail(budget_.refusal());
            sink.start(count);
            // Marks the columns the record mentions, which is not the same as having a value. An
            // empty attribute on a modified record sets Null, while an absent one takes the
            // original's value.
            std::vector<bool> present(count, false);
            unsigned status = 0;
            const auto& attrs = x_.attributes();
            size_t guess = 0; // attributes mostly come in field order: one look, then the hash
            for (const auto& a : attrs) {
                const QStringView name = a.name();
                if (name == u"RowState") {
                    bool ok = false;
                    status = a.value().toUInt(&ok);
                    if (!ok)
                        xmlFail(QStringLiteral("bad RowState '%1'").arg(a.value()));
                    continue;
                }
                size_t k = guess;
                // With columns A, B, C and attributes A, C: A matches at 0 and the guess becomes
                // 1; C is not B, so the hash gives 2 and the guess becomes 3, which is past the
                // end and sends a further attribute to the hash. Names that belong to no column
                // are ignored and leave the guess alone.
                if (guess >= count || level.columns[guess].attrName != name) {
                    const auto it = level.byAttr.constFind(name.toString());
                    if (it == level.byAttr.cend())
                        continue;
                    k = size_t(*it);
                }
                guess = k + 1;
                sink.set(k, level.columns[k], level.defs[k], a.value());
                present[k] = true;
            }
            while (x_.readNextStartElement()) {
                // Values may also come as child elements named after the column. They are read
                // after the attributes, so an element replaces an attribute of the same name.
                const auto it = level.byAttr.constFind(x_.name().toString());
                if (it == level.byAttr.cend()) {
                    x_.skipCurrentElement();
                    continue;
                }
                const Column& col = level.columns[*it];
                if (col.kind == Kind::Nested) {
                    // Charged once for the nested table itself, so that elements without rows
                    // inside also use up the budget. readRows() then charges each nested row
                    // separately.
                    if (!budget_.take(qint64(col.level->columns.size()) + 1))
                        xmlFail(budget_.refusal());
                    // The rows of a nested field carry its packet name: for a field ITEMS they are
                    // ROWITEMS elements. Other elements inside are skipped.
                    std::vector<Row> nested =
                        readRows(*col.level, QStringLiteral("ROW") + col.attrName, depth + 1);
                    try {
                        sink.setNested(size_t(*it), col.nested->make(std::move(nested)));
                    } catch (const PacketError&) {
                        // A PacketError goes on unchanged; another TableError from building the
                        // nested value gets the field's name and, from the full parser, a
                        // position.
                        throw;
                    } catch (const TableError& e) {
                        xmlFail(QStringLiteral("nested table '%1': %2")
                                    .arg(level.defs[*it].name, QString::fromUtf8(e.what())));
                    }
                } else {
                    const QString text = x_.readElementText();
                    checkError();
                    sink.set(size_t(*it), col, level.defs[*it], text);
                }
                present[*it] = true;
            }
            checkError();
            // If the original has A=1, B=2 and the modified record gives only B=3, the result is
            // A=1, B=3. This must happen before the code below, which releases or replaces the
            // original.
            if ((status & StatusModified) && (previousStatus & StatusOriginal) &&
                sink.hasPrevious())
                for (size_t k = 0; k < count; ++k)
                    if (!present[k])
                        sink.fromPrevious(k); // not changed: the original's value
            // An original is not output; it waits for the next record only. After any record that
            // is not an original it is dropped, so a later change cannot pick up values from the
            // wrong row.
            if (status & StatusOriginal) {
                sink.keepAsPrevious();
            } else {
                if (isCurrentVersion(status))
                    sink.take();
                else
                    sink.discard();
                sink.dropPrevious();
            }
            previousStatus = status;
        }
        checkError();
    }

    [[noreturn]] void badValue(const FieldDef& def, QStringView text) {
        xmlFail(QStringLiteral("bad value '%1' of field '%2'").arg(text).arg(def.name));
    }

    // The caller must make sure that from + count lies inside the text. `ok` is only ever cleared
    // here, so several calls can share one flag, and the order in which the arguments of a QDate
    // are evaluated does not matter.
    static int digits(QStringView text, qsizetype from, qsizetype count, bool& ok) {
        int n = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9') {
                ok = false;
                return 0;
            }
            n = n * 10 + (c - u'0');
        }
        return n;
    }

    // "YYYYMMDD" or "YYYYMMDDTHH:MM:SSmmm", optionally "+HH:MM" / "-HH:MM".
    QVariant dateTimeValue(const FieldDef& def, QStringView text, bool withOffset) {
        bool ok = text.size() >= 8;
        QDate date;
        QTime time(0, 0);
        if (ok)
            date = QDate(digits(text, 0, 4, ok), digits(text, 4, 2, ok), digits(text, 6, 2, ok));
        // `pos` is the end of the part understood so far: 8 after the date, 20 after the time, 6
        // more after an offset. Comparing it with the length at the end refuses any trailing text.
        qsizetype pos = 8;
        if (ok && text.size() > 8 && text[8] == u'T') {
            ok = text.size() >= 20 && text[11] == u':' && text[14] == u':';
            if (ok) {
                const int h = digits(text, 9, 2, ok);
                const int m = digits(text, 12, 2, ok);
                // Seconds and milliseconds stand together as five digits without a separator:
                // 30500 is 30 seconds and 500 milliseconds.
                const int ms = digits(text, 15, 5, ok);
                time = QTime(h, m, ms / 1000, ms % 1000);
            }
            pos = 20;
        }
        int offsetMinutes = 0;
        // The offset may follow a date with or without a time. If the field takes no offset, the
        // text stays unread and the final length test refuses the value.
        if (ok && withOffset && text.size() == pos + 6 &&
            (text[pos] == u'+' || text[pos] == u'-') && text[pos + 3] == u':') {
            offsetMinutes = digits(text, pos + 1, 2, ok) * 60 + digits(text, pos + 4, 2, ok);
            if (text[pos] == u'-')
                offsetMinutes = -offsetMinutes;
            pos += 6;
        }
        if (!ok || pos != text.size() || !date.isValid() || !time.isValid())
            badValue(def, text);
        QDateTime value(date, time, Qt::UTC);
        // The offset is subtracted to get UTC: 10:00+02:00 has 120 minutes and becomes 08:00, and
        // 10:00-05:30 becomes 15:30. A value without an offset keeps its clock time and is just
        // marked UTC.
        return offsetMinutes ? value.addSecs(-qint64(offsetMinutes) * 60) : value;
    }

    void storeValue(const Column& col, const FieldDef& def, QStringView text, RowStore& store,
                    Stored* row, int k) {
        // Writes the parsed value straight to the cell. Text skips value() and so needs no
        // QVariant; the other kinds share its parsing, so both sinks accept and refuse the same
        // text except for the range check on integers.
        switch (col.kind) {
        case Kind::Text:
            store.setText(row, k, text);
            return;
        case Kind::Int: {
            // Returning without a write leaves the cell as allocate() made it; the caller still
            // marks the column as present.
            if (text.isEmpty())
                return;
            qint64 lo = std::numeric_limits<qint32>::min(), hi = std::numeric_limits<qint32>::max();
            switch (def.type) {
            case FieldType::ShortInt:
                lo = -128;
                hi = 127;
                break;
            case FieldType::SmallInt:
                lo = -32768;
                hi = 32767;
                break;
            case FieldType::Byte:
                lo = 0;
                hi = 255;
                break;
            case FieldType::Word:
                lo = 0;
                hi = 65535;
                break;
            default:
                break;
            }
            const qint64 n = value(col, def, text).toLongLong();
            // 300 in a Byte field is a valid number that does not fit, so it raises Misfit and not
            // a bad value error. LargeInt and LongWord are left out because value() has already
            // checked their limits.
            if (def.type != FieldType::LargeInt && def.type != FieldType::LongWord &&
                (n < lo || n > hi))
                throw Misfit{};
            store.setInteger(row, k, n);
            return;
        }
        case Kind::Float:
            if (!text.isEmpty())
                store.setNumber(row, k, value(col, def, text).toDouble());
            return;
        default: {
            const QVariant v = value(col, def, text);
            if (!v.isNull())
                store.setValue(row, k, v);
        }
        }
    }

    QVariant value(const Column& col, const FieldDef& def, QStringView text) {
        if (col.kind == Kind::Text)
            return text.toString();
        // Handled before the test for empty text below, so an empty binary value is decoded like
        // any other and does not become Null.
        if (col.kind == Kind::Base64) {
            QByteArray ascii;
            ascii.reserve(text.size());
            // White space is dropped because strict decoding would stop at it. A character outside
            // ASCII becomes '!', which is not in the Base64 alphabet, so the value is refused and
            // not cut down to some valid letter.
            for (QChar c : text)
                if (!c.isSpace())
                    ascii.append(char(c.unicode() < 0x80 ? c.unicode() : '!'));
            auto decoded =
                QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                badValue(def, text.left(40));
            return decoded.decoded;
        }
        if (text.isEmpty())
            return QVariant(); // an empty non-text attribute is Null
        bool ok = true;
        switch (col.kind) {
        case Kind::Int: {
            if (def.type == FieldType::LargeInt || def.type == FieldType::LongWord) {
                qlonglong n = 0;
                // `ok` stays true when the quick conversion succeeds; only the Qt conversion can
                // clear it.
                if (!(fastNumbers_ && plainInteger(text, n)))
                    n = text.toLongLong(&ok);
                if (!ok || (def.type == FieldType::LongWord && (n < 0 || n > 0xFFFFFFFFll)))
                    badValue(def, text);
                return n;
            }
            int n = 0;
            if (!(fastNumbers_ && plainInteger(text, n)))
                n = text.toInt(&ok);
            if (!ok)
                badValue(def, text);
            return n;
        }
        case Kind::Bool:
            // Only the first letter counts, in either case, so T and TRUE are the same.
            if (text[0] == u'T' || text[0] == u't')
                return true;
            if (text[0] == u'F' || text[0] == u'f')
                return false;
            badValue(def, text);
        case Kind::Float: {
            double d = 0;
            if (!(fastNumbers_ && plainDouble(text, d)))
                d = text.toDouble(&ok);
            if (!ok)
                badValue(def, text);
            return d;
        }
        case Kind::Bcd: {
            // The decimal stays text, so it is not rounded by a binary floating-point type. An
            // empty result from canonicalDecimal() means the text was not a decimal.
            const QString canonical = canonicalDecimal(text);
            if (canonical.isEmpty())
                badValue(def, text);
            return canonical;
        }
        case Kind::Date: {
            QDate date;
            if (text.size() == 8)
                date =
                    QDate(digits(text, 0, 4, ok), digits(text, 4, 2, ok), digits(text, 6, 2, ok));
            if (!ok || !date.isValid())
                badValue(def, text);
            return date;
        }
        case Kind::Time: {
            // The form is HH:MM:SSmmm, always 11 characters. The length test comes first because
            // the index and digits() calls below rely on it.
            ok = text.size() == 11 && text[2] == u':' && text[5] == u':';
            QTime time;
            if (ok) {
                const int h = digits(text, 0, 2, ok);
                const int m = digits(text, 3, 2, ok);
                const int ms = digits(text, 6, 5, ok);
                time = QTime(h, m, ms / 1000, ms % 1000);
            }
            if (!ok || !time.isValid())
                badValue(def, text);
            return time;
        }
        case Kind::DateTime:
            return dateTimeValue(def, text, false);
        case Kind::DateTimeOffset:
            return dateTimeValue(def, text, true);
        default:
            return QVariant();
        }
    }

    Parser x_;
    const bool fastNumbers_;
    PacketBudget budget_;
};

// Before either parser: no document type declaration, and no element with
// more attributes than the packet has fields, and a few to spare.
void guardXmlPacket(const QByteArray& bytes) {
    constexpr qsizetype kSpareAttributes = 64;
    if (const auto refused = text::guardXml(bytes, {kSpareAttributes, QLatin1StringView("FIELD")}))
        fail(QStringLiteral("%1 at line %2, column %3")
                 .arg(refused->what)
                 .arg(refused->line)
                 .arg(refused->column));
}

} // namespace

PacketData decodeXmlPacket(const QByteArray& bytes) {
    // Called outside any try block, so a refusal goes straight to the caller and no parser is
    // started.
    guardXmlPacket(bytes);
    PacketData data;
    // A false result covers both unusual XML and bad values. The full parser then starts again
    // from the first byte and either reads the packet or reports the error with its position.
    if (decodeXmlPacketFast(bytes, data))
        return data;
    return XmlReader<QtParser>(bytes, true).read();
}

namespace packet {

bool decodeXmlPacketFast(const QByteArray& bytes, PacketData& data) {
    // `data` is assigned only after a complete read, so it keeps its old contents when the result
    // is false.
    try {
        guardXmlPacket(bytes);
        data = XmlReader<FastParser>(bytes, true).read();
        return true;
    } catch (const FallBack&) {
    } catch (const TableError&) {
    }
    return false;
}

bool decodeXmlContent(const QByteArray& bytes, TableContent& content) {
    guardXmlPacket(bytes);
    try {
        // The inner handlers let only FallBack and TableError lead to the second parser. Misfit
        // passes through to the outer handler at once, since the full parser would meet the same
        // integer.
        try {
            content = XmlReader<FastParser>(bytes, true).readContent();
            return true;
        } catch (const FallBack&) {
        } catch (const TableError&) {
        }
        content = XmlReader<QtParser>(bytes, true).readContent();
        return true;
    } catch (const Misfit&) {
        // False means that the packet has to be loaded as values; `content` has not been touched.
        // Errors found by the full parser are not caught and reach the caller as exceptions.
        return false;
    }
}

PacketData decodeXmlPacketFull(const QByteArray& bytes) {
    guardXmlPacket(bytes);
    // The quick number conversions are off as well, so this path uses Qt alone for both XML and
    // numbers, and its result can be compared with that of the fast path.
    return XmlReader<QtParser>(bytes, false).read();
}

} // namespace packet

} // namespace arb::table
