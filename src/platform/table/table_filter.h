#pragma once
// Filter expressions of the tables: the small language the forms build
// ("my_bid_type = 3 and ADD_GOOD is null"). Parsed once into a tree that is
// evaluated per row.

#include "platform/table/table.h"

#include <memory>

namespace arb::table {

// The cells of one row as a filter reads them.
class CellSource {
public:
    virtual ~CellSource() = default;
    virtual bool isNull(int field) const = 0;
    virtual QVariant value(int field) const = 0;
    // The field's value as an integer when it holds an integer or a
    // Boolean; false for every other kind of field.
    virtual bool integer(int field, qint64& out) const {
        Q_UNUSED(field);
        Q_UNUSED(out);
        return false;
    }
};

// A row of values.
class RowCells : public CellSource {
public:
    explicit RowCells(const Row& row) : row_(row) {}
    bool isNull(int field) const override { return row_[size_t(field)].isNull(); }
    QVariant value(int field) const override { return row_[size_t(field)]; }

private:
    const Row& row_;
};

struct FilterNode {
    enum class Kind { And, Or, Not, Compare, IsNull, IsNotNull, Constant };
    enum class Op { Eq, Ne, Lt, Gt, Le, Ge };
    // An operand: a field of the row or a literal.
    struct Operand {
        int field = -1; // -1 = literal
        QVariant literal;
        bool decimalText = false; // a Bcd field: its text is compared as a number
        bool integral = false;    // an integer or Boolean literal, also in `integer`
        qint64 integer = 0;
    };

    Kind kind = Kind::Constant;
    Op op = Op::Eq;
    Operand left, right;
    std::shared_ptr<FilterNode> a, b;
    bool constant = true;

    bool eval(const CellSource& row) const;
    bool eval(const Row& row) const { return eval(RowCells(row)); }
};

// Parses `expression` against the table's fields; FilterError names the
// expression and what is wrong with it.
std::shared_ptr<FilterNode> parseFilter(const Table& table, const QString& expression);

// A number of any width (Booleans are not numbers here).
bool isNumberVariant(const QVariant& v);

// Ordering of two values of one field type for filters, indexes and
// aggregates: numbers by value, texts by code points, dates in time. Null
// sorts first. Returns <0, 0, >0.
int compareValues(const QVariant& a, const QVariant& b);

} // namespace arb::table
