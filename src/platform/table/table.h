#pragma once
// In-memory table with one cursor: the client dataset every local table and
// every provider dataset of the client is built on. Fields are typed and
// sized, looked up by name without regard to case; a null QVariant is Null.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace arb::table {

// Any misuse or bad input of a table: the message names the field, value or
// expression at fault.
class TableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class KeyViolation : public TableError {
public:
    using TableError::TableError;
};
class FilterError : public TableError {
public:
    using TableError::TableError;
};

enum class FieldType {
    // Signed integers of 8, 16, 32 and 64 bits; an auto-increment integer.
    ShortInt,
    SmallInt,
    Integer,
    LargeInt,
    AutoInc,
    // Unsigned integers of 8, 16 and 32 bits.
    Byte,
    Word,
    LongWord,
    Boolean,
    Float,    // 64-bit IEEE
    Single,   // 32-bit IEEE
    Currency, // held as a double, like the class library's currency field
    Bcd,      // value: QString decimal text with "." ("-12.34"), exact
    FmtBcd,   // same
    Date,     // QDate
    Time,     // QTime
    DateTime, // QDateTime (UTC spec: no daylight-saving gaps)
    SqlTimeStamp,
    String,    // 8-bit text; size in characters; held decoded as QString
    FixedChar, // 8-bit fixed-width text
    Guid,      // 8-bit text of a GUID
    WideString,
    FixedWideChar,
    Memo,     // 8-bit text blob
    WideMemo, // wide text blob
    Blob,     // QByteArray (subtype tells the kind: Binary, Graphics, ...)
    Bytes,    // fixed-size QByteArray
    VarBytes, // QByteArray up to size
    DataSet,  // nested table: QVariant holding a NestedTable
};

// Attribute bits as the data packets carry them.
enum FieldAttribute : quint16 {
    AttrHidden = 0x0001,
    AttrReadOnly = 0x0002,
    AttrRequired = 0x0004,
    AttrLinkField = 0x0008,
};

struct FieldDef {
    FieldDef() = default;
    FieldDef(QString name_, FieldType type_, int size_ = 0)
        : name(std::move(name_)), type(type_), size(size_) {}

    QString name;
    FieldType type = FieldType::Integer;
    int size = 0;     // characters for texts, bytes for Bytes/VarBytes, precision for BCD
    int decimals = 0; // scale of BCD/FMTBcd
    quint16 attributes = 0;
    QString subtype;                // packet SUBTYPE where the type leaves a choice
    QVariantMap params;             // further field parameters kept for round trips
    std::vector<FieldDef> children; // fields of a nested table
};

QString fieldTypeName(FieldType type);
bool isTextType(FieldType type);
bool isIntegerType(FieldType type);
bool isFloatType(FieldType type); // Float, Single, Currency, Bcd, FmtBcd

class Table;
struct FilterNode;
using Row = std::vector<QVariant>;

// What the nested values of one nested field share: the nested table's
// name, structure and packet parameters.
struct NestedStructure {
    QString name;
    std::vector<FieldDef> defs;
    QVariantMap params;
};

// A nested table value (a DataSet field's QVariant). It points to a table
// like a shared pointer: copies point to the same table. The packet readers
// make it from rows already checked against a structure that all values of
// the field share; the table itself is then built when it is first used.
class NestedTable {
public:
    NestedTable() = default;
    NestedTable(std::nullptr_t) {}
    NestedTable(std::shared_ptr<Table> table); // implicit, like the pointer it stands for
    // Rows checked against the structure (converted to its types).
    static NestedTable deferred(std::shared_ptr<const NestedStructure> structure,
                                std::vector<Row> rows);

    explicit operator bool() const { return bool(state_); }
    Table* get() const; // builds the table when it is not built yet
    Table* operator->() const { return get(); }
    Table& operator*() const { return *get(); }
    bool built() const;
    // The rows, without building the table.
    std::vector<Row> rows() const;

    friend bool operator==(const NestedTable& a, const NestedTable& b) {
        return a.state_ == b.state_;
    }

private:
    struct State;
    std::shared_ptr<State> state_;
};
struct Stored;
class RowStore;
struct TableContent;

class Field {
public:
    const QString& name() const { return def_.name; }
    FieldType type() const { return def_.type; }
    int size() const { return def_.size; }
    int index() const { return index_; }
    const FieldDef& def() const { return def_; }

