/*
 * Keeps rows of typed fields in memory and serves them through a cursor, one edit buffer and a
 * filtered, ordered view. Stored rows live in the row store; rows_ points at all of them in
 * ascending seq, and view_ points at the visible ones in storage or index order. A value set on a
 * field is converted by coerce into buffer_, and post checks required fields and unique keys
 * before it writes the buffer to the store and brings indexes, aggregates and the view up to date.
 * Structure must be set before rows, and replacing the content is tried on a probe table first.
 * Changes are signalled at once, or gathered into one reset while controls are disabled.
 */
#include "platform/table/table.h"

#include "platform/table/table_filter.h"
#include "platform/table/table_store.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace arb::table {

// ---------------------------------------------------------------- types

QString fieldTypeName(FieldType type) {
    // There is no default case, so a value outside the listed ones leaves the switch and gets the
    // name after it. These names appear in the conversion error messages.
    switch (type) {
    case FieldType::ShortInt:
        return QStringLiteral("ShortInt");
    case FieldType::SmallInt:
        return QStringLiteral("SmallInt");
    case FieldType::Integer:
        return QStringLiteral("Integer");
    case FieldType::LargeInt:
        return QStringLiteral("LargeInt");
    case FieldType::AutoInc:
        return QStringLiteral("AutoInc");
    case FieldType::Byte:
        return QStringLiteral("Byte");
    case FieldType::Word:
        return QStringLiteral("Word");
    case FieldType::LongWord:
        return QStringLiteral("LongWord");
    case FieldType::Boolean:
        return QStringLiteral("Boolean");
    case FieldType::Float:
        return QStringLiteral("Float");
    case FieldType::Single:
        return QStringLiteral("Single");
    case FieldType::Currency:
        return QStringLiteral("Currency");
    case FieldType::Bcd:
        return QStringLiteral("BCD");
    case FieldType::FmtBcd:
        return QStringLiteral("FMTBcd");
    case FieldType::Date:
        return QStringLiteral("Date");
    case FieldType::Time:
        return QStringLiteral("Time");
    case FieldType::DateTime:
        return QStringLiteral("DateTime");
    case FieldType::SqlTimeStamp:
        return QStringLiteral("TimeStamp");
    case FieldType::String:
        return QStringLiteral("String");
    case FieldType::FixedChar:
        return QStringLiteral("FixedChar");
    case FieldType::Guid:
        return QStringLiteral("Guid");
    case FieldType::WideString:
        return QStringLiteral("WideString");
    case FieldType::FixedWideChar:
        return QStringLiteral("FixedWideChar");
    case FieldType::Memo:
        return QStringLiteral("Memo");
    case FieldType::WideMemo:
        return QStringLiteral("WideMemo");
    case FieldType::Blob:
        return QStringLiteral("Blob");
    case FieldType::Bytes:
        return QStringLiteral("Bytes");
    case FieldType::VarBytes:
        return QStringLiteral("VarBytes");
    case FieldType::DataSet:
        return QStringLiteral("DataSet");
    }
    return QStringLiteral("Unknown");
}

// Guids and memos count as text, so field getters run them through the text parsers, and locate
// applies its case and partial options to them.
bool isTextType(FieldType t) {
    switch (t) {
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::Guid:
    case FieldType::WideString:
    case FieldType::FixedWideChar:
    case FieldType::Memo:
    case FieldType::WideMemo:
        return true;
    default:
        return false;
    }
}

// Boolean is left out although its cells can be read as integers in filters. AutoInc is in, so it
// is converted, range-checked and summed like Integer.
bool isIntegerType(FieldType t) {
    switch (t) {
    case FieldType::ShortInt:
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::AutoInc:
    case FieldType::Byte:
    case FieldType::Word:
    case FieldType::LongWord:
        return true;
    default:
        return false;
    }
}

// Bcd and FmtBcd count as floats here, yet coerce stores them as decimal text. Code that must keep
// their digits has to test for them before it asks this function, as Field::setAsString does.
bool isFloatType(FieldType t) {
    return t == FieldType::Float || t == FieldType::Single || t == FieldType::Currency ||
           t == FieldType::Bcd || t == FieldType::FmtBcd;
}

namespace {

// Distance between the sequence numbers of neighbouring rows. Each insert before the same row
// halves the gap that is left, so 20 inserts fit there (2^20 shrinks to 1) and the 21st makes
// seqFor renumber the table.
constexpr qint64 kSeqGap = qint64(1) << 20;

// Field names are stored and looked up through this, which makes them case-insensitive: "Id" and
// "ID" are one field.
QString upper(const QString& s) {
    return s.toUpper();
}

std::string msg(const QString& s) {
    return s.toStdString();
}

// Texts of a value for messages.
QString shown(const QVariant& v) {
    // Messages give only the size of binary data, since the bytes themselves would not read as
    // text.
    if (v.isNull())
        return QStringLiteral("Null");
    if (v.typeId() == QMetaType::QByteArray)
        return QStringLiteral("<%1 bytes>").arg(v.toByteArray().size());
    return v.toString();
}

// Returns false and leaves lo and hi alone for types without a narrower range. For LargeInt that
// means no check is needed, as the value already is a qint64.
bool integerRange(FieldType t, qint64& lo, qint64& hi) {
    switch (t) {
    case FieldType::ShortInt:
        lo = -128;
        hi = 127;
        return true;
    case FieldType::SmallInt:
        lo = -32768;
        hi = 32767;
        return true;
    case FieldType::Integer:
    case FieldType::AutoInc:
        lo = std::numeric_limits<qint32>::min();
        hi = std::numeric_limits<qint32>::max();
        return true;
    case FieldType::Byte:
        lo = 0;
        hi = 255;
        return true;
    case FieldType::Word:
        lo = 0;
        hi = 65535;
        return true;
    case FieldType::LongWord:
        lo = 0;
        // 4294967295 does not fit a signed 32-bit int, which is why the limits are qint64 and why
        // coerce keeps LongWord values as 64-bit.
        hi = std::numeric_limits<quint32>::max();
        return true;
    default:
        return false;
    }
}

// Canonical decimal text of a Bcd value ("-12.34"): from a number, or from a
// text with "." or ",".
bool decimalText(const QVariant& v, QString& out) {
    // Numbers are printed with up to 18 significant digits. Large ones come out with an exponent,
    // which the stored form does not allow, so they are printed again in plain notation: 1e20
    // gives "1e+20", then "100000000000000000000.0000", and the trimming below leaves
    // "100000000000000000000".
    if (isNumberVariant(v)) {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return false;
        out = QString::number(d, 'g', 18);
        if (out.contains(QLatin1Char('e'))) {
            out = QString::number(d, 'f', 4);
            // The test for a point keeps the trimming to the fraction. Without it the zeros of a
            // whole number such as 100 would be cut too.
            while (out.contains(QLatin1Char('.')) && out.endsWith(QLatin1Char('0')))
                out.chop(1);
            if (out.endsWith(QLatin1Char('.')))
                out.chop(1);
        }
        return true;
    }
    // Text is checked character by character and otherwise kept as typed, so no digits are lost
    // through a double: " -12,34 " becomes "-12.34".
    QString t = v.toString().trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.isEmpty())
        return false;
    qsizetype i = 0;
    if (t[0] == u'-' || t[0] == u'+')
        i = 1;
    // At least one digit and at most one point are needed. "-" and "." fail for want of a digit,
    // "1,234,5" because of its second separator.
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        if (t[i].isDigit())
            digits = true;
        else if (t[i] == u'.' && !point)
            point = true;
        else
            return false;
    }
    if (!digits)
        return false;
    // A leading plus is dropped, so "+5" and "5" are stored alike and give the same text in a
    // unique key.
    if (t.startsWith(u'+'))
        t.remove(0, 1);
    out = t;
    return true;
}

} // namespace

// ---------------------------------------------------------------- Field

QVariant Field::value() const {
    // During Edit and Insert this reads the buffer, otherwise the stored row at the cursor. An
    // open table without a current row gives an invalid variant, which the getters below treat as
    // Null; a closed table throws.
    return table_.currentValue(index_);
}

// The state is checked first because buffer_ is empty outside editing. Conversion comes before the
// write, so a refused value leaves the buffer as it was.
void Field::setValue(const QVariant& v) {
    table_.checkEditing(QStringLiteral("setting field '%1'").arg(def_.name));
    table_.setBufferValue(index_, table_.coerce(*this, v));
}

QString Field::asString() const {
    const QVariant v = value();
    if (v.isNull())
        return QString();
    // These values are stored with a point and shown with a comma: "12.5" reads as "12,5".
    // setAsString accepts either, so the text can be written back.
    if (def_.type == FieldType::Bcd || def_.type == FieldType::FmtBcd) {
        QString t = v.toString();
        t.replace(QLatin1Char('.'), QLatin1Char(','));
        return t;
    }
    if (def_.type == FieldType::Time)
        return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    return text::variantToText(v);
}

int Field::asInteger() const {
    const QVariant v = value();
    if (v.isNull())
        return 0;
    if (isTextType(def_.type))
        return text::textToInt(v.toString());
    if (v.typeId() == QMetaType::Double) {
        // Halves round away from zero, 2.5 to 3 and -2.5 to -3. The range is tested before the
        // cast because converting an out-of-range double to int is undefined in C++.
        const double d = std::round(v.toDouble());
        if (d < double(std::numeric_limits<int>::min()) ||
            d > double(std::numeric_limits<int>::max()))
            throw TableError(msg(QStringLiteral("Value of field '%1' out of integer range: %2")
                                     .arg(def_.name, shown(v))));
        return int(d);
    }
    // Text types have returned above, so a string here is the decimal text of a Bcd or FmtBcd
    // field: "12.5" gives 13.
    if (v.typeId() == QMetaType::QString)
        return int(std::round(v.toString().toDouble()));
    return v.toInt();
}

qint64 Field::asLargeInt() const {
    const QVariant v = value();
    if (v.isNull())
        return 0;
    if (isTextType(def_.type))
        return text::textToInt64(v.toString());
    // Covers doubles and the decimal text of Bcd fields, both rounded to the nearest whole number
    // with halves away from zero.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::QString)
        return qint64(std::llround(v.toDouble()));
    return v.toLongLong();
}

