#pragma once
// Row storage of the tables: each row is one record of fixed width holding
// its bookmark, its place in storage order, a bitmap of the cells that have
// a value and the cells themselves. Numbers, dates and times sit in the
// record; texts and byte values sit in the store's text area (8-bit texts
// as their bytes, decoded when read) and the record holds where; nested
// tables sit in a list of the store. Records live in blocks of many, so a
// row costs no allocation of its own and a cell none at all.

#include "platform/table/table.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace arb::table {

// The head of a record; the cells follow it.
struct Stored {
    Bookmark id;
    qint64 seq; // increases in storage order; gaps leave room for inserts
};

enum class CellKind : quint8 {
    Int32,    // the integer types up to 32 bits that hand out an int
    Int64,    // LargeInt and LongWord: a qlonglong
    Bool,     // one byte
    Double,   // Float, Single, Currency
    Date,     // Julian day
    Time,     // milliseconds of the day
    DateTime, // milliseconds since the epoch (UTC)
    Text,     // text area: texts and BCD decimal texts
    Bytes,    // text area: Blob, Bytes, VarBytes
    Nested,   // index into the store's nested values
};

class RowStore {
public:
    RowStore() = default;
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;
    ~RowStore();

    // A new layout for the fields; every record is dropped.
    void setLayout(const std::vector<FieldDef>& defs);
    // Drops every record and value, keeps the layout.
    void clear();
    int fieldCount() const { return int(cells_.size()); }
    CellKind kind(int field) const { return cells_[size_t(field)].kind; }

    // A record with every cell Null; its id and seq are the caller's.
    Stored* allocate();
    void release(Stored* row);
    // Records in use.
    size_t size() const { return live_; }
    // Room for this many more records and text bytes (a reader knows).
    void reserve(size_t records, size_t textBytes);

    bool isNull(const Stored* row, int field) const {
        const int f = field;
        return !(bits(row)[f >> 3] & (1u << (f & 7)));
    }
    // The value as the table hands it out (Null as a null QVariant).
    QVariant value(const Stored* row, int field) const;
    // Every value of the row.
    void read(const Stored* row, Row& out) const;
    Row row(const Stored* row) const {
        Row out;
        read(row, out);
        return out;
    }
    // Sets a value already converted to the field's type (Table::coerce).
    void setValue(Stored* row, int field, const QVariant& v);
    // `fresh`: the row is newly allocated (every cell Null).
    void write(Stored* row, const Row& values, bool fresh = false);
    void setNull(Stored* row, int field);

    // Typed cells. Readers fill records through these; texts longer than a
    // sized text field are cut to its size, as setting the value does.
    qint64 integer(const Stored* row, int field) const; // Int32, Int64, Bool
    double number(const Stored* row, int field) const;  // Double
    void setInteger(Stored* row, int field, qint64 v) { // Int32, Int64, Bool
        switch (cells_[size_t(field)].kind) {
        case CellKind::Int32:
            store<qint32>(row, field, qint32(v));
            break;
        case CellKind::Bool:
            store<quint8>(row, field, v != 0);
            break;
        default:
            store<qint64>(row, field, v);
        }
        markSet(row, field);
    }
    void setNumber(Stored* row, int field, double v) {
        store<double>(row, field, cells_[size_t(field)].single ? double(float(v)) : v);
        markSet(row, field);
    }
    void setDate(Stored* row, int field, qint64 julianDay); // invalid day: Null
    void setTime(Stored* row, int field, int msecs);
    void setDateTime(Stored* row, int field, qint64 msecsSinceEpoch);
    void setLatin1(Stored* row, int field, const char* data, qsizetype size);
    void setText8(Stored* row, int field, const char* data, qsizetype size); // windows-1251
    void setUtf16(Stored* row, int field, const char16_t* data, qsizetype size);
    void setUtf16LE(Stored* row, int field, const uchar* data, qsizetype units);
    void setText(Stored* row, int field, QStringView text);
    void setBytes(Stored* row, int field, const char* data, qsizetype size);
    void setNested(Stored* row, int field, const QVariant& nested);

