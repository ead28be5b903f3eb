#pragma once
// Filter expressions of the tables: the small language the forms build
// ("my_bid_type = 3 and ADD_GOOD is null"). Parsed once into a tree that is
// evaluated per row.

#include "platform/table/table.h"

#include <memory>

namespace arb::table {

struct FilterNode {
    enum class Kind { And, Or, Not, Compare, IsNull, IsNotNull, Constant };
    enum class Op { Eq, Ne, Lt, Gt, Le, Ge };
    // An operand: a field of the row or a literal.
    struct Operand {
        int field = -1; // -1 = literal
        QVariant literal;
        bool decimalText = false; // a Bcd field: its text is compared as a number
    };

    Kind kind = Kind::Constant;
    Op op = Op::Eq;
    Operand left, right;
    std::shared_ptr<FilterNode> a, b;
    bool constant = true;

    bool eval(const Row& row) const;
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