double Field::asFloat() const {
    const QVariant v = value();
    if (v.isNull())
        return 0;
    if (isTextType(def_.type))
        return text::textToFloat(v.toString());
    return v.toDouble();
}

bool Field::asBoolean() const {
    const QVariant v = value();
    if (v.isNull())
        return false;
    if (isTextType(def_.type))
        return text::textToBool(v.toString());
    return v.toBool();
}

QDate Field::asDate() const {
    const QVariant v = value();
    if (v.isNull())
        return QDate();
    if (isTextType(def_.type))
        return text::textToDate(v.toString());
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return v.toDate();
}

// Parses the text by field type, then sends the result through coerce like setValue. An empty text
// stays as text in a text field; for the other types v is left invalid, which sets the field to
// Null.
void Field::setAsString(const QString& t) {
    table_.checkEditing(QStringLiteral("setting field '%1'").arg(def_.name));
    QVariant v;
    if (isTextType(def_.type)) {
        v = t;
    } else if (!t.isEmpty()) {
        try {
            // LargeInt and LongWord need the 64-bit parser because their values can exceed int.
            // The narrower types are range-checked afterwards by coerce.
            if (isIntegerType(def_.type))
                v = def_.type == FieldType::LargeInt || def_.type == FieldType::LongWord
                        ? QVariant(text::textToInt64(t))
                        : QVariant(text::textToInt(t));
            else if (def_.type == FieldType::Bcd || def_.type == FieldType::FmtBcd)
                v = t; // read with "," or "." by the conversion, named as given
            else if (isFloatType(def_.type))
                v = text::textToFloat(t);
            else if (def_.type == FieldType::Boolean)
                v = text::textToBool(t);
            else if (def_.type == FieldType::Date)
                v = text::textToDate(t);
            else if (def_.type == FieldType::Time) {
                const QTime time = QTime::fromString(t.trimmed(), QStringLiteral("h:mm:ss"));
                // An invalid time would read as Null: refuse it instead.
                if (!time.isValid())
                    throw TableError(
                        msg(QStringLiteral("%1: Invalid value for field '%2' (%3): '%4'")
                                .arg(table_.name_, def_.name, fieldTypeName(def_.type), t)));
                v = time;
            } else if (def_.type == FieldType::DateTime || def_.type == FieldType::SqlTimeStamp) {
                const QString s = t.trimmed();
                // Tries date with time first, then a date alone, which becomes midnight. The first
                // form is parsed as local time; coerce later marks the same date and clock reading
                // as UTC without shifting it.
                QDateTime dt = QDateTime::fromString(s, QStringLiteral("d.M.yyyy h:mm:ss"));
                if (!dt.isValid())
                    dt = QDateTime(text::textToDate(s), QTime(0, 0), Qt::UTC);
                v = dt;
            } else
                v = t;
        } catch (const text::ConvertError& e) {
            // The parser knows nothing of the table, so its error is raised again as a TableError
            // that names the field.
            throw TableError(msg(
                QStringLiteral("Field '%1': %2").arg(def_.name, QString::fromStdString(e.what()))));
        }
    }
    table_.setBufferValue(index_, table_.coerce(*this, v));
}

// An installed handler replaces the assignment altogether. It has to set the field itself through
// setValue or setAsString; if it does nothing, the field keeps its value.
void Field::setText(const QString& t) {
    if (onSetText)
        onSetText(*this, t);
    else
        setAsString(t);
}

// ---------------------------------------------------------------- Aggregate

void Aggregate::setActive(bool on) {
    active_ = on;
    dirty_ = true;
}

// Computed on demand and cached until dirty_ is set. It runs over rows_, not view_, so rows hidden
// by a filter or a master link count too, while an unposted edit does not. An inactive aggregate,
// or one on a closed table, gives Null.
QVariant Aggregate::value() const {
    if (!active_ || !table_.aggregatesActive_ || !table_.active())
        return QVariant();
    if (dirty_) {
        QVariant result;
        double sum = 0;
        // Integer fields are summed in a qint64, which stays exact where a double would start
        // rounding above 2^53.
        bool integral = isIntegerType(table_.field(fieldIndex_).type());
        qint64 isum = 0;
        bool any = false;
        for (const Stored* r : table_.rows_) {
            const QVariant v = table_.cell(r, fieldIndex_);
            if (v.isNull())
                continue;
            any = true;
            if (kind_ == AggregateKind::Max) {
                if (result.isNull() || compareValues(v, result) > 0)
                    result = v;
            } else if (integral) {
                isum += v.toLongLong();
            } else {
                sum += v.toDouble();
            }
        }
        // A sum without a single non-Null value stays Null instead of becoming 0; Max behaves the
        // same because result is then never assigned.
        if (kind_ == AggregateKind::Sum && any)
            result = integral ? QVariant(isum) : QVariant(sum);
        cached_ = result;
        dirty_ = false;
    }
    return cached_;
}

// Keeps a valid cache current without a recount. A dirty cache is left alone, since the next
// value() reads the new row from rows_ anyway.
void Aggregate::noteAdded(const QVariant& v) {
    if (dirty_ || v.isNull())
        return;
    if (kind_ == AggregateKind::Max) {
        if (cached_.isNull() || compareValues(v, cached_) > 0)
            cached_ = v;
    } else if (isIntegerType(table_.field(fieldIndex_).type())) {
        // A cached Null converts to 0, so the first value added to an empty sum becomes the sum
        // itself.
        cached_ = cached_.toLongLong() + v.toLongLong();
    } else {
        cached_ = cached_.toDouble() + v.toDouble();
    }
}

// With 3, 7 and 7 stored, removing 3 leaves the maximum 7 valid. Removing one 7 forces a recount,
// because the cache does not know that another 7 remains.
void Aggregate::noteRemoved(const QVariant& v) {
    if (dirty_ || v.isNull())
        return;
    // A removed maximum or any removed summand: count again when asked.
    if (kind_ == AggregateKind::Sum || compareValues(v, cached_) >= 0)
        dirty_ = true;
}

// ---------------------------------------------------------------- NestedTable

struct NestedTable::State {
    // Either table is set, or structure and rows are. get() moves from the second form to the
    // first, once, and can do so although it is const because state_ only points here.
    std::shared_ptr<Table> table;
    std::shared_ptr<const NestedStructure> structure; // until built
    std::vector<Row> rows;                            // until built
};

NestedTable::NestedTable(std::shared_ptr<Table> table) {
    // A null table leaves state_ empty, so get() returns null and rows() returns nothing.
    if (table)
        state_ = std::make_shared<State>(State{std::move(table), nullptr, {}});
}

NestedTable NestedTable::deferred(std::shared_ptr<const NestedStructure> structure,
                                  std::vector<Row> rows) {
    NestedTable n;
    n.state_ = std::make_shared<State>(State{nullptr, std::move(structure), std::move(rows)});
    return n;
}

// Builds a deferred table on first use; later calls return the same one. The pointer belongs to
// this value's state, not to the caller.
Table* NestedTable::get() const {
    if (!state_)
        return nullptr;
    State& s = *state_;
    if (!s.table) {
        auto table = std::make_shared<Table>(s.structure->name);
        // The structure must come first: adoptRows writes into a store laid out by it. adoptRows
        // also opens the table, so the result is ready to read.
        table->setFieldDefs(s.structure->defs);
        table->adoptRows(std::move(s.rows)); // checked when the value was made
        table->packetParams() = s.structure->params;
        s.table = std::move(table);
        // The built table now holds the content, so the deferred copies are released; rows() reads
        // from the table from here on.
        s.structure.reset();
        s.rows = {};
    }
    return s.table.get();
}

bool NestedTable::built() const {
    return state_ && state_->table;
}

// Returns copies and does not trigger the build. A built table that has since been closed yields
// no rows.
std::vector<Row> NestedTable::rows() const {
    if (!state_)
        return {};
    if (!state_->table)
        return state_->rows;
    return state_->table->active() ? state_->table->allRows() : std::vector<Row>();
}

// ---------------------------------------------------------------- Table

Table::Table(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)), store_(std::make_unique<RowStore>()) {
    // A function-local static is initialised once, so only the first table constructed performs
    // the registration.
    static const int registered = qRegisterMetaType<arb::table::NestedTable>();
    Q_UNUSED(registered);
}

Table::~Table() {
    // The connected lambdas use members of this table. The QObject base would disconnect them too,
    // but only after those members had been destroyed.
    for (const auto& c : masterConnections_)
        disconnect(c);
}