    // How a Text or Bytes cell that has a value holds it: its encoding, the
    // count of characters (bytes for Latin1, Cp1251 and Raw) and the data.
    enum Encoding : quint32 { Latin1 = 0, Utf16 = 1, Cp1251 = 2, Raw = 3 };
    void entry(const Stored* row, int f, Encoding& enc, qsizetype& units, const char*& data) const;
    // Bytes of a Text or Bytes cell that has a value.
    qsizetype bytesSize(const Stored* row, int field) const;
    // Copies one cell of another record of this store.
    void copyCell(Stored* to, const Stored* from, int field);

    // Ordering of two cells of one field, as compareValues orders their
    // values; no value is built for it.
    int compare(const Stored* a, const Stored* b, int field) const;

    // Drops texts no record uses any more once they take more room than the
    // rest; `live` lists every record in use.
    void maybeCompact(const std::vector<Stored*>& live);

private:
    struct Cell {
        CellKind kind;
        quint32 offset;
        qsizetype maxChars; // texts cut to this many characters; 0 = no cut
        bool single;        // a Single: numbers kept to float precision
    };
    uchar* cell(Stored* row, int field) const {
        return reinterpret_cast<uchar*>(row) + cells_[size_t(field)].offset;
    }
    const uchar* cell(const Stored* row, int field) const {
        return reinterpret_cast<const uchar*>(row) + cells_[size_t(field)].offset;
    }
    const uchar* bits(const Stored* row) const {
        return reinterpret_cast<const uchar*>(row) + sizeof(Stored);
    }
    uchar* bits(Stored* row) const { return reinterpret_cast<uchar*>(row) + sizeof(Stored); }
    void markSet(Stored* row, int f) { bits(row)[f >> 3] |= uchar(1u << (f & 7)); }
    template <class T> T load(const Stored* row, int f) const {
        T v;
        std::memcpy(&v, cell(row, f), sizeof v);
        return v;
    }
    template <class T> void store(Stored* row, int f, T v) {
        std::memcpy(cell(row, f), &v, sizeof v);
    }
    // Releases what a cell holds outside the record; the cell becomes Null.
    void drop(Stored* row, int f) {
        if (!isNull(row, f))
            dropValue(row, f);
    }
    void dropValue(Stored* row, int f);
    // A new text-area entry of `bytes` bytes; returns where its bytes go.
    char* addEntry(Stored* row, int f, Encoding enc, qsizetype units, qsizetype bytes);
    QString text(const Stored* row, int f) const;
    void reserveText(size_t more) {
        if (textSize_ + more > textCapacity_)
            growText(more);
    }
    void growText(size_t more);

    std::vector<Cell> cells_;
    size_t recordBytes_ = sizeof(Stored);
    size_t perBlock_ = 1;
    std::vector<std::unique_ptr<uchar[]>> blocks_;
    size_t usedInLast_ = 0; // records handed out of the last block
    std::vector<Stored*> free_;
    size_t live_ = 0;

    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> text_; // the text area; grows with realloc
    size_t textSize_ = 0;
    size_t textCapacity_ = 0;
    size_t garbage_ = 0; // bytes of entries no cell refers to

    std::vector<QVariant> nested_;
    std::vector<quint32> freeNested_;
};

// Rows read straight into a table's storage, not in a table yet.
struct TableContent {
    std::vector<FieldDef> defs;
    QVariantMap params;
    std::unique_ptr<RowStore> store; // laid out for defs
    std::vector<Stored*> rows;       // storage order; ids and places are given on adoption
};

// Replaces the table's structure, rows and packet parameters with the
// content's, as Table::replaceContent does with rows of values: everything
// is checked first, so a refused content leaves the table as it was.
void adoptContent(Table& table, TableContent content);
// A table's storage and its rows in storage order, for the packet writer.
const RowStore& storeOf(const Table& table);
const std::vector<Stored*>& storedRows(const Table& table);

} // namespace arb::table