    // Value of the current row (the edit buffer in edit and insert state).
    QVariant value() const;
    bool isNull() const { return value().isNull(); }
    // Setters need edit or insert state; the value is converted to the
    // field's type (TableError names field and value when it does not fit).
    void setValue(const QVariant& value);
    void clear() { setValue(QVariant()); }

    QString asString() const; // class-library text of the value, Null gives ""
    int asInteger() const;    // Null gives 0
    qint64 asLargeInt() const;
    double asFloat() const; // Null gives 0
    bool asBoolean() const; // Null gives false
    QDate asDate() const;
    void setAsString(const QString& text); // parses the text for the type

    // The text a grid editor writes: runs the set-text handler when one is
    // bound, else setAsString.
    void setText(const QString& text);
    std::function<void(Field&, const QString&)> onSetText;

private:
    friend class Table;
    Field(Table& table, FieldDef def, int index)
        : table_(table), def_(std::move(def)), index_(index) {}
    Table& table_;
    FieldDef def_;
    int index_;
};

using Bookmark = quint64; // 0 is no bookmark

enum class TableState { Inactive, Browse, Edit, Insert };

enum class AggregateKind { Max, Sum };

class Aggregate {
public:
    const QString& name() const { return name_; }
    AggregateKind kind() const { return kind_; }
    const QString& fieldName() const { return field_; }
    bool active() const { return active_; }
    void setActive(bool on);
    // Over every row of the table whatever the filter or detail link; Null
    // when the table is empty, inactive, or the table's aggregates are off.
    QVariant value() const;

private:
    friend class Table;
    Aggregate(Table& t, QString name, AggregateKind kind, QString field, int fieldIndex)
        : table_(t), name_(std::move(name)), kind_(kind), field_(std::move(field)),
          fieldIndex_(fieldIndex) {}
    void invalidate() { dirty_ = true; }
    void noteAdded(const QVariant& v);
    void noteRemoved(const QVariant& v);
    Table& table_;
    QString name_;
    AggregateKind kind_;
    QString field_;
    int fieldIndex_;
    bool active_ = true;
    mutable bool dirty_ = true;
    mutable QVariant cached_;
};

enum LocateOption { LocateCaseInsensitive = 1, LocatePartialKey = 2 };

class Table : public QObject {
    Q_OBJECT
public:
    explicit Table(QString name = QString(), QObject* parent = nullptr);
    ~Table() override;

    const QString& tableName() const { return name_; }

    // ---- structure
    // Replaces the structure; the table is then closed and empty.
    void setFieldDefs(std::vector<FieldDef> defs);
    void addFieldDef(FieldDef def);
    const std::vector<FieldDef>& fieldDefs() const { return defs_; }
    int fieldCount() const { return int(fields_.size()); }
    Field& field(int index) const;
    Field* findField(const QString& name) const;
    Field& fieldByName(const QString& name) const; // TableError "Field 'X' not found"
    int fieldIndex(const QString& name) const;     // -1 when absent
    // Dataset-level packet parameters kept for round trips (LCID, ...).
    QVariantMap& packetParams() { return packetParams_; }
    const QVariantMap& packetParams() const { return packetParams_; }

    // ---- open / close
    void createDataSet(); // opens the structure empty
    void open();          // opens with the rows it holds
    void close();         // drops the rows
    bool active() const { return state_ != TableState::Inactive; }
    TableState state() const { return state_; }
    void emptyDataSet();
    // Replaces every row at once (the data-packet reader and provider calls
    // use it): rows are checked against the structure first, so a bad set
    // leaves the table as it was. Opens the table.
    void loadRows(std::vector<Row> rows);
    // The check loadRows makes, alone: converts the values to the fields'
    // types in place; TableError on a row that does not fit.
    void checkRows(std::vector<Row>& rows) const;
    // Replaces structure, rows and packet parameters at once (loading a
    // saved table): everything is checked against the new structure first,
    // so a refused set leaves the table exactly as it was.
    void replaceContent(std::vector<FieldDef> defs, std::vector<Row> rows, QVariantMap params);
    // Every row of the table in storage order, whatever filter or detail link.
    std::vector<Row> allRows() const;
    int totalRowCount() const { return int(rows_.size()); }