// Installs a new structure and drops all rows, since close() empties the table. State and names
// are checked before anything changes. Whatever refers to fields by position is resolved again at
// the end, and a name that has gone missing throws there, with the new structure already in place;
// replaceContent and adoptContent therefore check those names beforehand.
void Table::setFieldDefs(std::vector<FieldDef> defs) {
    if (state_ == TableState::Edit || state_ == TableState::Insert)
        throw TableError(msg(
            QStringLiteral("Table '%1': cannot change the structure while editing").arg(name_)));
    std::unordered_map<QString, int> byName;
    for (size_t i = 0; i < defs.size(); ++i) {
        if (defs[i].name.isEmpty())
            throw TableError(
                msg(QStringLiteral("Table '%1': field %2 has no name").arg(name_).arg(i + 1)));
        // Keys are upper-cased, so "Name" and "NAME" in one structure are refused as duplicates.
        if (!byName.emplace(upper(defs[i].name), int(i)).second)
            throw TableError(msg(
                QStringLiteral("Table '%1': duplicate field name '%2'").arg(name_, defs[i].name)));
    }
    close();
    // Field objects of unchanged names stay, so that handlers and pointers
    // held by the owner of the table keep working.
    std::vector<std::unique_ptr<Field>> fields;
    fields.reserve(defs.size());
    for (size_t i = 0; i < defs.size(); ++i) {
        // fieldIndexByName_ still describes the old structure here and must not be replaced until
        // this loop is done.
        auto old = fieldIndexByName_.find(upper(defs[i].name));
        if (old != fieldIndexByName_.end() && fields_[size_t(old->second)]) {
            auto f = std::move(fields_[size_t(old->second)]);
            // A kept Field takes over the new definition and position: if "Id" moves from place 0
            // to 2, pointers to its object stay good and read column 2.
            f->def_ = defs[i];
            f->index_ = int(i);
            fields.push_back(std::move(f));
        } else {
            fields.push_back(std::unique_ptr<Field>(new Field(*this, defs[i], int(i))));
        }
    }
    fields_ = std::move(fields);
    store_->setLayout(defs);
    // Locate indexes remember a field position, which may now mean another field. They are built
    // again by the next locate that wants them.
    locateIndexes_.clear();
    defs_ = std::move(defs);
    // resolveFields and fieldIndex search this map, so it must hold the new structure before the
    // lookups below.
    fieldIndexByName_ = std::move(byName);
    // Indexes, links and aggregates refer to fields by position: re-resolve.
    for (auto& idx : uniqueIndexes_) {
        idx.fields = resolveFields(idx.fieldText);
        idx.keys.clear();
    }
    // Only this table's side of the link is resolved here; the master's side is worked out anew by
    // each rebuildView.
    if (master_)
        detailFieldIdx_ = resolveFields(detailFieldText_);
    indexFields_ = indexFieldText_.isEmpty() ? std::vector<int>{} : resolveFields(indexFieldText_);
    for (auto& a : aggregates_) {
        a->fieldIndex_ = fieldIndex(a->field_);
        if (a->fieldIndex_ < 0)
            throw TableError(msg(
                QStringLiteral("Aggregate '%1': field '%2' not found").arg(a->name_, a->field_)));
        a->invalidate();
    }
    // Dropped before parsing, so that no tree made for the old structure is left behind if the
    // parser throws.
    filterTree_.reset();
    if (!filterText_.isEmpty())
        filterTree_ = parseFilter(*this, filterText_);
}

// Goes through setFieldDefs, so adding a field closes the table and drops its rows.
void Table::addFieldDef(FieldDef def) {
    auto defs = defs_;
    defs.push_back(std::move(def));
    setFieldDefs(std::move(defs));
}

Field& Table::field(int index) const {
    if (index < 0 || index >= int(fields_.size()))
        throw TableError(
            msg(QStringLiteral("Table '%1': field index %2 out of range").arg(name_).arg(index)));
    return *fields_[size_t(index)];
}

int Table::fieldIndex(const QString& name) const {
    auto it = fieldIndexByName_.find(upper(name));
    return it == fieldIndexByName_.end() ? -1 : it->second;
}

Field* Table::findField(const QString& name) const {
    const int i = fieldIndex(name);
    return i < 0 ? nullptr : fields_[size_t(i)].get();
}

Field& Table::fieldByName(const QString& name) const {
    Field* f = findField(name);
    if (!f)
        throw TableError(msg(QStringLiteral("%1: Field '%2' not found").arg(name_, name)));
    return *f;
}

// Turns "Id; Name" into two positions. Blank parts are skipped, an unknown name throws in
// fieldByName, and a list without names throws below, so callers can rely on at least one entry.
std::vector<int> Table::resolveFields(const QString& names) const {
    std::vector<int> out;
    for (const QString& part : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString n = part.trimmed();
        if (n.isEmpty())
            continue;
        out.push_back(fieldByName(n).index());
    }
    if (out.empty())
        throw TableError(msg(QStringLiteral("%1: no field names in '%2'").arg(name_, names)));
    return out;
}

// ---- open / close

void Table::setState(TableState s) {
    if (state_ == s)
        return;
    state_ = s;
    // A state change made while controls are disabled is not signalled later: enableControls
    // repeats only the reset and the cursor signal.
    if (notifying())
        emit stateChanged(s);
}

void Table::checkActive(const char* operation) const {
    if (!active())
        throw TableError(msg(QStringLiteral("%1: Cannot perform %2 on a closed table")
                                 .arg(name_, QLatin1String(operation))));
}

void Table::checkWritable(const char* operation) const {
    if (readOnly_)
        throw TableError(msg(QStringLiteral("%1: Cannot modify a read-only dataset (%2)")
                                 .arg(name_, QLatin1String(operation))));
}

void Table::checkEditing(const QString& what) const {
    if (state_ != TableState::Edit && state_ != TableState::Insert)
        throw TableError(
            msg(QStringLiteral("%1: not in edit or insert state (%2)").arg(name_, what)));
}

void Table::createDataSet() {
    // Unlike open(), which leaves an active table alone, this closes it first and so always ends
    // with an empty one.
    if (fields_.empty())
        throw TableError(msg(QStringLiteral("%1: no field definitions").arg(name_)));
    close();
    setState(TableState::Browse);
    refreshAll(false);
}

void Table::open() {
    // close() drops the rows, so a table opened here starts empty. The loading functions switch to
    // Browse themselves and need no open() beforehand.
    if (active())
        return;
    if (fields_.empty())
        throw TableError(msg(QStringLiteral("%1: no field definitions").arg(name_)));
    setState(TableState::Browse);
    refreshAll(false);
}

// A pending edit is thrown away, not posted.
void Table::close() {
    if (state_ == TableState::Inactive)
        return;
    buffer_.clear();
    insertBefore_ = nullptr;
    editing_ = nullptr;
    // view_ holds pointers to stored rows, so it is emptied before dropRows clears the store.
    view_.clear();
    dropRows();
    // With rows_ now empty, this just clears the keys of the unique indexes.
    rebuildIndexes();
    aggregatesInvalidate();
    cursor_ = -1;
    eof_ = bof_ = true;
    // The state changes before the reset is sent, so that receivers find a closed table.
    setState(TableState::Inactive);
    emitReset();
}

void Table::emptyDataSet() {
    checkActive("EmptyDataSet");
    // A pending edit is dropped because the row it belongs to is about to go. Apart from that this
    // follows close(), but the table stays open.
    if (state_ != TableState::Browse)
        cancel();
    view_.clear();
    dropRows();
    rebuildIndexes();
    aggregatesInvalidate();
    cursor_ = -1;
    eof_ = bof_ = true;
    emitReset();
}

// All rows are checked before the old ones are dropped, so refused input leaves the table as it
// was.
void Table::loadRows(std::vector<Row> rows) {
    checkRows(rows);
    adoptRows(std::move(rows));
}

// Converts the rows in place, which is why they come in by non-const reference. Afterwards they
// have the widths and value types that adoptRows relies on.
void Table::checkRows(std::vector<Row>& rows) const {
    if (fields_.empty())
        throw TableError(msg(QStringLiteral("%1: no field definitions").arg(name_)));
    for (size_t r = 0; r < rows.size(); ++r) {
        Row& row = rows[r];
        if (row.size() != fields_.size())
            throw TableError(msg(QStringLiteral("%1: row %2 has %3 values for %4 fields")
                                     .arg(name_)
                                     .arg(r + 1)
                                     .arg(row.size())
                                     .arg(fields_.size())));
        for (size_t f = 0; f < row.size(); ++f)
            row[f] = coerce(*fields_[f], row[f]);
    }
    for (const auto& idx : uniqueIndexes_) {
        // Serves only to find duplicates within the new rows; the number stored with each key is
        // not read.
        std::unordered_map<QString, Bookmark> keys;
        for (size_t r = 0; r < rows.size(); ++r)
            if (!keys.emplace(keyOf(rows[r], idx.fields), Bookmark(r + 1)).second)
                throw KeyViolation(msg(QStringLiteral("%1: Key violation in index '%2' at row %3")
                                           .arg(name_, idx.name)
                                           .arg(r + 1)));
    }
}

// Replaces all rows without checking them, so they must have been through checkRows or come from
// an equally strict source. It also opens the table and puts the cursor on the first row.
void Table::adoptRows(std::vector<Row> rows) {
    if (state_ == TableState::Edit || state_ == TableState::Insert)
        cancel();
    view_.clear();
    dropRows();
    rows_.reserve(rows.size());
    byId_.reserve(rows.size());
    for (const Row& values : rows) {
        Stored* s = store_->allocate();
        // Ids go on counting and are not restarted with new content, so a bookmark taken before
        // the load does not match one of the new rows.
        s->id = nextId_++;
        // Rows get 1048576, 2097152, 3145728 and so on, which leaves room for later inserts
        // between them.
        s->seq = qint64(rows_.size() + 1) * kSeqGap;
        store_->write(s, values, true);
        byId_.emplace(s->id, s);
        rows_.push_back(s);
    }
    rows.clear();
    rebuildIndexes();
    aggregatesInvalidate();
    setState(TableState::Browse);
    refreshAll(false);
}

void Table::replaceContent(std::vector<FieldDef> defs, std::vector<Row> rows, QVariantMap params) {
    if (state_ == TableState::Edit || state_ == TableState::Insert)
        throw TableError(msg(
            QStringLiteral("Table '%1': cannot change the structure while editing").arg(name_)));
    // A probe with the new structure checks names, rows, keys and everything
    // that refers to fields by name before this table changes.
    Table probe(name_);
    probe.setFieldDefs(defs);
    // The probe needs the same unique indexes, or its checkRows would have no keys to test.
    for (const auto& idx : uniqueIndexes_)
        probe.addUniqueIndex(idx.name, idx.fieldText);
    // This also converts the rows to the new structure, as the unchecked adoptRows below requires.
    probe.checkRows(rows);
    checkReplacement(probe);

    setFieldDefs(std::move(defs));
    adoptRows(std::move(rows));
    packetParams_ = std::move(params);
}

