/*
 * Turns a filter expression into a tree of FilterNode and evaluates that tree against one row at a
 * time. parseFilter runs a recursive-descent Parser whose methods follow precedence from "or" down
 * to a single comparison, turning field names into indexes and literals into the kind of the field
 * opposite. It then walks the finished tree once to mark integer literals and decimal-text fields,
 * and eval depends on those marks. Comparisons that cannot use the integer shortcut in eval end in
 * compareValues, which orders any two variants.
 */
#include "platform/table/table_filter.h"

#include <QDateTime>

namespace arb::table {

namespace {

// Lets a Boolean compare with a number as 0 or 1, which isNumberVariant alone would not allow.
bool isNumeric(const QVariant& v) {
    return isNumberVariant(v) || v.typeId() == QMetaType::Bool;
}

// Kinds compared exactly as signed 64-bit integers. ULongLong is left out because its upper half
// does not fit in qlonglong; it goes through the double comparison instead, as do the narrow
// integer types.
bool isIntegral(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// Needs only operator<. Two values of which neither is less give 0.
template <typename T> int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

bool isNumberVariant(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// The order of the tests matters: Nulls first, then the narrowest common kind, and text as the
// last resort.
int compareValues(const QVariant& a, const QVariant& b) {
    // A present value counts as true and Null as false, so Null against 5 gives -1 and two Nulls
    // give 0.
    if (a.isNull() || b.isNull())
        return threeWay(!a.isNull(), !b.isNull());
    // Integers go before the double test because a double holds only 53 bits: 9007199254740993 and
    // 9007199254740992 would come out equal there.
    if (isIntegral(a) && isIntegral(b))
        return threeWay(a.toLongLong(), b.toLongLong());
    if (isNumeric(a) && isNumeric(b))
        return threeWay(a.toDouble(), b.toDouble());
    if (a.typeId() == QMetaType::QDate && b.typeId() == QMetaType::QDate)
        return threeWay(a.toDate(), b.toDate());
    if (a.typeId() == QMetaType::QTime && b.typeId() == QMetaType::QTime)
        return threeWay(a.toTime(), b.toTime());
    if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime)
        return threeWay(a.toDateTime(), b.toDateTime());
    if (a.typeId() == QMetaType::QByteArray && b.typeId() == QMetaType::QByteArray)
        return threeWay(a.toByteArray(), b.toByteArray());
    // Mixed kinds also land here and compare as text, so the integer 10 against the text "9" gives
    // -1. This is why literalFor converts literals beforehand.
    return threeWay(a.toString(), b.toString());
}

namespace {

// A literal compared with a field takes the field's kind of value, so that
// "ID_GOOD = '3'" and "DATE_F = '01.02.2024'" compare as numbers and dates.
QVariant literalFor(const Table& table, int field, const QVariant& literal) {
    // A negative field means the opposite operand is a literal too, so there is no field type to
    // follow.
    if (field < 0 || literal.isNull())
        return literal;
    const FieldType type = table.field(field).type();
    const QString text = literal.toString();
    bool ok = false;
    if (isIntegerType(type)) {
        // "3" becomes the integer 3. "3.5" fails here and becomes a double below, so it is not cut
        // to 3 and matches no integer. Text that is no number at all stays text.
        const qlonglong n = text.toLongLong(&ok);
        if (ok)
            return n;
        const double d = text.toDouble(&ok);
        return ok ? QVariant(d) : literal;
    }
    if (isFloatType(type)) {
        QString t = text;
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        const double d = t.toDouble(&ok);
        return ok ? QVariant(d) : literal;
    }
    if (type == FieldType::Boolean) {
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        return literal;
    }
    if (type == FieldType::Date) {
        // Text that is no date in this form stays text, and compareValues then compares texts, not
        // dates.
        const QDate d = QDate::fromString(text, QStringLiteral("d.M.yyyy"));
        return d.isValid() ? QVariant(d) : literal;
    }
    return literal;
}

// The methods share one cursor, pos_, which only moves forward; there is no backtracking. The
// table and the text are held by reference, so both must outlive the parser.
class Parser {
public:
    Parser(const Table& table, const QString& text) : table_(table), text_(text) {}

    std::shared_ptr<FilterNode> parse() {
        skipBlanks();
        // An empty or blank expression gives a tree that accepts every row, so callers get a node
        // to evaluate in this case too.
        if (pos_ >= text_.size()) {
            auto n = std::make_shared<FilterNode>();
            n->kind = FilterNode::Kind::Constant;
            n->constant = true;
            return n;
        }
        auto n = parseOr();
        // parseOr stops at the first thing it cannot join, as at "b" in "a = 1 b = 2". Without
        // this check the rest would be ignored silently.
        skipBlanks();
        if (pos_ < text_.size())
            fail(QStringLiteral("unexpected '%1'").arg(text_.mid(pos_, 10)));
        return n;
    }

private:
    using Node = FilterNode;

    // Reports the cursor as it stands, counted from 1. Being noreturn, it can end a branch or a
    // function that must return a value.
    [[noreturn]] void fail(const QString& what) const {
        throw FilterError(QStringLiteral("Cannot parse filter expression \"%1\": %2 at position %3")
                              .arg(text_, what)
                              .arg(pos_ + 1)
                              .toStdString());
    }

    void skipBlanks() {
        while (pos_ < text_.size() && text_[pos_].isSpace())
            ++pos_;
    }

    // A keyword is matched whole and without regard to case.
    bool keyword(const char* word) {
        skipBlanks();
        const QLatin1String w(word);
        // Near the end of the text mid() returns fewer characters, which then simply do not match.
        // On failure only the blanks have been skipped, so the caller can try something else.
        if (text_.mid(pos_, w.size()).compare(w, Qt::CaseInsensitive) != 0)
            return false;
        const qsizetype end = pos_ + w.size();
        // Keeps "or" from matching the start of a field name such as "order", while "not(" is
        // still accepted.
        if (end < text_.size() && (text_[end].isLetterOrNumber() || text_[end] == u'_'))
            return false;
        pos_ = end;
        return true;
    }

    // Lowest precedence: "x = 1 or y = 2 and z = 3" becomes Or(x, And(y, z)). Repeated operators
    // group to the left, so "p or q or r" is Or(Or(p, q), r).
    std::shared_ptr<Node> parseOr() {
        auto left = parseAnd();
        while (keyword("or")) {
            auto n = std::make_shared<Node>();
            n->kind = Node::Kind::Or;
            n->a = left;
            n->b = parseAnd();
            left = n;
        }
        return left;
    }

    std::shared_ptr<Node> parseAnd() {
        auto left = parseNot();
        while (keyword("and")) {
            auto n = std::make_shared<Node>();
            n->kind = Node::Kind::And;
            n->a = left;
            n->b = parseNot();
            left = n;
        }
        return left;
    }

    std::shared_ptr<Node> parseNot() {
        if (keyword("not")) {
            auto n = std::make_shared<Node>();
            n->kind = Node::Kind::Not;
            // Calling itself allows "not not x = 1". It takes one primary, not a whole chain: "not
            // x = 1 and y = 2" is And(Not(x = 1), y = 2).
            n->a = parseNot();
            return n;
        }
        return parsePrimary();
    }

    std::shared_ptr<Node> parsePrimary() {
        skipBlanks();
        if (pos_ < text_.size() && text_[pos_] == u'(') {
            ++pos_;
            // Parentheses start again at the lowest precedence and leave no node of their own in
            // the tree.
            auto n = parseOr();
            skipBlanks();
            if (pos_ >= text_.size() || text_[pos_] != u')')
                fail(QStringLiteral("missing ')'"));
            ++pos_;
            return n;
        }
        auto n = std::make_shared<Node>();
        n->left = parseOperand();
        if (keyword("is")) {
            const bool negate = keyword("not");
            if (!keyword("null"))
                fail(QStringLiteral("'null' expected after 'is'"));
            // eval hands left.field straight to the row for these kinds, so it must be a real
            // index here. The word null itself is also refused, as it is a literal.
            if (n->left.field < 0)
                fail(QStringLiteral("a field name must stand before 'is'"));
            n->kind = negate ? Node::Kind::IsNotNull : Node::Kind::IsNull;
            return n;
        }
        n->kind = Node::Kind::Compare;
        n->op = parseOperator();
        n->right = parseOperand();
        // At most one of these two calls changes anything: with two fields both literals are Null,
        // and with two literals both field indexes are negative.
        n->left.literal = literalFor(table_, n->right.field, n->left.literal);
        n->right.literal = literalFor(table_, n->left.field, n->right.literal);
        return n;
    }

    Node::Op parseOperator() {
        skipBlanks();
        // The two-character operators are tried first. Otherwise "<=" would be taken as "<" and
        // the "=" left for parseOperand to fail on.
        const QString two = text_.mid(pos_, 2);
        if (two == QLatin1String("<>")) {
            pos_ += 2;
            return Node::Op::Ne;
        }
        if (two == QLatin1String("<=")) {
            pos_ += 2;
            return Node::Op::Le;
        }
        if (two == QLatin1String(">=")) {
            pos_ += 2;
            return Node::Op::Ge;
        }
        if (pos_ < text_.size()) {
            const QChar c = text_[pos_];
            if (c == u'=' || c == u'<' || c == u'>') {
                ++pos_;
                return c == u'=' ? Node::Op::Eq : (c == u'<' ? Node::Op::Lt : Node::Op::Gt);
            }
        }
        fail(QStringLiteral("comparison operator expected"));
    }

    // Returns either a field with an index of 0 or more, or a literal with field left at -1. The
    // rest of the code tells the two apart by that sign alone.
    Node::Operand parseOperand() {
        skipBlanks();
        Node::Operand o;
        if (pos_ >= text_.size())
            fail(QStringLiteral("operand expected"));
        const QChar c = text_[pos_];
        if (c == u'\'' || c == u'"') {
            // Quoted text; the quote doubled stands for itself.
            QString value;
            ++pos_;
            for (;;) {
                if (pos_ >= text_.size())
                    fail(QStringLiteral("unterminated text"));
                if (text_[pos_] == c) {
                    // 'it''s' gives it's. The quote of the other kind needs no doubling, since
                    // only the opening character c is looked for.
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == c) {
                        value += c;
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                value += text_[pos_++];
            }
            o.literal = value;
            return o;
        }
        if (c.isDigit() || ((c == u'-' || c == u'+' || c == u'.') && pos_ + 1 < text_.size() &&
                            (text_[pos_ + 1].isDigit() || text_[pos_ + 1] == u'.'))) {
            // Taking the first character at once makes the text_[pos_ - 1] lookups below valid.
            const qsizetype start = pos_++;
            // A number may come with the class library's "," decimal
            // separator: a comma between digits is one.
            auto decimalComma = [this] {
                return text_[pos_] == u',' && text_[pos_ - 1].isDigit() &&
                       pos_ + 1 < text_.size() && text_[pos_ + 1].isDigit();
            };
            // A sign continues the number only right after an exponent letter: "1e-5" is read
            // whole, while "1-5" stops before the minus.
            while (pos_ < text_.size() &&
                   (text_[pos_].isDigit() || text_[pos_] == u'.' || decimalComma() ||
                    text_[pos_] == u'e' || text_[pos_] == u'E' ||
                    ((text_[pos_] == u'-' || text_[pos_] == u'+') &&
                     (text_[pos_ - 1] == u'e' || text_[pos_ - 1] == u'E'))))
                ++pos_;
            const QString number =
                text_.mid(start, pos_ - start).replace(QLatin1Char(','), QLatin1Char('.'));
            bool ok = false;
            // Integers are tried first so that they stay exact and can use the integer shortcut in
            // eval. "3.0", or a value beyond 64 bits, becomes a double.
            const qlonglong n = number.toLongLong(&ok);
            if (ok) {
                o.literal = n;
                return o;
            }
            const double d = number.toDouble(&ok);
            // The loop above takes points and exponent letters freely, so a text such as "1.2.3"
            // is only turned down here.
            if (!ok)
                fail(QStringLiteral("bad number '%1'").arg(number));
            o.literal = d;
            return o;
        }
        QString name;
        // Brackets allow names with blanks or a leading digit, and a field called null. What
        // stands between them is used as it is, without trimming.
        if (c == u'[') {
            const qsizetype close = text_.indexOf(u']', pos_);
            if (close < 0)
                fail(QStringLiteral("missing ']'"));
            name = text_.mid(pos_ + 1, close - pos_ - 1);
            pos_ = close + 1;
        } else if (c.isLetter() || c == u'_') {
            const qsizetype start = pos_;
            while (pos_ < text_.size() && (text_[pos_].isLetterOrNumber() || text_[pos_] == u'_'))
                ++pos_;
            name = text_.mid(start, pos_ - start);
            if (name.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
                return o; // literal Null: every comparison with it is false
        } else {
            fail(QStringLiteral("unexpected '%1'").arg(c));
        }
        // The tree keeps the field's position, not its name, so it must not be used after the
        // table's field list has changed.
        o.field = table_.fieldIndex(name);
        if (o.field < 0)
            fail(QStringLiteral("unknown field '%1'").arg(name));
        return o;
    }

    const Table& table_;
    const QString& text_;
    qsizetype pos_ = 0;
};

} // namespace

// Logic here has two values, not three. A comparison with a Null field gives plain false, so "not
// base_good = 1" keeps the rows whose base_good is Null.
bool FilterNode::eval(const CellSource& row) const {
    switch (kind) {
    case Kind::Constant:
        return constant;
    case Kind::And:
        return a->eval(row) && b->eval(row);
    case Kind::Or:
        return a->eval(row) || b->eval(row);
    case Kind::Not:
        return !a->eval(row);
    case Kind::IsNull:
        return row.isNull(left.field);
    case Kind::IsNotNull:
        return !row.isNull(left.field);
    case Kind::Compare: {
        int c;
        // A field of integers against an integer literal: no values built.
        const Operand* field = left.field >= 0 && right.field < 0   ? &left
                               : right.field >= 0 && left.field < 0 ? &right
                                                                    : nullptr;
        const Operand* literal = field == &left ? &right : &left;
        qint64 n;
        // Null fields and those whose integer() returns false fall through to the general branch,
        // which holds the Null rule. When field is nullptr the test stops at once and literal is
        // not used.
        if (field && literal->integral && !row.isNull(field->field) &&
            row.integer(field->field, n)) {
            // c must order left against right whichever side holds the field. For "5 < x" with x =
            // 7, the literal is compared with the field and gives -1.
            c = field == &left ? (n < literal->integer ? -1 : (n > literal->integer ? 1 : 0))
                               : (literal->integer < n ? -1 : (literal->integer > n ? 1 : 0));
        } else {
            // A decimal text such as "10.50" becomes 10.5, so it equals the number 10.5, from
            // which it would differ as text.
            auto operand = [&row](const Operand& o) {
                if (o.field < 0)
                    return o.literal;
                const QVariant v = row.value(o.field);
                return o.decimalText && !v.isNull() ? QVariant(v.toString().toDouble()) : v;
            };
            const QVariant l = operand(left);
            const QVariant r = operand(right);
            // Null equals nothing and orders with nothing, but differs from every
            // value: "base_good <> 1" keeps the rows whose base_good is Null.
            if (l.isNull() || r.isNull())
                return op == Op::Ne && l.isNull() != r.isNull();
            c = compareValues(l, r);
        }
        switch (op) {
        case Op::Eq:
            return c == 0;
        case Op::Ne:
            return c != 0;
        case Op::Lt:
            return c < 0;
        case Op::Gt:
            return c > 0;
        case Op::Le:
            return c <= 0;
        case Op::Ge:
            return c >= 0;
        }
    }
    }
    return false;
}

// A FilterError from the parser passes through to the caller. The marks are set once here so that
// eval need not look up field types for every row.
std::shared_ptr<FilterNode> parseFilter(const Table& table, const QString& expression) {
    auto tree = Parser(table, expression).parse();
    // Bcd values are decimal texts: their comparisons use numbers.
    std::function<void(FilterNode&)> mark = [&](FilterNode& n) {
        if (n.a)
            mark(*n.a);
        if (n.b)
            mark(*n.b);
        for (FilterNode::Operand* o : {&n.left, &n.right}) {
            if (o->field < 0) {
                // Must come after parsing: by now '3' against an integer field has become the
                // number 3 and counts as integral. A Null literal does not, so it takes the
                // general branch in eval.
                o->integral = isIntegral(o->literal);
                o->integer = o->integral ? o->literal.toLongLong() : 0;
                continue;
            }
            const FieldType t = table.field(o->field).type();
            o->decimalText = t == FieldType::Bcd || t == FieldType::FmtBcd;
        }
    };
    mark(*tree);
    return tree;
}

} // namespace arb::table