    // ---- cursor over the visible rows (filter, detail link, index order)
    int recordCount() const { return int(view_.size()); }
    bool isEmpty() const { return view_.empty(); }
    int recNo() const; // 1-based, 0 when empty
    void setRecNo(int recNo);
    void first();
    void last();
    void next();
    void prior();
    void moveBy(int distance);
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    bool locate(const QString& fieldNames, const QVariantList& values, int options = 0);
    bool locate(const QString& fieldName, const QVariant& value, int options = 0) {
        return locate(fieldName, QVariantList{value}, options);
    }
    Bookmark bookmark() const;
    bool bookmarkValid(Bookmark b) const;
    void gotoBookmark(Bookmark b); // TableError when the row is gone or hidden
    // Position of a row in the visible rows, -1 when hidden or gone.
    int viewIndexOf(Bookmark b) const;
    Bookmark bookmarkAt(int viewIndex) const;
    QVariant valueAt(int viewIndex, int fieldIndex) const;

    // ---- current row values
    QVariant value(const QString& fieldName) const { return fieldByName(fieldName).value(); }
    void setValue(const QString& fieldName, const QVariant& v) {
        fieldByName(fieldName).setValue(v);
    }

    // ---- editing. A read-only table refuses append, insert, edit, post and
    // delete with a TableError naming it; loading rows is not editing.
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool on) { readOnly_ = on; }
    void append();
    void insert(); // before the current row
    void edit();
    void post(); // a failed post leaves table and edit buffer as they were
    void cancel();
    void deleteRecord();
    // Assigns every field of this table that `source` has by the same name
    // from the source's current row (edit or insert state needed).
    void copyRowFrom(const Table& source);
    // Convenience: append, set the values by field name, post.
    void appendRecord(const QVariantMap& values);

    // ---- events the forms bind
    std::function<void(Table&)> onNewRecord;
    std::function<void(Table&)> beforePost;
    std::function<void(Table&)> afterPost;
    std::function<void(Table&)> beforeDelete;
    std::function<void(Table&)> afterDelete;
    std::function<void(Table&)> beforeScroll;
    std::function<void(Table&)> afterScroll;

    // ---- filter
    // Parses a filter expression: comparisons = <> < > <= >= of a field with
    // a quoted text, a number or another field; "is null", "is not null";
    // and, or, not, parentheses. A comparison with Null is false, except
    // that Null differs (<>) from every value.
    void setFilter(const QString& expression); // FilterError naming the expression
    const QString& filter() const { return filterText_; }
    // An extra row predicate (the class library's filter-record event); the
    // row is given by its values.
    void setFilterPredicate(std::function<bool(const Table&, const Row&)> predicate);
    void setFiltered(bool on);
    bool filtered() const { return filtered_; }

    // ---- master-detail link
    // The detail shows only the rows whose detailFields equal the master's
    // current masterFields ("a;b" lists). A null master removes the link.
    void setMaster(Table* master, const QString& masterFields, const QString& detailFields);
    Table* master() const { return master_; }
    void setMasterLinkActive(bool on);
    bool masterLinkActive() const { return masterLinkActive_; }

    // ---- order of the visible rows ("a;b"), empty = storage order
    void setIndexFieldNames(const QString& fieldNames);
    const QString& indexFieldNames() const { return indexFieldText_; }

    // ---- unique indexes: a post that repeats a key raises KeyViolation
    void addUniqueIndex(const QString& name, const QString& fieldNames);

    // ---- aggregates
    Aggregate& addAggregate(const QString& name, AggregateKind kind, const QString& fieldName);
    Aggregate& aggregate(const QString& name) const;
    bool aggregatesActive() const { return aggregatesActive_; }
    void setAggregatesActive(bool on);

    // ---- display suspension: views and detail tables freeze until the last
    // enableControls, then refresh once.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return disableCount_ > 0; }

signals:
    // Views follow these; none is sent while controls are disabled.
    void modelAboutToBeReset();
    void modelReset();
    void rowsAboutToBeInserted(int first, int last);
    void rowsInserted(int first, int last);
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved(int first, int last);
    void rowChanged(int viewIndex);
    void currentChanged(int viewIndex); // -1 when empty
    void stateChanged(arb::table::TableState state);