void Table::checkReplacement(const Table& probe) const {
    // An empty list of names passes, since an index order is optional. The first missing name
    // throws and tells what needs it.
    auto need = [&](const QString& names, const QString& what) {
        for (const QString& n : names.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (probe.fieldIndex(n.trimmed()) < 0)
                throw TableError(msg(QStringLiteral("%1: field '%2' of %3 not found")
                                         .arg(name_, n.trimmed(), what)));
    };
    for (const auto& a : aggregates_)
        need(a->field_, QStringLiteral("aggregate '%1'").arg(a->name_));
    need(indexFieldText_, QStringLiteral("the index order"));
    if (master_)
        need(detailFieldText_, QStringLiteral("the detail link"));
    // Called only for the exception it throws when the filter does not fit the new structure; the
    // tree is discarded.
    if (!filterText_.isEmpty())
        parseFilter(probe, filterText_);
}

// The reference holds only while the table keeps this store: adoptContent swaps in another one.
const RowStore& storeOf(const Table& table) {
    return *table.store_;
}

const std::vector<Stored*>& storedRows(const Table& table) {
    return table.rows_;
}

// Takes over a filled store instead of copying rows into the present one, so content.rows must
// point into content.store. The checks come first, as in replaceContent, and a refusal leaves the
// table untouched.
void adoptContent(Table& t, TableContent content) {
    if (t.state_ == TableState::Edit || t.state_ == TableState::Insert)
        throw TableError(msg(
            QStringLiteral("Table '%1': cannot change the structure while editing").arg(t.name_)));
    Table probe(t.name_);
    probe.setFieldDefs(content.defs);
    // What converting the values would refuse: bytes longer than their field.
    for (size_t f = 0; f < content.defs.size(); ++f) {
        const FieldDef& d = content.defs[f];
        if (d.type != FieldType::VarBytes || d.size <= 0)
            continue;
        // A value longer than its field is handed to coerce purely to raise its usual error: 12
        // bytes in a field of size 10 stop the load here.
        for (const Stored* r : content.rows)
            if (!content.store->isNull(r, int(f)) &&
                content.store->bytesSize(r, int(f)) > qsizetype(d.size))
                probe.coerce(probe.field(int(f)), content.store->value(r, int(f)));
    }
    for (const auto& idx : t.uniqueIndexes_) {
        // Resolved against the probe, because the table itself still has its old structure.
        const std::vector<int> fields = probe.resolveFields(idx.fieldText);
        std::unordered_map<QString, Bookmark> keys;
        keys.reserve(content.rows.size());
        for (size_t r = 0; r < content.rows.size(); ++r) {
            // Builds the same key as keyOf. That method cannot be used here, since it reads cells
            // from the table's own store.
            QString key;
            for (int f : fields) {
                const QVariant v = content.store->value(content.rows[r], f);
                key += v.isNull() ? QStringLiteral("\x01") : QStringLiteral("\x02") + v.toString();
                key += QChar(0);
            }
            if (!keys.emplace(std::move(key), Bookmark(r + 1)).second)
                throw KeyViolation(msg(QStringLiteral("%1: Key violation in index '%2' at row %3")
                                           .arg(t.name_, idx.name)
                                           .arg(r + 1)));
        }
    }
    t.checkReplacement(probe);

    // Must come before the store is swapped: it empties the old store and sets the layout on it.
    t.setFieldDefs(std::move(content.defs));
    if (t.state_ == TableState::Edit || t.state_ == TableState::Insert)
        t.cancel();
    // View, row list and locate indexes point into the old store and have to be empty before it is
    // replaced.
    t.view_.clear();
    t.dropRows();
    t.store_ = std::move(content.store);
    t.rows_ = std::move(content.rows);
    t.byId_.reserve(t.rows_.size());
    for (size_t i = 0; i < t.rows_.size(); ++i) {
        Stored* s = t.rows_[i];
        // Ids and sequence numbers are given out afresh, overwriting what the rows brought with
        // them, so they fit this table's counter and start evenly spaced.
        s->id = t.nextId_++;
        s->seq = qint64(i + 1) * kSeqGap;
        t.byId_.emplace(s->id, s);
    }
    t.rebuildIndexes();
    t.aggregatesInvalidate();
    t.setState(TableState::Browse);
    t.refreshAll(false);
    t.packetParams_ = std::move(content.params);
}

// Copies all stored rows in storage order, hidden ones included and the index order ignored.
// Values in the edit buffer are not part of it.
std::vector<Row> Table::allRows() const {
    std::vector<Row> out(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i)
        store_->read(rows_[i], out[i]);
    return out;
}

// The caller empties view_ beforehand and refreshes the unique indexes and aggregates afterwards.
// The locate indexes hold row pointers, so they are cleared here.
void Table::dropRows() {
    rows_.clear();
    byId_.clear();
    store_->clear();
    locateIndexes_.clear();
}

QVariant Table::cell(const Stored* row, int fieldIndex) const {
    return store_->value(row, fieldIndex);
}

// ---- value conversion

QVariant Table::coerce(const Field& f, const QVariant& v) const {
    // Null is accepted for all types; required fields are checked only by post. Other values come
    // out in one fixed form per type, such as int or 64-bit for integers, decimal text for Bcd and
    // UTC for date-times, so that stored values of a field can be compared and turned into keys
    // alike.
    if (v.isNull() || !v.isValid())
        return QVariant();
    const FieldType t = f.type();
    auto wrong = [&]() -> TableError {
        return TableError(msg(QStringLiteral("%1: Invalid value for field '%2' (%3): '%4'")
                                  .arg(name_, f.name(), fieldTypeName(t), shown(v))));
    };
    const bool isText = v.typeId() == QMetaType::QString;
    if (isIntegerType(t)) {
        qint64 n = 0;
        if (v.typeId() == QMetaType::Bool) {
            n = v.toBool() ? 1 : 0;
        } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            const double d = v.toDouble();
            // Only whole numbers are taken, 3.0 but not 3.5. The bound lies just under 2^63 (about
            // 9.223e18), which keeps the cast below within the range of qint64.
            if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.2e18)
                throw wrong();
            n = qint64(d);
        } else if (isNumberVariant(v)) {
            // An unsigned value above the signed maximum would turn negative in toLongLong.
            if (v.typeId() == QMetaType::ULongLong &&
                v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
                throw wrong();
            n = v.toLongLong();
        } else if (isText) {
            try {
                n = text::textToInt64(v.toString());
            } catch (const text::ConvertError&) {
                throw wrong();
            }
        } else {
            throw wrong();
        }
        qint64 lo = 0, hi = 0;
        // 300 for a Byte field is refused here, not wrapped to 44.
        if (integerRange(t, lo, hi) && (n < lo || n > hi))
            throw wrong();
        if (t == FieldType::LargeInt || t == FieldType::LongWord)
            return QVariant(qlonglong(n));
        return QVariant(int(n));
    }
    switch (t) {
    case FieldType::Boolean:
        if (v.typeId() == QMetaType::Bool)
            return v;
        if (isNumberVariant(v))
            return QVariant(v.toDouble() != 0);
        if (isText) {
            try {
                return QVariant(text::textToBool(v.toString()));
            } catch (const text::ConvertError&) {
                throw wrong();
            }
        }
        throw wrong();
    case FieldType::Float:
    case FieldType::Single:
    case FieldType::Currency: {
        double d = 0;
        if (isNumberVariant(v) || v.typeId() == QMetaType::Bool)
            d = v.toDouble();
        else if (isText) {
            try {
                d = text::textToFloat(v.toString());
            } catch (const text::ConvertError&) {
                throw wrong();
            }
        } else
            throw wrong();
        // Passing through float leaves what single precision can hold: 0.1 is stored as about
        // 0.100000001.
        if (t == FieldType::Single)
            d = double(float(d));
        return QVariant(d);
    }
    case FieldType::Bcd:
    case FieldType::FmtBcd: {
        QString out;
        if (!decimalText(v, out))
            throw wrong();
        return QVariant(out);
    }
    case FieldType::Date:
        if (v.typeId() == QMetaType::QDate)
            return v.toDate().isValid() ? v : QVariant();
        // The time of day is dropped.
        if (v.typeId() == QMetaType::QDateTime)
            return QVariant(v.toDateTime().date());
        if (isText) {
            try {
                return QVariant(text::textToDate(v.toString()));
            } catch (const text::ConvertError&) {
                throw wrong();
            }
        }
        throw wrong();
    case FieldType::Time:
        if (v.typeId() == QMetaType::QTime)
            return v.toTime().isValid() ? v : QVariant();
        if (v.typeId() == QMetaType::QDateTime)
            return QVariant(v.toDateTime().time());
        // Text is not converted here, nor for date-times below. Field::setAsString parses it
        // first, while setValue with a string is refused.
        throw wrong();
    case FieldType::DateTime:
    case FieldType::SqlTimeStamp:
        if (v.typeId() == QMetaType::QDateTime) {
            QDateTime dt = v.toDateTime();
            if (!dt.isValid())
                return QVariant();
            // Date and clock reading are kept and only relabelled: 10:00 local time becomes 10:00
            // UTC, not the converted hour. Values thus compare by what they display.
            if (dt.timeSpec() != Qt::UTC)
                dt = QDateTime(dt.date(), dt.time(), Qt::UTC);
            return QVariant(dt);
        }
        if (v.typeId() == QMetaType::QDate)
            return QVariant(QDateTime(v.toDate(), QTime(0, 0), Qt::UTC));
        throw wrong();
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::Guid:
    case FieldType::WideString:
    case FieldType::FixedWideChar: {
        if (v.typeId() == QMetaType::QByteArray || v.typeId() == qMetaTypeId<NestedTable>())
            throw wrong();
        QString s = isText ? v.toString() : text::variantToText(v);
        // Like the class library's string fields: longer texts are cut.
        if (f.size() > 0 && s.size() > f.size())
            s.truncate(f.size());
        return QVariant(s);
    }
    case FieldType::Memo:
    case FieldType::WideMemo:
        // The two memo types read raw bytes differently: Memo as code page 1251, WideMemo as
        // UTF-8.
        if (v.typeId() == QMetaType::QByteArray)
            return QVariant(t == FieldType::Memo ? text::fromCp1251(v.toByteArray())
                                                 : QString::fromUtf8(v.toByteArray()));
        if (v.typeId() == qMetaTypeId<NestedTable>())
            throw wrong();
        return QVariant(isText ? v.toString() : text::variantToText(v));
    case FieldType::Blob:
    case FieldType::Bytes:
    case FieldType::VarBytes:
        if (v.typeId() == QMetaType::QByteArray) {
            // Unlike text, bytes that are too long are refused and not cut. The other two binary
            // types have no length check.
            if (t == FieldType::VarBytes && f.size() > 0 && v.toByteArray().size() > f.size())
                throw wrong();
            return v;
        }
        if (isText)
            return QVariant(text::toCp1251(v.toString()));
        throw wrong();
    case FieldType::DataSet:
        if (v.typeId() == qMetaTypeId<NestedTable>())
            return v;
        throw wrong();
    default:
        break;
    }
    throw wrong();
}

// ---- current row

bool Table::hasCurrentRow() const {
    // While editing, the buffer is the current row, even when the view is empty, as in the first
    // insert into a new table.
    return state_ == TableState::Edit || state_ == TableState::Insert ||
           (cursor_ >= 0 && cursor_ < int(view_.size()));
}

// The index is not checked here, so callers pass positions taken from the structure. When there is
// no current row the result is false and out is left as it was.
bool Table::currentCell(int fieldIndex, QVariant& out) const {
    if (state_ == TableState::Edit || state_ == TableState::Insert) {
        out = buffer_[size_t(fieldIndex)];
        return true;
    }
    if (cursor_ < 0 || cursor_ >= int(view_.size()))
        return false;
    out = cell(view_[size_t(cursor_)], fieldIndex);
    return true;
}

QVariant Table::currentValue(int fieldIndex) const {
    checkActive("reading a field");
    QVariant v;
    // The result can be ignored: without a current row v stays invalid and reads as Null.
    currentCell(fieldIndex, v);
    return v;
}

void Table::setBufferValue(int fieldIndex, const QVariant& v) {
    // The read-only attribute guards the Field setters, which both end here. append() and
    // copyRowFrom() write to buffer_ directly and can therefore fill read-only fields.
    if (fields_[size_t(fieldIndex)]->def().attributes & AttrReadOnly)
        throw TableError(msg(QStringLiteral("%1: Field '%2' cannot be modified")
                                 .arg(name_, fields_[size_t(fieldIndex)]->name())));
    buffer_[size_t(fieldIndex)] = v;
}

// ---- visibility and order

namespace {

// The cells of a stored row, for filter expressions.
class StoredCells : public CellSource {
public:
    // Reads single cells straight from the store, so evaluating a filter need not copy the whole
    // row. It keeps only a reference and a pointer and must not outlive either.
    StoredCells(const RowStore& store, const Stored* row) : store_(store), row_(row) {}
    bool isNull(int field) const override { return store_.isNull(row_, field); }
    QVariant value(int field) const override { return store_.value(row_, field); }
    bool integer(int field, qint64& out) const override {
        // Offers integers and booleans without the detour through a QVariant. For other kinds it
        // returns false, and the value has to be fetched with value().
        switch (store_.kind(field)) {
        case CellKind::Int32:
        case CellKind::Int64:
        case CellKind::Bool:
            out = store_.integer(row_, field);
            return true;
        default:
            return false;
        }
    }

private:
    const RowStore& store_;
    const Stored* row_;
};

} // namespace

// Collects the master's link values; false means that no detail row can match, so the linked view
// is empty.
bool Table::masterValues(std::vector<QVariant>& values) const {
    values.clear();
    // The counts differ when rebuildView failed to find one of the master's fields and emptied the
    // list.
    if (!master_->active() || masterFieldIdx_.size() != detailFieldIdx_.size() ||
        !master_->hasCurrentRow())
        return false;
    for (int mf : masterFieldIdx_) {
        QVariant v;
        // A master in Edit or Insert supplies the unposted values of its buffer.
        master_->currentCell(mf, v);
        if (v.isNull())
            return false; // Null links to nothing
        values.push_back(std::move(v));
    }
    return true;
}

// Tests a single row, as post() needs it. rebuildView calls the other overload so that the
// master's values are fetched once and not for each row.
bool Table::passes(const Stored* row) const {
    std::vector<QVariant> master;
    const bool linked = master_ && masterLinkActive_;
    if (linked && !masterValues(master))
        return false;
    return passes(row, master, linked);
}

bool Table::passes(const Stored* row, const std::vector<QVariant>& master, bool linked) const {
    if (linked) {
        for (size_t i = 0; i < detailFieldIdx_.size(); ++i) {
            // A Null in a detail field matches no master value, so such a row is hidden while the
            // link is active.
            const QVariant dv = cell(row, detailFieldIdx_[i]);
            if (dv.isNull() || compareValues(master[i], dv) != 0)
                return false;
        }
    }
    if (filtered_) {
        // The expression and the predicate are joined by "and": whichever of the two is set must
        // accept the row.
        if (filterTree_ && !filterTree_->eval(StoredCells(*store_, row)))
            return false;
        if (filterPredicate_ && !filterPredicate_(*this, store_->row(row)))
            return false;
    }
    return true;
}

bool Table::lessInIndex(const Stored* a, const Stored* b) const {
    // The first field that differs decides. Rows equal in all index fields give false both ways
    // round, which the standard sort and search functions demand of an ordering.
    for (int f : indexFields_) {
        const int c = store_->compare(a, b, f);
        if (c != 0)
            return c < 0;
    }
    return false;
}

// Gives the place at which a row has to be inserted to keep view_ ordered. The row must not be in
// view_ at the time.
int Table::viewPositionFor(const Stored* row) const {
    if (indexFields_.empty()) {
        // Storage order: before the first visible row that comes later.
        auto it = std::lower_bound(view_.begin(), view_.end(), row->seq,
                                   [](const Stored* s, qint64 q) { return s->seq < q; });
        return int(it - view_.begin());
    }
    auto it =
        std::upper_bound(view_.begin(), view_.end(), row,
                         [this](const Stored* a, const Stored* b) { return lessInIndex(a, b); });
    return int(it - view_.begin());
}

int Table::storagePos(const Stored* row) const {
    // Works because rows_ is kept in strictly ascending seq. Comparing the pointer afterwards
    // gives -1 for a row that is not in the list.
    auto it = std::lower_bound(rows_.begin(), rows_.end(), row->seq,
                               [](const Stored* s, qint64 q) { return s->seq < q; });
    return it != rows_.end() && *it == row ? int(it - rows_.begin()) : -1;
}

// Sequence number for a row stored before `before` (null: at the end).
// When no room is left between two neighbours, every row is renumbered.
qint64 Table::seqFor(const Stored* before) {
    if (!before)
        return rows_.empty() ? kSeqGap : rows_.back()->seq + kSeqGap;
    int sp = storagePos(before);
    // Before the first row the lower bound is 0, so an insert ahead of a row at 1048576 gets
    // 524288.
    qint64 lo = sp > 0 ? rows_[size_t(sp - 1)]->seq : 0;
    // A gap under 2 has no whole number inside: nothing fits between 5 and 6. Renumbering keeps
    // the order of the rows, so rows_ and view_ remain sorted and only the bounds must be read
    // again.
    if (before->seq - lo < 2) {
        for (size_t i = 0; i < rows_.size(); ++i)
            rows_[i]->seq = qint64(i + 1) * kSeqGap;
        sp = storagePos(before);
        lo = sp > 0 ? rows_[size_t(sp - 1)]->seq : 0;
    }
    return lo + (before->seq - lo) / 2;
}

void Table::rebuildView() {
    if (master_) {
        // The master may have been given a new structure since the link was set.
        masterFieldIdx_.clear();
        for (const QString& n : masterFieldText_.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const int i = master_->fieldIndex(n.trimmed());
            if (i < 0) {
                // One missing name empties the whole list. masterValues then sees unequal counts
                // and the linked detail shows no rows, instead of linking on only some of its
                // fields.
                masterFieldIdx_.clear();
                break;
            }
            masterFieldIdx_.push_back(i);
        }
    }
    view_.clear();
    std::vector<QVariant> master;
    const bool linked = master_ && masterLinkActive_;
    // Leaves the view empty when the master has no usable current row.
    if (linked && !masterValues(master))
        return;
    if (!linked && !filtered_) {
        // rows_ already is in storage order, so without conditions its pointers can be copied as
        // they are.
        view_ = rows_;
    } else {
        view_.reserve(rows_.size());
        for (Stored* r : rows_)
            if (passes(r, master, linked))
                view_.push_back(r);
    }
    if (!indexFields_.empty())
        std::stable_sort(view_.begin(), view_.end(),
                         [this](const Stored* a, const Stored* b) { return lessInIndex(a, b); });
}

// Recomputes the visible rows (after a filter, link or order change) and
// puts the cursor on the same row when it stays visible, else on the first.
void Table::refreshAll(bool keepCurrent) {
    // The row is remembered by pointer because its position may change. Callers that have just
    // replaced the rows pass false, since the old pointers mean nothing then.
    const Stored* current = keepCurrent && cursor_ >= 0 && cursor_ < int(view_.size())
                                ? view_[size_t(cursor_)]
                                : nullptr;
    rebuildView();
    int pos = view_.empty() ? -1 : 0;
    if (current) {
        auto it = std::find(view_.begin(), view_.end(), current);
        if (it != view_.end())
            pos = int(it - view_.begin());
    }
    cursor_ = pos;
    bof_ = true;
    eof_ = view_.empty();
    emitReset();
}

void Table::emitReset() {
    // While controls are disabled, any number of resets shrinks to this flag, and enableControls
    // sends one for all of them.
    if (!notifying()) {
        pendingRefresh_ = true;
        return;
    }
    emit modelAboutToBeReset();
    emit modelReset();
    emit currentChanged(cursor_);
}

// ---- cursor

int Table::recNo() const {
    // Counts from 1; 0 means there is no current row.
    return view_.empty() || cursor_ < 0 ? 0 : cursor_ + 1;
}

// Clamps the index into the view, with -1 for an empty one. force is for callers that changed the
// view: after row 2 of 5 is deleted the cursor still says 2, but a different row is there and must
// be announced.
void Table::setCursor(int viewIndex, bool force) {
    const int old = cursor_;
    cursor_ = view_.empty() ? -1 : std::clamp(viewIndex, 0, int(view_.size()) - 1);
    if (cursor_ == old && !force)
        return;
    if (notifying())
        emit currentChanged(cursor_);
    else
        pendingRefresh_ = true;
}

void Table::checkBrowseMode() {
    if (state_ == TableState::Edit || state_ == TableState::Insert)
        post();
}