private:
    friend class Field;
    friend class Aggregate;
    friend class NestedTable;
    friend void adoptContent(Table& table, TableContent content);
    friend const RowStore& storeOf(const Table& table);
    friend const std::vector<Stored*>& storedRows(const Table& table);
    struct UniqueIndex {
        QString name;
        QString fieldText;
        std::vector<int> fields;
        std::unordered_map<QString, Bookmark> keys;
    };

    // Non-unique lookups of integer fields that a locate asked for, kept
    // current with every change.
    struct LocateIndex {
        int field;
        std::unordered_multimap<qint64, Stored*> rows;
    };

    QVariant coerce(const Field& field, const QVariant& v) const;
    // What replacing the structure by the probe's would break: TableError.
    void checkReplacement(const Table& probe) const;
    QVariant cell(const Stored* row, int fieldIndex) const;
    void checkActive(const char* operation) const;
    void checkWritable(const char* operation) const;
    void checkEditing(const QString& what) const;
    // The current row's value (the edit buffer in edit and insert state);
    // false when there is no current row.
    bool currentCell(int fieldIndex, QVariant& out) const;
    bool hasCurrentRow() const;
    QVariant currentValue(int fieldIndex) const;
    void setBufferValue(int fieldIndex, const QVariant& v);
    // The master's values the detail link asks for; false when nothing passes.
    bool masterValues(std::vector<QVariant>& values) const;
    bool passes(const Stored* row) const;
    bool passes(const Stored* row, const std::vector<QVariant>& master, bool linked) const;
    bool lessInIndex(const Stored* a, const Stored* b) const;
    int viewPositionFor(const Stored* row) const; // where a visible row belongs
    // Puts a row into the view at pos, tells the models and makes it current.
    void insertIntoView(int pos, Stored* row);
    void rebuildView();
    void refreshAll(bool keepCurrent);
    void checkBrowseMode(); // posts a pending edit or insert
    // With the scroll events; the cursor flags are set before afterScroll runs.
    void moveCursor(int viewIndex, bool atBof, bool atEof);
    void masterDestroyed();
    void setCursor(int viewIndex, bool force = false); // without them
    void emitReset();
    void masterChanged();
    void setState(TableState s);
    std::vector<int> resolveFields(const QString& names) const;
    QString keyOf(const Row& row, const std::vector<int>& fields) const;
    QString keyOf(const Stored* row, const std::vector<int>& fields) const;
    void checkUnique(const Row& row, Bookmark self) const;
    void adoptRows(std::vector<Row> rows); // rows already checked
    void indexAdd(const Stored& row);
    void indexRemove(const Stored& row);
    void rebuildIndexes();
    void aggregatesAdd(const Stored* row);
    void aggregatesRemove(const Stored* row);
    void dropRows();
    // The first visible row whose field holds the value, through an index;
    // false when no index serves the question.
    bool locateByIndex(int field, const QVariant& wanted, int& viewIndex);
    LocateIndex& locateIndexFor(int field);
    void locateIndexesAdd(Stored* row);
    void locateIndexesRemove(Stored* row);
    int viewPos(const Stored* row) const; // -1 when not visible
    void aggregatesInvalidate();
    int storagePos(const Stored* row) const;
    bool notifying() const { return disableCount_ == 0; }

    QString name_;
    std::vector<FieldDef> defs_;
    std::vector<std::unique_ptr<Field>> fields_;
    std::unordered_map<QString, int> fieldIndexByName_; // keys upper-cased
    QVariantMap packetParams_;

    std::unique_ptr<RowStore> store_;
    std::vector<Stored*> rows_; // storage order, in store_
    std::unordered_map<Bookmark, Stored*> byId_;
    std::vector<Stored*> view_; // visible rows in view order
    Bookmark nextId_ = 1;

    TableState state_ = TableState::Inactive;
    int cursor_ = -1; // view index of the current row
    bool eof_ = true;
    bool bof_ = true;
    Row buffer_;
    Stored* insertBefore_ = nullptr; // row an inserted record goes before; null = end
    Stored* editing_ = nullptr;      // row being edited
    qint64 seqFor(const Stored* before);

    QString filterText_;
    std::shared_ptr<FilterNode> filterTree_;
    std::function<bool(const Table&, const Row&)> filterPredicate_;
    bool filtered_ = false;

    Table* master_ = nullptr;
    QString masterFieldText_, detailFieldText_;
    std::vector<int> masterFieldIdx_; // resolved again when either table is rebuilt
    std::vector<int> detailFieldIdx_;
    bool masterLinkActive_ = true;
    QList<QMetaObject::Connection> masterConnections_;

    QString indexFieldText_;
    std::vector<int> indexFields_;

    std::vector<UniqueIndex> uniqueIndexes_;
    std::vector<LocateIndex> locateIndexes_;

    std::vector<std::unique_ptr<Aggregate>> aggregates_;
    bool aggregatesActive_ = true;

    int disableCount_ = 0;
    bool pendingRefresh_ = false;
    bool readOnly_ = false;
};

} // namespace arb::table

Q_DECLARE_METATYPE(arb::table::NestedTable)