// Callers post a pending edit before they work out `viewIndex`: the post may
// hide the row or move it in the index order.
void Table::moveCursor(int viewIndex, bool atBof, bool atEof) {
    checkActive("moving the cursor");
    checkBrowseMode();
    // This hook still sees the old row and afterScroll the new one. Both run even if the index
    // ends up unchanged.
    if (beforeScroll)
        beforeScroll(*this);
    setCursor(viewIndex);
    // Set after setCursor, so receivers of currentChanged still see the previous flags, while
    // afterScroll sees the new ones.
    bof_ = atBof;
    eof_ = atEof;
    if (afterScroll)
        afterScroll(*this);
}

void Table::setRecNo(int recNo) {
    checkActive("RecNo");
    checkBrowseMode();
    // recNo counts from 1 and is clamped by setCursor: 0 goes to the first row, 99 in a table of 5
    // to the last.
    moveCursor(recNo - 1, view_.empty(), view_.empty());
}

void Table::first() {
    checkActive("First");
    checkBrowseMode();
    moveCursor(0, true, view_.empty());
}

void Table::last() {
    checkActive("Last");
    checkBrowseMode();
    moveCursor(int(view_.size()) - 1, view_.empty(), true);
}

void Table::next() {
    checkActive("Next");
    if (state_ == TableState::Edit || state_ == TableState::Insert)
        post();
    // On the last row the cursor stays and only the flag is set, without scroll hooks. A loop that
    // runs until eof_ therefore handles the last row before it stops.
    if (cursor_ + 1 >= int(view_.size())) {
        eof_ = true;
        bof_ = view_.empty();
        return;
    }
    moveCursor(cursor_ + 1, false, false);
}

void Table::prior() {
    checkActive("Prior");
    if (state_ == TableState::Edit || state_ == TableState::Insert)
        post();
    // Mirrors next(): from the first row, or from none, only the flags change.
    if (cursor_ <= 0) {
        bof_ = true;
        eof_ = view_.empty();
        return;
    }
    moveCursor(cursor_ - 1, false, false);
}

// Goes step by step, so the scroll hooks run for each row passed. With 3 rows and the cursor on
// the first, a distance of 5 makes two moves; the third call sets eof_ and ends the loop.
void Table::moveBy(int distance) {
    for (; distance > 0 && !eof_; --distance)
        next();
    for (; distance < 0 && !bof_; ++distance)
        prior();
}

// Moves the cursor to the first visible row that matches, and leaves it alone if there is none.
// Rows hidden by a filter or link are not found.
bool Table::locate(const QString& fieldNames, const QVariantList& values, int options) {
    checkActive("Locate");
    const std::vector<int> idx = resolveFields(fieldNames);
    if (int(idx.size()) != values.size())
        throw TableError(msg(QStringLiteral("%1: Locate on '%2' needs %3 values, %4 given")
                                 .arg(name_, fieldNames)
                                 .arg(idx.size())
                                 .arg(values.size())));
    std::vector<QVariant> wanted;
    for (size_t i = 0; i < idx.size(); ++i) {
        const Field& f = *fields_[size_t(idx[i])];
        // Search text is not passed through coerce, which would cut it to the field size: "abcdef"
        // sought in a field of size 5 would then wrongly match "abcde".
        wanted.push_back(isTextType(f.type())
                             ? QVariant(values[qsizetype(i)].isNull()
                                            ? QVariant()
                                            : QVariant(text::variantToText(values[qsizetype(i)])))
                             : coerce(f, values[qsizetype(i)]));
    }
    // Posted before the search, since the post can change values, visibility and order. Conversion
    // errors above come earlier and leave the edit pending.
    checkBrowseMode();
    const bool ci = options & LocateCaseInsensitive;
    const bool partial = options & LocatePartialKey;
    if (idx.size() == 1) {
        // The two options affect text only, so a search on any other type is an exact one.
        const bool exact = !isTextType(fields_[size_t(idx[0])]->type()) || (!ci && !partial);
        int found = -1;
        // True means that the index has settled the question, with found at -1 for no match; false
        // sends the search on to the scan.
        if (exact && locateByIndex(idx[0], wanted[0], found)) {
            if (found < 0)
                return false;
            moveCursor(found, false, false);
            return true;
        }
    }
    for (size_t r = 0; r < view_.size(); ++r) {
        const Stored* row = view_[r];
        bool match = true;
        for (size_t i = 0; i < idx.size() && match; ++i) {
            const QVariant have = cell(row, idx[i]);
            const QVariant& want = wanted[i];
            if (want.isNull() || have.isNull()) {
                // Null matches Null and nothing else, not even an empty text.
                match = want.isNull() && have.isNull();
            } else if (isTextType(fields_[size_t(idx[i])]->type())) {
                const QString h = have.toString(), w = want.toString();
                const Qt::CaseSensitivity cs = ci ? Qt::CaseInsensitive : Qt::CaseSensitive;
                match = partial ? h.startsWith(w, cs) : h.compare(w, cs) == 0;
            } else {
                match = compareValues(have, want) == 0;
            }
        }
        if (match) {
            moveCursor(int(r), false, false);
            return true;
        }
    }
    return false;
}

// An integer field is looked up in its locate index (made by the first
// locate on it); a text field with a unique index of its own in that index.
// Of the rows holding the value, the first in view order wins, as a scan
// of the visible rows would find it.
bool Table::locateByIndex(int field, const QVariant& wanted, int& viewIndex) {
    viewIndex = -1;
    // Nulls are not entered in locate indexes, so a search for Null is left to the scan.
    if (wanted.isNull())
        return false;
    const FieldType type = fields_[size_t(field)]->type();
    if (isIntegerType(type)) {
        const LocateIndex& li = locateIndexFor(field);
        const auto [from, to] = li.rows.equal_range(wanted.toLongLong());
        for (auto it = from; it != to; ++it) {
            // Matching rows can be hidden, which gives -1, and the index holds them in no useful
            // order. So the smallest valid position is picked.
            const int pos = viewPos(it->second);
            if (pos >= 0 && (viewIndex < 0 || pos < viewIndex))
                viewIndex = pos;
        }
        return true;
    }
    if (!isTextType(type))
        return false;
    for (const auto& u : uniqueIndexes_) {
        if (u.fields.size() != 1 || u.fields[0] != field)
            continue;
        // The wanted value is wrapped as a row of one cell, hence position 0. The key equals the
        // one stored for the field, because both overloads build it alike.
        const auto it = u.keys.find(keyOf(Row{wanted}, {0}));
        if (it != u.keys.end()) {
            const auto row = byId_.find(it->second);
            if (row != byId_.end())
                viewIndex = viewPos(row->second);
        }
        // The index covers all stored rows, so a missing key is a final answer and a scan would
        // find nothing either.
        return true;
    }
    return false;
}

// Returns the index for the field, building it on first request. The reference is good only until
// another index is added to the vector. post() and deleteRecord() keep the entries current, and
// dropRows() discards them.
Table::LocateIndex& Table::locateIndexFor(int field) {
    for (auto& li : locateIndexes_)
        if (li.field == field)
            return li;
    LocateIndex li{field, {}};
    li.rows.reserve(rows_.size());
    for (Stored* r : rows_)
        if (!store_->isNull(r, field))
            li.rows.emplace(store_->integer(r, field), r);
    locateIndexes_.push_back(std::move(li));
    return locateIndexes_.back();
}

void Table::locateIndexesAdd(Stored* row) {
    for (auto& li : locateIndexes_)
        if (!store_->isNull(row, li.field))
            li.rows.emplace(store_->integer(row, li.field), row);
}

// Has to run while the row still holds its old values, as they are the key to its entry.
void Table::locateIndexesRemove(Stored* row) {
    for (auto& li : locateIndexes_) {
        if (store_->isNull(row, li.field))
            continue;
        const auto [from, to] = li.rows.equal_range(store_->integer(row, li.field));
        for (auto it = from; it != to; ++it)
            if (it->second == row) {
                li.rows.erase(it);
                break;
            }
    }
}

Bookmark Table::bookmark() const {
    // Goes by the cursor and not by the edit state: during an insert it names the row the cursor
    // was left on, since the new row has no id before the post. 0 means no row.
    if (cursor_ < 0 || cursor_ >= int(view_.size()))
        return 0;
    return view_[size_t(cursor_)]->id;
}

bool Table::bookmarkValid(Bookmark b) const {
    return viewIndexOf(b) >= 0;
}

// The view is in storage order or in index order: a search finds a row.
int Table::viewPos(const Stored* row) const {
    // Both searches need a view that is still sorted by the rows' present values. A row whose
    // index fields have just been rewritten may not be found until it is put in its new place.
    if (indexFields_.empty()) {
        auto it = std::lower_bound(view_.begin(), view_.end(), row->seq,
                                   [](const Stored* s, qint64 q) { return s->seq < q; });
        return it != view_.end() && *it == row ? int(it - view_.begin()) : -1;
    }
    auto [from, to] =
        std::equal_range(view_.begin(), view_.end(), row,
                         [this](const Stored* a, const Stored* b) { return lessInIndex(a, b); });
    // Rows with equal index fields cannot be told apart by the order, so that stretch is searched
    // for the pointer itself.
    for (auto it = from; it != to; ++it)
        if (*it == row)
            return int(it - view_.begin());
    return -1;
}

int Table::viewIndexOf(Bookmark b) const {
    // Gives -1 for a deleted row and also for one that exists but is not visible.
    auto it = byId_.find(b);
    if (it == byId_.end())
        return -1;
    return viewPos(it->second);
}

void Table::gotoBookmark(Bookmark b) {
    checkActive("GotoBookmark");
    checkBrowseMode();
    const int i = viewIndexOf(b);
    if (i < 0)
        throw TableError(msg(QStringLiteral("%1: Record not found").arg(name_)));
    moveCursor(i, false, false);
}

Bookmark Table::bookmarkAt(int viewIndex) const {
    if (viewIndex < 0 || viewIndex >= int(view_.size()))
        return 0;
    return view_[size_t(viewIndex)]->id;
}

// Reads the stored cell, so a row being edited shows its old value here until the post. Positions
// out of range read as Null.
QVariant Table::valueAt(int viewIndex, int fieldIndex) const {
    if (viewIndex < 0 || viewIndex >= int(view_.size()) || fieldIndex < 0 ||
        fieldIndex >= int(fields_.size()))
        return QVariant();
    return cell(view_[size_t(viewIndex)], fieldIndex);
}

// ---- editing

void Table::append() {
    checkActive("Append");
    checkWritable("Append");
    if (state_ == TableState::Edit || state_ == TableState::Insert)
        post();
    buffer_.assign(fields_.size(), QVariant());
    // Null means that post stores the row at the end; insert() sets another place after this call.
    insertBefore_ = nullptr;
    // A detail row starts with its link to the master's current row.
    if (master_ && masterLinkActive_ && master_->active() &&
        masterFieldIdx_.size() == detailFieldIdx_.size() && master_->hasCurrentRow())
        for (size_t i = 0; i < detailFieldIdx_.size(); ++i) {
            QVariant mv;
            master_->currentCell(masterFieldIdx_[i], mv);
            buffer_[size_t(detailFieldIdx_[i])] = coerce(*fields_[size_t(detailFieldIdx_[i])], mv);
        }
    // The handler below sets fields, which is allowed only in an editing state.
    setState(TableState::Insert);
    if (onNewRecord) {
        try {
            onNewRecord(*this);
        } catch (...) {
            // If the handler fails, the insert is ended, so the table is not left with a
            // half-filled buffer.
            cancel();
            throw;
        }
    }
}

void Table::insert() {
    checkActive("Insert");
    checkWritable("Insert");
    checkBrowseMode(); // the new row goes before the row current after the post
    // Only the pointer is kept, and it is set after append(), which clears insertBefore_. It fixes
    // the storage order; in a view with index fields the new row still appears where its values
    // belong.
    Stored* before = cursor_ >= 0 && cursor_ < int(view_.size()) ? view_[size_t(cursor_)] : nullptr;
    append();
    insertBefore_ = before;
}

void Table::edit() {
    checkActive("Edit");
    checkWritable("Edit");
    if (state_ == TableState::Edit || state_ == TableState::Insert)
        return;
    if (view_.empty() || cursor_ < 0) {
        // Editing an empty table appends, as in the class library.
        append();
        return;
    }
    editing_ = view_[size_t(cursor_)];
    // Edits work on a copy. The store is not touched before post(), so cancel() only has to drop
    // the buffer.
    store_->read(editing_, buffer_);
    setState(TableState::Edit);
}

// Each part begins with a mark for Null or value and ends with a zero character. Null thus differs
// from an empty text, and "ab", "c" from "a", "bc". Two Nulls give the same key and count as
// duplicates.
QString Table::keyOf(const Row& row, const std::vector<int>& fields) const {
    QString key;
    for (int f : fields) {
        const QVariant& v = row[size_t(f)];
        key += v.isNull() ? QStringLiteral("\x01") : QStringLiteral("\x02") + v.toString();
        key += QChar(0);
    }
    return key;
}

// Must produce exactly the keys of the overload above, since lookups with a buffer row are matched
// against entries made from stored rows.
QString Table::keyOf(const Stored* row, const std::vector<int>& fields) const {
    QString key;
    for (int f : fields) {
        const QVariant v = cell(row, f);
        key += v.isNull() ? QStringLiteral("\x01") : QStringLiteral("\x02") + v.toString();
        key += QChar(0);
    }
    return key;
}

// self is the id of the row being edited, which may keep its own key; an insert passes 0. The
// message lists the values of the offending key.
void Table::checkUnique(const Row& row, Bookmark self) const {
    for (const auto& idx : uniqueIndexes_) {
        auto it = idx.keys.find(keyOf(row, idx.fields));
        if (it != idx.keys.end() && it->second != self) {
            QStringList vals;
            for (int f : idx.fields)
                vals << shown(row[size_t(f)]);
            throw KeyViolation(msg(QStringLiteral("%1: Key violation in index '%2': %3")
                                       .arg(name_, idx.name, vals.join(QLatin1String(", ")))));
        }
    }
}

void Table::indexAdd(const Stored& row) {
    for (auto& idx : uniqueIndexes_)
        idx.keys[keyOf(&row, idx.fields)] = row.id;
}

// Needs the old values, so it runs before the row is rewritten or released. An entry that belongs
// to another row is left alone.
void Table::indexRemove(const Stored& row) {
    for (auto& idx : uniqueIndexes_) {
        auto it = idx.keys.find(keyOf(&row, idx.fields));
        if (it != idx.keys.end() && it->second == row.id)
            idx.keys.erase(it);
    }
}

void Table::rebuildIndexes() {
    for (auto& idx : uniqueIndexes_) {
        idx.keys.clear();
        for (const Stored* r : rows_)
            idx.keys[keyOf(r, idx.fields)] = r->id;
    }
}

// Called once the row holds its new values; the removal below is called while it still holds the
// old ones.
void Table::aggregatesAdd(const Stored* row) {
    for (auto& a : aggregates_)
        a->noteAdded(cell(row, a->fieldIndex_));
}

void Table::aggregatesRemove(const Stored* row) {
    for (auto& a : aggregates_)
        a->noteRemoved(cell(row, a->fieldIndex_));
}

void Table::aggregatesInvalidate() {
    for (auto& a : aggregates_)
        a->invalidate();
}

void Table::insertIntoView(int pos, Stored* row) {
    // The two signals have to enclose the change of view_, as a Qt item model expects of its own
    // insert notifications.
    if (notifying())
        emit rowsAboutToBeInserted(pos, pos);
    else
        pendingRefresh_ = true;
    view_.insert(view_.begin() + pos, row);
    if (notifying())
        emit rowsInserted(pos, pos);
    // Forced, because the index may equal the old one while the row there is a new one.
    setCursor(pos, true);
}

// Stores the buffer. Hook, required fields and unique keys come first, and a failure in any of
// them leaves the edit pending and the stored rows unchanged. Storage and indexes follow, and the
// view and its signals come last, with the table back in Browse.
void Table::post() {
    checkActive("Post");
    checkWritable("Post");
    if (state_ != TableState::Edit && state_ != TableState::Insert)
        throw TableError(msg(QStringLiteral("%1: Post needs edit or insert state").arg(name_)));
    if (beforePost)
        beforePost(*this); // may throw: nothing has changed yet
    // An AutoInc field may be Null even when it is marked as required.
    for (size_t f = 0; f < fields_.size(); ++f)
        if ((fields_[f]->def().attributes & AttrRequired) && buffer_[f].isNull() &&
            fields_[f]->type() != FieldType::AutoInc)
            throw TableError(msg(
                QStringLiteral("%1: Field '%2' must have a value").arg(name_, fields_[f]->name())));

    if (state_ == TableState::Insert) {
        checkUnique(buffer_, 0);
        // May renumber all rows, so the position of insertBefore_ is looked up again below.
        const qint64 seq = seqFor(insertBefore_);
        Stored* row = store_->allocate();
        try {
            store_->write(row, buffer_, true);
        } catch (...) {
            // A failed write gives the allocated row back before it has reached any list or index.
            store_->release(row);
            throw;
        }
        row->id = nextId_++;
        row->seq = seq;
        // The new seq lies just below that of insertBefore_, so inserting at its position keeps
        // rows_ ascending.
        if (insertBefore_)
            rows_.insert(rows_.begin() + storagePos(insertBefore_), row);
        else
            rows_.push_back(row);
        byId_.emplace(row->id, row);
        indexAdd(*row);
        locateIndexesAdd(row);
        aggregatesAdd(row);
        // The buffer and state are reset before the view changes, so that receivers of the row
        // signals read stored rows.
        buffer_.clear();
        insertBefore_ = nullptr;
        setState(TableState::Browse);
        // A row that fails the filter or link is stored all the same; the view and cursor just do
        // not change.
        if (passes(row)) {
            int pos;
            if (indexFields_.empty() && (view_.empty() || view_.back()->seq < row->seq))
                pos = int(view_.size()); // the common append: no search
            else
                pos = viewPositionFor(row);
            insertIntoView(pos, row);
            bof_ = eof_ = false;
        }
    } else {
        Stored* row = editing_;
        // setMaster() can refresh the view during an edit and put the cursor elsewhere. The edited
        // row is looked up again, with -1 if it is no longer visible.
        if (cursor_ < 0 || cursor_ >= int(view_.size()) || view_[size_t(cursor_)] != row) {
            auto it = std::find(view_.begin(), view_.end(), row);
            cursor_ = it == view_.end() ? -1 : int(it - view_.begin());
        }
        // Done before the old entries are removed, so a violation leaves the indexes intact.
        checkUnique(buffer_, row->id);
        // Indexes and aggregates find their entries by the row's values. The old ones must be
        // taken out before the write and the new ones added after it, or stale keys would remain.
        indexRemove(*row);
        locateIndexesRemove(row);
        aggregatesRemove(row);
        store_->write(row, buffer_);
        buffer_.clear();
        editing_ = nullptr;
        indexAdd(*row);
        locateIndexesAdd(row);
        aggregatesAdd(row);
        store_->maybeCompact(rows_);
        setState(TableState::Browse);
        const int oldPos = cursor_;
        const bool visible = passes(row);
        bool moved = !visible;
        if (oldPos < 0) {
            // The row was out of view while it was edited.
            if (visible) {
                insertIntoView(viewPositionFor(row), row);
            }
            if (afterPost)
                afterPost(*this);
            return;
        }
        if (visible && !indexFields_.empty()) {
            // Comparing with the two neighbours shows whether the row may stay. With 10, 20, 30 in
            // view, changing 20 to 25 keeps its place, while 35 moves it to the end.
            const bool afterPrev = oldPos == 0 || !lessInIndex(row, view_[size_t(oldPos - 1)]);
            const bool beforeNext =
                oldPos + 1 >= int(view_.size()) || !lessInIndex(view_[size_t(oldPos + 1)], row);
            moved = !(afterPrev && beforeNext);
        }
        if (!moved) {
            if (notifying())
                emit rowChanged(oldPos);
            else
                pendingRefresh_ = true;
        } else {
            if (notifying())
                emit rowsAboutToBeRemoved(oldPos, oldPos);
            // The row is taken out before its new place is sought: the binary search needs a
            // sorted view, and the row no longer fits where it stands.
            view_.erase(view_.begin() + oldPos);
            if (notifying())
                emit rowsRemoved(oldPos, oldPos);
            else
                pendingRefresh_ = true;
            if (visible) {
                insertIntoView(viewPositionFor(row), row);
            } else {
                // The row is now hidden, so the cursor goes to the one that took its place, or to
                // the last one if there is none after it.
                setCursor(std::min(oldPos, int(view_.size()) - 1), true);
            }
        }
    }
    if (afterPost)
        afterPost(*this);
}

// Nothing was written to the store, so dropping the buffer undoes the edit. The cursor does not
// move, and outside editing the call does nothing.
void Table::cancel() {
    if (state_ != TableState::Edit && state_ != TableState::Insert)
        return;
    buffer_.clear();
    editing_ = nullptr;
    insertBefore_ = nullptr;
    setState(TableState::Browse);
}

void Table::deleteRecord() {
    checkActive("Delete");
    checkWritable("Delete");
    // A row being inserted is not stored yet, so deleting it means only giving up the insert.
    if (state_ == TableState::Insert) {
        cancel();
        return;
    }
    // The changes are dropped and the stored row is then deleted.
    if (state_ == TableState::Edit)
        cancel();
    if (view_.empty() || cursor_ < 0)
        throw TableError(msg(QStringLiteral("%1: Cannot delete from an empty table").arg(name_)));
    // Runs before any row is touched, so a handler can prevent the deletion by throwing.
    if (beforeDelete)
        beforeDelete(*this);
    const int pos = cursor_;
    Stored* row = view_[size_t(pos)];
    if (notifying())
        emit rowsAboutToBeRemoved(pos, pos);
    else
        pendingRefresh_ = true;
    view_.erase(view_.begin() + pos);
    // The row's cells serve as keys here and its seq finds it in rows_, so all of this comes
    // before the store releases it.
    indexRemove(*row);
    locateIndexesRemove(row);
    aggregatesRemove(row);
    byId_.erase(row->id);
    const int sp = storagePos(row);
    rows_.erase(rows_.begin() + sp);
    store_->release(row);
    store_->maybeCompact(rows_);
    if (notifying())
        emit rowsRemoved(pos, pos);
    // The index often stays the same while the next row moves into it, hence the forced signal.
    // After the last row is deleted the cursor goes to the new last one, or to -1.
    setCursor(std::min(pos, int(view_.size()) - 1), true);
    eof_ = view_.empty();
    bof_ = view_.empty();
    if (afterDelete)
        afterDelete(*this);
}

void Table::copyRowFrom(const Table& source) {
    checkEditing(QStringLiteral("copying a row from '%1'").arg(source.tableName()));
    if (!source.hasCurrentRow())
        return;
    // Fields are paired by name, ignoring case, and converted to this table's types. Those the
    // source lacks keep what the buffer holds. A source that is being edited supplies its unposted
    // values.
    for (size_t i = 0; i < fields_.size(); ++i) {
        const int si = source.fieldIndex(fields_[i]->name());
        if (si >= 0) {
            QVariant v;
            source.currentCell(si, v);
            buffer_[i] = coerce(*fields_[i], v);
        }
    }
}

// Adds one row or none: if a field name, a value or the post is refused, the insert is cancelled
// and the error passed on. append() stands outside the try because it ends its own failed insert.
void Table::appendRecord(const QVariantMap& values) {
    append();
    try {
        for (auto it = values.begin(); it != values.end(); ++it)
            fieldByName(it.key()).setValue(it.value());
        post();
    } catch (...) {
        cancel();
        throw;
    }
}

// ---- filter

void Table::setFilter(const QString& expression) {
    auto tree = parseFilter(*this, expression); // throws before anything changes
    // A pending edit is posted under the old condition, but only if filtering is on; otherwise the
    // view does not change and the edit can go on.
    if (filtered_ && active())
        checkBrowseMode();
    filterText_ = expression;
    // A blank expression means no condition, while the text is still kept as given.
    filterTree_ = expression.trimmed().isEmpty() ? nullptr : tree;
    if (filtered_ && active())
        refreshAll(true);
}

void Table::setFilterPredicate(std::function<bool(const Table&, const Row&)> predicate) {
    if (filtered_ && active())
        checkBrowseMode();
    // The predicate adds to the filter expression and does not replace it; both take effect only
    // while filtering is on.
    filterPredicate_ = std::move(predicate);
    if (filtered_ && active())
        refreshAll(true);
}

void Table::setFiltered(bool on) {
    if (filtered_ == on)
        return;
    if (active() && (state_ == TableState::Edit || state_ == TableState::Insert))
        post();
    filtered_ = on;
    if (active())
        refreshAll(true);
}

// ---- master-detail

void Table::setMaster(Table* master, const QString& masterFields, const QString& detailFields) {
    // The old link is removed before the new fields are resolved, so names that fail to resolve or
    // pair leave the table without a link. A null master just unlinks it.
    for (const auto& c : masterConnections_)
        disconnect(c);
    masterConnections_.clear();
    master_ = nullptr;
    masterFieldIdx_.clear();
    detailFieldIdx_.clear();
    if (master) {
        auto m = master->resolveFields(masterFields);
        auto d = resolveFields(detailFields);
        if (m.size() != d.size())
            throw TableError(
                msg(QStringLiteral("%1: master fields '%2' and detail fields '%3' do not pair")
                        .arg(name_, masterFields, detailFields)));
        master_ = master;
        masterFieldText_ = masterFields;
        detailFieldText_ = detailFields;
        masterFieldIdx_ = std::move(m);
        detailFieldIdx_ = std::move(d);
        // Every reset of the master ends with currentChanged: following that
        // alone refreshes the detail once per change.
        auto follow = [this] { masterChanged(); };
        masterConnections_ << connect(master, &Table::currentChanged, this, follow)
                           << connect(master, &Table::rowChanged, this,
                                      [this](int row) {
                                          // Only the master's current row supplies link values, so
                                          // changes to its other rows do not concern the detail.
                                          if (master_ && row == master_->cursor_)
                                              masterChanged();
                                      })
                           << connect(master, &QObject::destroyed, this,
                                      [this] { masterDestroyed(); });
    }
    if (active())
        refreshAll(false);
}

// The master is half gone: nothing of it may be read. Without it the link
// is gone, as with setMaster(nullptr); dropping a condition keeps every row
// that was in view, a pending edit among them.
void Table::masterDestroyed() {
    master_ = nullptr;
    masterConnections_.clear();
    masterFieldIdx_.clear();
    detailFieldIdx_.clear();
    if (active())
        refreshAll(true);
}

void Table::masterChanged() {
    if (!masterLinkActive_ || !active())
        return;
    // The edit is cancelled, not posted, because its buffer belongs to the master row that was
    // current before.
    if (state_ == TableState::Edit || state_ == TableState::Insert)
        cancel();
    refreshAll(false);
    // Moving the master changes the detail's current row too, so the hook runs here although no
    // cursor move was asked for.
    if (afterScroll)
        afterScroll(*this);
}

void Table::setMasterLinkActive(bool on) {
    if (masterLinkActive_ == on)
        return;
    // A pending edit is posted while the old link setting still decides what is visible.
    if (active())
        checkBrowseMode();
    masterLinkActive_ = on;
    if (active())
        refreshAll(true);
}

// ---- order, indexes, aggregates

void Table::setIndexFieldNames(const QString& fieldNames) {
    // Resolved before the text is stored, so an unknown name leaves the previous order in force. A
    // blank list returns to storage order.
    indexFields_ = fieldNames.trimmed().isEmpty() ? std::vector<int>{} : resolveFields(fieldNames);
    indexFieldText_ = fieldNames;
    // An edit may be pending here and is left open; post() finds its row again in the new order.
    if (active())
        refreshAll(true);
}

void Table::addUniqueIndex(const QString& name, const QString& fieldNames) {
    // Built completely before it is added, so a duplicate among the stored rows, hidden ones
    // included, leaves the table's indexes as they were.
    UniqueIndex idx{name, fieldNames, resolveFields(fieldNames), {}};
    for (const Stored* r : rows_)
        if (!idx.keys.emplace(keyOf(r, idx.fields), r->id).second)
            throw KeyViolation(
                msg(QStringLiteral("%1: Key violation building index '%2'").arg(name_, name)));
    uniqueIndexes_.push_back(std::move(idx));
}

Aggregate& Table::addAggregate(const QString& name, AggregateKind kind, const QString& fieldName) {
    const int fi = fieldByName(fieldName).index();
    aggregates_.push_back(
        std::unique_ptr<Aggregate>(new Aggregate(*this, name, kind, fieldName, fi)));
    return *aggregates_.back();
}

Aggregate& Table::aggregate(const QString& name) const {
    for (const auto& a : aggregates_)
        if (a->name().compare(name, Qt::CaseInsensitive) == 0)
            return *a;
    throw TableError(msg(QStringLiteral("%1: Aggregate '%2' not found").arg(name_, name)));
}

void Table::setAggregatesActive(bool on) {
    // While this is off, all aggregates read as Null. Switching either way makes them recount when
    // next asked.
    aggregatesActive_ = on;
    aggregatesInvalidate();
}

// ---- display suspension

void Table::disableControls() {
    // Calls nest: each needs its own enableControls(), and signals resume only with the last one.
    ++disableCount_;
}

void Table::enableControls() {
    // A surplus call is ignored, so the count cannot fall below zero.
    if (disableCount_ == 0)
        return;
    // The changes made meanwhile are not replayed one by one; a single reset and cursor signal
    // stand for them all. The flag is cleared first, so a change made by a receiver can set it
    // again.
    if (--disableCount_ == 0 && pendingRefresh_) {
        pendingRefresh_ = false;
        emit modelAboutToBeReset();
        emit modelReset();
        emit currentChanged(cursor_);
    }
}

} // namespace arb::table
