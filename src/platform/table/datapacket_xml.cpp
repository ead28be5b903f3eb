// The XML data packet: DATAPACKET / METADATA (FIELDS, PARAMS) / ROWDATA with
// one ROW element per record and the values as attributes (Null = absent).
#include "platform/table/datapacket.h"
#include "platform/table/datapacket_internal.h"
#include "platform/text/text.h"

#include <QHash>
#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

namespace arb::table {

using namespace packet;

namespace {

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

struct Column {
    Kind kind = Kind::Int;
    QString attrName;
    std::shared_ptr<Level> level;
};

struct Level {
    std::vector<FieldDef> defs;
    std::vector<Column> columns;
    QVariantMap params;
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
// Dataset parameters written as attributes of PARAMS; others are PARAM elements.
bool isParamsAttribute(const QString& name) {
    static const QStringList names{"DEFAULT_ORDER", "PRIMARY_KEY",   "UNIQUE_KEY",    "LCID",
                                   "READONLY",      "DATASET_DELTA", "SUBTYPE",       "DECIMALS",
                                   "WIDTH",         "AUTOINCVALUE",  "TABLENAME",     "TYPENAME",
                                   "UPDATEMODE",    "MD_SEMANTICS",  "MD_FIELDLINKS", "CALCULATED",
                                   "SERVER_COL",    "MINVALUE",      "MAXVALUE",      "DEFVALUE"};
    return names.contains(name);
}

// ------------------------------------------------------------------ reading

// Left by the fast tokenizer for the full parser, which then reads the whole
// packet again: anything it does not take, and every error, so messages and
// positions are the full parser's.
struct FallBack {};

// Without a byte-order mark or an encoding declaration the text is in the
// writer's 8-bit code page.
bool declaresEncoding(const QByteArray& bytes) {
    const QByteArray head = bytes.left(200);
    return head.startsWith("\xEF\xBB\xBF") || head.startsWith("\xFF\xFE") ||
           head.startsWith("\xFE\xFF") ||
           (head.startsWith("<?xml") && head.left(head.indexOf("?>")).contains("encoding"));
}

// Integers as "-?digits" and decimals as "-?digits[.digits][e[+-]digits]" are
// read by std::from_chars, which gives the same values as the Qt
// conversions; any other text (and any range trouble) is left to those.
template <class T> bool plainInteger(QStringView text, T& n) {
    const qsizetype size = text.size();
    if (size > 20)
        return false;
    char b[24];
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (!((c >= u'0' && c <= u'9') || (c == u'-' && i == 0)))
            return false;
        b[i] = char(c);
    }
    const auto r = std::from_chars(b, b + size, n);
    return r.ec == std::errc() && r.ptr == b + size;
}

bool plainDouble(QStringView text, double& d) {
    const qsizetype size = text.size();
    if (size > 32)
        return false;
    char b[40];
    qsizetype i = 0;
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
    return std::isnormal(d);
}

class QtParser {
public:
    static constexpr bool kFast = false;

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
    void finish() {
        while (!x_.atEnd())
            x_.readNext();
    }
    bool hasError() const { return x_.hasError(); }
    QString errorString() const { return x_.errorString(); }
    qint64 lineNumber() const { return x_.lineNumber(); }
    qint64 columnNumber() const { return x_.columnNumber(); }

private:
    QXmlStreamReader x_;
};

class FastAttribute {
public:
    FastAttribute(QStringView name, QStringView value) : name_(name), value_(value) {}
    QStringView name() const { return name_; }
    QStringView value() const { return value_; }

private:
    QStringView name_, value_;
};

class FastAttributes {
public:
    auto begin() const { return list_.begin(); }
    auto end() const { return list_.end(); }
    bool hasAttribute(QLatin1StringView name) const {
        return std::any_of(list_.begin(), list_.end(),
                           [&](const FastAttribute& a) { return a.name() == name; });
    }
    QStringView value(QLatin1StringView name) const {
        for (const FastAttribute& a : list_)
            if (a.name() == name)
                return a.value();
        return QStringView();
    }

private:
    friend class FastParser;
    std::vector<FastAttribute> list_;
};

// A strict pull tokenizer for packets as writers make them: an optional plain
// XML declaration, start, end and empty-element tags with ASCII names,
// attributes with the predefined and numeric references, whitespace between
// elements. Everything else throws FallBack.
class FastParser {
public:
    static constexpr bool kFast = true;

    explicit FastParser(const QByteArray& bytes)
        : p_(bytes.constData()), end_(bytes.constData() + bytes.size()) {
        bool encoding = false;
        if (bytes.startsWith("<?xml"))
            declaration(encoding);
        // A declared encoding must be UTF-8; without one the text is in the
        // 8-bit code page, as the full parser takes it.
        utf8_ = declaresEncoding(bytes);
        if (utf8_ != encoding)
            throw FallBack{};
    }

    bool readNextStartElement() {
        if (pendingEnd_) {
            pendingEnd_ = false;
            open_.pop_back();
            return false;
        }
        if (open_.empty() && rootSeen_)
            throw FallBack{};
        skipSpace();
        if (end_ - p_ < 2 || *p_ != '<')
            throw FallBack{}; // text, or the end of the input
        if (p_[1] == '/') {
            endTag();
            return false;
        }
        startTag();
        return true;
    }
    QStringView name() const { return QStringView(name_); }
    void skipCurrentElement() {
        for (int depth = 1; depth > 0;)
            depth += readNextStartElement() ? 1 : -1;
    }
    // Only an element without any content.
    QString readElementText() {
        if (pendingEnd_) {
            pendingEnd_ = false;
            open_.pop_back();
            return QString();
        }
        if (end_ - p_ < 2 || p_[0] != '<' || p_[1] != '/')
            throw FallBack{};
        endTag();
        return QString();
    }
    const FastAttributes& attributes() const { return attrs_; }
    void finish() {
        if (!open_.empty() || !rootSeen_)
            throw FallBack{};
        skipSpace();
        if (p_ != end_)
            throw FallBack{};
    }
    bool hasError() const { return false; }
    QString errorString() const { return QString(); }
    qint64 lineNumber() const { return 0; }
    qint64 columnNumber() const { return 0; }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    static bool isNameStart(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    }
    static bool isNameChar(char c) {
        return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
    }
    static bool isXmlChar(char32_t c) {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
               (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    }

    bool skipSpace() {
        const char* from = p_;
        while (p_ != end_ && isSpace(*p_))
            ++p_;
        return p_ != from;
    }
    void expect(char c) {
        if (p_ == end_ || *p_ != c)
            throw FallBack{};
        ++p_;
    }
    // A name of ASCII name characters; no prefixes, nothing reserved.
    QByteArrayView readName() {
        const char* from = p_;
        if (p_ == end_ || !isNameStart(*p_))
            throw FallBack{};
        while (p_ != end_ && isNameChar(*p_))
            ++p_;
        const QByteArrayView n(from, p_ - from);
        if (n.size() >= 3 && (n[0] | 0x20) == 'x' && (n[1] | 0x20) == 'm' && (n[2] | 0x20) == 'l')
            throw FallBack{};
        return n;
    }
    QByteArrayView quoted() {
        if (p_ == end_ || (*p_ != '"' && *p_ != '\''))
            throw FallBack{};
        const char q = *p_++;
        const char* from = p_;
        while (p_ != end_ && *p_ != q)
            ++p_;
        if (p_ == end_)
            throw FallBack{};
        return QByteArrayView(from, p_++ - from);
    }
    // <?xml version="1.0" [encoding="UTF-8"] [standalone="yes|no"]?>
    void declaration(bool& encoding) {
        p_ += 5;
        if (!skipSpace())
            throw FallBack{};
        QByteArrayView v;
        auto pseudo = [&](const char* expected) {
            const char* from = p_;
            while (p_ != end_ && isNameChar(*p_))
                ++p_;
            if (QByteArrayView(from, p_ - from) != QByteArrayView(expected))
                throw FallBack{};
            skipSpace();
            expect('=');
            skipSpace();
            v = quoted();
        };
        pseudo("version");
        if (v != QByteArrayView("1.0"))
            throw FallBack{};
        bool standalone = false;
        for (;;) {
            const bool space = skipSpace();
            if (end_ - p_ >= 2 && p_[0] == '?' && p_[1] == '>') {
                p_ += 2;
                return;
            }
            if (!space || p_ == end_ || standalone)
                throw FallBack{};
            if (*p_ == 'e' && !encoding) {
                pseudo("encoding");
                if (v.compare(QByteArrayView("UTF-8"), Qt::CaseInsensitive) != 0)
                    throw FallBack{};
                encoding = true;
            } else {
                pseudo("standalone");
                if (v != QByteArrayView("yes") && v != QByteArrayView("no"))
                    throw FallBack{};
                standalone = true;
            }
        }
    }

    void endTag() {
        p_ += 2;
        const QByteArrayView n = readName();
        if (open_.empty() || open_.back() != n)
            throw FallBack{};
        skipSpace();
        expect('>');
        open_.pop_back();
    }

    void startTag() {
        ++p_;
        const QByteArrayView element = readName();
        spans_.clear();
        text_.clear();
        for (;;) {
            const bool space = skipSpace();
            if (p_ == end_)
                throw FallBack{};
            if (*p_ == '>') {
                ++p_;
                break;
            }
            if (*p_ == '/') {
                ++p_;
                expect('>');
                pendingEnd_ = true;
                break;
            }
            if (!space)
                throw FallBack{};
            const QByteArrayView n = readName();
            skipSpace();
            expect('=');
            skipSpace();
            const size_t from = text_.size();
            value();
            spans_.push_back({n, from, text_.size()});
        }
        rejectDuplicates();
        // Names go after the values in the same buffer, then the views are
        // made once the buffer no longer moves.
        name_.resize(size_t(element.size()));
        std::copy(element.begin(), element.end(), name_.begin());
        std::vector<size_t> nameAt(spans_.size());
        for (size_t i = 0; i < spans_.size(); ++i) {
            nameAt[i] = text_.size();
            text_.append(spans_[i].name.begin(), spans_[i].name.end());
        }
        text_.push_back(u'\0'); // so that an empty value still has a place
        attrs_.list_.clear();
        for (size_t i = 0; i < spans_.size(); ++i)
            attrs_.list_.emplace_back(
                QStringView(text_.data() + nameAt[i], spans_[i].name.size()),
                QStringView(text_.data() + spans_[i].valueFrom,
                            qsizetype(spans_[i].valueTo - spans_[i].valueFrom)));
        open_.push_back(element);
        rootSeen_ = true;
    }

    void rejectDuplicates() {
        const size_t n = spans_.size();
        if (n < 2)
            return;
        if (n <= 8) {
            for (size_t i = 0; i < n; ++i)
                for (size_t j = i + 1; j < n; ++j)
                    if (spans_[i].name == spans_[j].name)
                        throw FallBack{};
            return;
        }
        size_t size = 16;
        while (size < 2 * n)
            size *= 2;
        if (slots_.size() < size)
            slots_.resize(size);
        ++stamp_;
        for (size_t i = 0; i < n; ++i) {
            const QByteArrayView name = spans_[i].name;
            quint32 h = 2166136261u;
            for (char c : name)
                h = (h ^ quint8(c)) * 16777619u;
            for (size_t s = h & (size - 1);; s = (s + 1) & (size - 1)) {
                Slot& slot = slots_[s];
                if (slot.stamp != stamp_) {
                    slot = {stamp_, quint32(i)};
                    break;
                }
                if (spans_[slot.index].name == name)
                    throw FallBack{};
            }
        }
    }

    // One attribute value, decoded onto text_.
    void value() {
        if (p_ == end_ || (*p_ != '"' && *p_ != '\''))
            throw FallBack{};
        const char q = *p_++;
        for (;;) {
            if (p_ == end_)
                throw FallBack{};
            const auto c = static_cast<unsigned char>(*p_);
            if (*p_ == q) {
                ++p_;
                return;
            }
            if (c >= 0x20 && c < 0x80 && c != '&' && c != '<') {
                text_.push_back(char16_t(c));
                ++p_;
            } else if (c == '&') {
                reference();
            } else if (c < 0x80) {
                throw FallBack{}; // '<', or a control character the parser would normalize
            } else if (utf8_) {
                utf8Char();
            } else {
                const char16_t u = cp1251()[c];
                if (u == 0)
                    throw FallBack{};
                text_.push_back(u);
                ++p_;
            }
        }
    }

    void push(char32_t c) {
        if (!isXmlChar(c) || (c >= 0x80 && c < 0xA0))
            throw FallBack{};
        if (c >= 0x10000) {
            text_.push_back(QChar::highSurrogate(c));
            text_.push_back(QChar::lowSurrogate(c));
        } else {
            text_.push_back(char16_t(c));
        }
    }

    void reference() {
        ++p_;
        auto named = [&](const char* text, char16_t c) {
            const qsizetype n = qsizetype(std::strlen(text));
            if (end_ - p_ < n || std::memcmp(p_, text, size_t(n)) != 0)
                return false;
            p_ += n;
            text_.push_back(c);
            return true;
        };
        if (named("lt;", u'<') || named("gt;", u'>') || named("amp;", u'&') ||
            named("quot;", u'"') || named("apos;", u'\''))
            return;
        expect('#');
        char32_t code = 0;
        int count = 0;
        if (p_ != end_ && *p_ == 'x') {
            ++p_;
            for (; p_ != end_; ++p_, ++count) {
                const char c = *p_;
                const int d = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
                if (d < 0)
                    break;
                code = code * 16 + char32_t(d);
                if (code > 0x10FFFF)
                    throw FallBack{};
            }
        } else {
            for (; p_ != end_ && *p_ >= '0' && *p_ <= '9'; ++p_, ++count) {
                code = code * 10 + char32_t(*p_ - '0');
                if (code > 0x10FFFF)
                    throw FallBack{};
            }
        }
        if (count == 0)
            throw FallBack{};
        expect(';');
        push(code);
    }

    // One well-formed UTF-8 sequence.
    void utf8Char() {
        const auto b0 = static_cast<unsigned char>(*p_);
        int more = 0;
        char32_t c = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            more = 1;
            c = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            more = 2;
            c = b0 & 0x0F;
            if (b0 == 0xE0)
                lo = 0xA0;
            else if (b0 == 0xED)
                hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            more = 3;
            c = b0 & 0x07;
            if (b0 == 0xF0)
                lo = 0x90;
            else if (b0 == 0xF4)
                hi = 0x8F;
        } else {
            throw FallBack{};
        }
        if (end_ - p_ <= more)
            throw FallBack{};
        for (int i = 1; i <= more; ++i) {
            const auto b = static_cast<unsigned char>(p_[i]);
            if (b < lo || b > hi)
                throw FallBack{};
            lo = 0x80;
            hi = 0xBF;
            c = (c << 6) | (b & 0x3F);
        }
        p_ += more + 1;
        push(c);
    }

    // The code page's upper half as the full parser sees it after decoding;
    // 0 where the fast path does not go.
    static const std::array<char16_t, 256>& cp1251() {
        static const std::array<char16_t, 256> table = [] {
            std::array<char16_t, 256> t{};
            for (int b = 0x80; b < 0x100; ++b) {
                const char c = char(b);
                const QString u = decodeText8(&c, 1);
                if (u.size() == 1 && isXmlChar(u[0].unicode()) && u[0].unicode() >= 0xA0 &&
                    !QChar::isSurrogate(u[0].unicode()))
                    t[size_t(b)] = u[0].unicode();
            }
            return t;
        }();
        return table;
    }

    struct Slot {
        quint32 stamp = 0, index = 0;
    };
    struct Span {
        QByteArrayView name;
        size_t valueFrom, valueTo;
    };

    const char* p_;
    const char* end_;
    bool utf8_ = false;
    bool pendingEnd_ = false;
    bool rootSeen_ = false;
    std::vector<QByteArrayView> open_;
    std::u16string name_;
    std::u16string text_;
    std::vector<Span> spans_;
    std::vector<Slot> slots_;
    quint32 stamp_ = 0;
    FastAttributes attrs_;
};

template <class Parser> class XmlReader {
public:
    XmlReader(const QByteArray& bytes, bool fastNumbers) : x_(bytes), fastNumbers_(fastNumbers) {}

    PacketData read() {
        if (!x_.readNextStartElement())
            xmlFail(QStringLiteral("no root element"));
        if (x_.name() != u"DATAPACKET")
            xmlFail(QStringLiteral("root element is '%1', not DATAPACKET").arg(x_.name()));
        std::shared_ptr<Level> top;
        PacketData data;
        bool rowData = false;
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
                data.rows = readRows(*top, QStringLiteral("ROW"), 0);
            } else {
                x_.skipCurrentElement();
            }
        }
        x_.finish();
        checkError();
        if (!top)
            xmlFail(QStringLiteral("no METADATA"));
        data.fields = std::move(top->defs);
        data.params = std::move(top->params);
        return data;
    }

private:
    [[noreturn]] void xmlFail(const QString& what) {
        if constexpr (Parser::kFast)
            throw FallBack{}; // the full parser says what and where
        fail(QStringLiteral("%1 at line %2, column %3")
                 .arg(what)
                 .arg(x_.lineNumber())
                 .arg(x_.columnNumber()));
    }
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
        auto flag = [&](QLatin1String name, quint16 bit) {
            if (a.value(name).compare(u"true", Qt::CaseInsensitive) == 0)
                def.attributes |= bit;
        };
        flag(QLatin1String("hidden"), AttrHidden);
        flag(QLatin1String("readonly"), AttrReadOnly);
        flag(QLatin1String("required"), AttrRequired);
        flag(QLatin1String("linkfield"), AttrLinkField);

        col.kind = Kind::Int;
        if (type == u"i1") {
            def.type = FieldType::ShortInt;
        } else if (type == u"i2") {
            def.type = FieldType::SmallInt;
        } else if (type == u"i4" || type == u"i" || type == u"int") {
            def.type = subtype == u"Autoinc" ? FieldType::AutoInc : FieldType::Integer;
        } else if (type == u"i8" || type == u"ui8") {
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
            def.children = col.level->defs;
            if (!col.level->params.isEmpty())
                def.params.insert(QLatin1String(kNestedParamsKey), col.level->params);
        }
        if (level.byAttr.contains(col.attrName))
            xmlFail(QStringLiteral("two fields named '%1'").arg(col.attrName));
        level.byAttr.insert(col.attrName, int(level.defs.size()));
        level.defs.push_back(std::move(def));
        level.columns.push_back(std::move(col));
    }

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
        x_.skipCurrentElement();
        bool ok = true;
        if (type.isEmpty() || type == u"string" || type == u"string.uni") {
            value = text;
        } else if (type.startsWith(u'i') || type.startsWith(u"ui")) {
            if (text.contains(u' ')) {
                value = integerList(text, name);
                return;
            }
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

    std::vector<Row> readRows(const Level& level, const QString& rowName, int depth) {
        std::vector<Row> rows;
        Row previous;
        unsigned previousStatus = 0;
        const size_t count = level.columns.size();
        while (x_.readNextStartElement()) {
            if (x_.name() != rowName) {
                x_.skipCurrentElement();
                continue;
            }
            Row row(count);
            std::vector<bool> present(count, false);
            unsigned status = 0;
            const auto& attrs = x_.attributes();
            size_t guess = 0; // attributes mostly come in field order
            for (const auto& a : attrs) {
                const QStringView name = a.name();
                if (name == u"RowState") {
                    bool ok = false;
                    status = a.value().toUInt(&ok);
                    if (!ok)
                        xmlFail(QStringLiteral("bad RowState '%1'").arg(a.value()));
                    continue;
                }
                while (guess < count && level.columns[guess].attrName != name)
                    ++guess;
                size_t k = guess;
                if (guess == count) {
                    const auto it = level.byAttr.constFind(name.toString());
                    guess = 0;
                    if (it == level.byAttr.cend())
                        continue;
                    k = size_t(*it);
                }
                row[k] = value(level.columns[k], level.defs[k], a.value());
                present[k] = true;
            }
            while (x_.readNextStartElement()) {
                const auto it = level.byAttr.constFind(x_.name().toString());
                if (it == level.byAttr.cend()) {
                    x_.skipCurrentElement();
                    continue;
                }
                const Column& col = level.columns[*it];
                if (col.kind == Kind::Nested) {
                    std::vector<Row> nested =
                        readRows(*col.level, QStringLiteral("ROW") + col.attrName, depth + 1);
                    try {
                        row[*it] = makeNested(level.defs[*it], std::move(nested));
                    } catch (const PacketError&) {
                        throw;
                    } catch (const TableError& e) {
                        xmlFail(QStringLiteral("nested table '%1': %2")
                                    .arg(level.defs[*it].name, QString::fromUtf8(e.what())));
                    }
                } else {
                    const QString text = x_.readElementText();
                    checkError();
                    row[*it] = value(col, level.defs[*it], text);
                }
                present[*it] = true;
            }
            checkError();
            if ((status & StatusModified) && (previousStatus & StatusOriginal) &&
                previous.size() == count)
                for (size_t k = 0; k < count; ++k)
                    if (!present[k])
                        row[k] = previous[k]; // not changed: the original's value
            if (status & StatusOriginal) {
                previous = std::move(row);
            } else {
                if (isCurrentVersion(status))
                    rows.push_back(std::move(row));
                previous.clear();
            }
            previousStatus = status;
        }
        checkError();
        return rows;
    }

    [[noreturn]] void badValue(const FieldDef& def, QStringView text) {
        xmlFail(QStringLiteral("bad value '%1' of field '%2'").arg(text).arg(def.name));
    }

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
        qsizetype pos = 8;
        if (ok && text.size() > 8 && text[8] == u'T') {
            ok = text.size() >= 20 && text[11] == u':' && text[14] == u':';
            if (ok) {
                const int h = digits(text, 9, 2, ok);
                const int m = digits(text, 12, 2, ok);
                const int ms = digits(text, 15, 5, ok);
                time = QTime(h, m, ms / 1000, ms % 1000);
            }
            pos = 20;
        }
        int offsetMinutes = 0;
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
        return offsetMinutes ? value.addSecs(-qint64(offsetMinutes) * 60) : value;
    }

    QVariant value(const Column& col, const FieldDef& def, QStringView text) {
        if (col.kind == Kind::Text)
            return text.toString();
        if (col.kind == Kind::Base64) {
            QByteArray ascii;
            ascii.reserve(text.size());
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
};

// ------------------------------------------------------------------ writing

// The packet text is written straight into one growing buffer: no temporary
// byte arrays per value.
class Sink {
public:
    explicit Sink(qsizetype reserve) {
        buf_.resize(std::max<qsizetype>(reserve, 256));
        p_ = buf_.data();
        end_ = p_ + buf_.size();
    }
    // Room for n more bytes at cursor().
    char* room(qsizetype n) {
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
    Sink& append(const char* s, qsizetype n) {
        room(n);
        std::memcpy(p_, s, size_t(n));
        p_ += n;
        return *this;
    }
    Sink& append(const char* s) { return append(s, qsizetype(std::strlen(s))); }
    Sink& append(const QByteArray& b) { return append(b.constData(), b.size()); }
    QByteArray take() {
        buf_.resize(p_ - buf_.data());
        p_ = end_ = nullptr;
        return std::move(buf_);
    }

private:
    void grow(qsizetype n) {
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
    char b[24];
    const auto r = std::to_chars(b, b + sizeof b, n);
    const qsizetype len = r.ptr - b;
    char* p = out.room(len + std::max<qsizetype>(0, width - len));
    for (qsizetype i = len; i < width; ++i)
        *p++ = '0';
    std::memcpy(p, b, size_t(len));
    out.advance(p + len);
}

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
        while (j < n && s[j] >= 0x20 && s[j] < 0x7F && s[j] != u'<' && s[j] != u'>' &&
               s[j] != u'"' && s[j] != u'&' && s[j] != u'\'' && s[j] != u'\\')
            ++j;
        if (j > i) {
            char* p = out.room(j - i);
            for (qsizetype k = i; k < j; ++k)
                *p++ = char(s[k]);
            out.advance(p);
            i = j;
            if (i == n)
                break;
        }
        const char16_t c = s[i];
        if (c >= 0x80) {
            if (!wide) {
                if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
                    out.append('?'); // no character outside the BMP is in the code page
                    ++i;
                    continue;
                }
                out.append(arb::text::toCp1251Char(c));
                continue;
            }
            char32_t code = c;
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1]))
                code = QChar::surrogateToUcs4(c, s[++i]);
            else if (QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF)
                notInXml(c);
            out.append("&#", 2);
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
    const double a = std::fabs(d);
    if (!(a >= 1e-300 && a <= 1e300))
        return false;
    char probe[64];
    auto r =
        std::to_chars(probe, probe + sizeof probe, d, std::chars_format::scientific, precision);
    if (r.ec != std::errc())
        return false;
    const char* e = std::find(probe, r.ptr, 'e');
    if (e[-1] == '5') {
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

bool sameDouble(const char* text, qsizetype len, double d) {
    double back = 0;
    const auto r = std::from_chars(text, text + len, back);
    return r.ec == std::errc() && r.ptr == text + len && back == d;
}

// 16 significant digits as the class library writes them ("%.16g"), 17
// only when 16 would not give the same double back.
void putFloat(Sink& out, double d) {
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
        if (sameDouble(b, len, d) || fastGeneral(d, 17, b, len)) {
            out.append(b, len);
            return;
        }
        out.append(QByteArray::number(d, 'g', 17));
        return;
    }
    QByteArray text = QByteArray::number(d, 'g', 16);
    if (text.toDouble() != d)
        text = QByteArray::number(d, 'g', 17);
    out.append(text);
}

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
    putDigits(out, t.second() * 1000 + t.msec(), 5);
}

void putDate(Sink& out, const QDate& d) {
    int y = 0, m = 0, day = 0;
    d.getDate(&y, &m, &day);
    putDigits(out, y, 4);
    putDigits(out, m, 2);
    putDigits(out, day, 2);
}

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
    return "string";
}

[[noreturn]] void refuse(const FieldDef& def, const QString& what) {
    throw TableError(QStringLiteral("Field '%1': %2").arg(def.name, what).toStdString());
}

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
    std::vector<QString> names;
    QSet<QString> used;
    for (size_t i = 0; i < defs.size(); ++i) {
        QString n = defs[i].name;
        for (qsizetype k = 0; k < n.size(); ++k)
            if (!isNameChar(n[k].unicode()))
                n[k] = u'_';
        if (n.isEmpty() || !isNameStart(n[0].unicode()) ||
            n.startsWith(u"xml", Qt::CaseInsensitive) || n == u"RowState" || used.contains(n))
            n = QStringLiteral("xF%1").arg(i + 1);
        used.insert(n);
        names.push_back(n);
    }
    return names;
}

class XmlWriter {
public:
    explicit XmlWriter(qsizetype reserve) : out_(reserve) {}

    QByteArray write(const std::vector<FieldDef>& fields, const QVariantMap& params,
                     const std::vector<Row>& rows) {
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
    void attribute(const char* name, const QByteArray& value) {
        out_.append(' ').append(name).append("=\"").append(value).append('"');
    }
    void attribute(const char* name, const QString& value) {
        out_.append(' ').append(name).append("=\"");
        appendEscaped(out_, value, true);
        out_.append('"');
    }

    void writeFields(const std::vector<FieldDef>& defs, const std::vector<QString>& names,
                     int depth) {
        if (depth >= kMaxNesting)
            throw TableError("Nested tables too deep for a data packet");
        out_.append("<FIELDS>");
        for (size_t i = 0; i < defs.size(); ++i) {
            const FieldDef& def = defs[i];
            out_.append("<FIELD");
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
            const QString subtype = def.subtype.isEmpty() ? defaultSubtype(def.type) : def.subtype;
            if (!subtype.isEmpty())
                attribute("SUBTYPE", subtype);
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
            QStringList extra;
            for (auto it = def.params.begin(); it != def.params.end(); ++it)
                if (it.key() != QLatin1String(kNestedParamsKey) && it.key() != u"WIDTH" &&
                    it.key() != u"DECIMALS" && it.key() != u"SUBTYPE")
                    extra << it.key();
            if (extra.isEmpty() && def.type != FieldType::DataSet) {
                out_.append("/>");
                continue;
            }
            out_.append('>');
            if (def.type == FieldType::DataSet) {
                writeFields(def.children, attrNames(def.children), depth + 1);
                writeParams(def.params.value(QLatin1String(kNestedParamsKey)).toMap());
            }
            for (const QString& n : extra)
                writeParamElement(n, def.params.value(n));
            out_.append("</FIELD>");
        }
        out_.append("</FIELDS>");
    }

    static QByteArray paramText(const QVariant& v, const QString& name) {
        switch (v.metaType().id()) {
        case QMetaType::Bool:
            return v.toBool() ? "TRUE" : "FALSE";
        case QMetaType::Double:
        case QMetaType::Float:
            return floatText(v.toDouble());
        case QMetaType::QVariantList: {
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
        QStringList elements;
        for (const QString& n : names) {
            if (!isParamsAttribute(n)) {
                elements << n;
                continue;
            }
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
        std::vector<QByteArray> keys, attrs;
        for (const QString& n : names) {
            keys.push_back(n.toLatin1());
            attrs.push_back(' ' + keys.back() + "=\"");
        }
        for (const Row& row : rows) {
            if (row.size() != defs.size())
                throw TableError(QStringLiteral("A row has %1 values for %2 fields")
                                     .arg(row.size())
                                     .arg(defs.size())
                                     .toStdString());
            out_.append('<').append(rowName);
            bool nested = false;
            for (size_t k = 0; k < defs.size(); ++k) {
                if (defs[k].type == FieldType::DataSet) {
                    nested = nested || !row[k].isNull();
                    continue;
                }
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
                if (defs[k].type != FieldType::DataSet || !nestedRows(row[k], children))
                    continue;
                const QByteArray& tag = keys[k];
                out_.append('<').append(tag).append('>');
                writeRows(defs[k].children, attrNames(defs[k].children), children, "ROW" + tag);
                out_.append("</").append(tag).append('>');
            }
            out_.append("</").append(rowName).append('>');
        }
    }

    // The text of a value; a string value is used as it is held.
    const QString& textOf(const QVariant& v) {
        if (v.metaType().id() == QMetaType::QString)
            return *static_cast<const QString*>(v.constData());
        scratch_ = v.toString();
        return scratch_;
    }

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
            putFloat(out_, def.type == FieldType::Single ? double(float(d)) : d);
            break;
        }
        case FieldType::Bcd:
        case FieldType::FmtBcd: {
            const QString canonical = canonicalDecimal(v.toString());
            if (canonical.isEmpty())
                refuse(def, QStringLiteral("'%1' is not a decimal number").arg(v.toString()));
            out_.append(canonical.toLatin1());
            break;
        }
        case FieldType::Date: {
            const QDate d = v.toDate();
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
            out_.append(v.toByteArray().toBase64());
            break;
        case FieldType::DataSet:
            break;
        }
    }

    Sink out_;
    QString scratch_;
};

} // namespace

PacketData decodeXmlPacket(const QByteArray& bytes) {
    PacketData data;
    if (decodeXmlPacketFast(bytes, data))
        return data;
    return XmlReader<QtParser>(bytes, true).read();
}

namespace packet {

bool decodeXmlPacketFast(const QByteArray& bytes, PacketData& data) {
    try {
        data = XmlReader<FastParser>(bytes, true).read();
        return true;
    } catch (const FallBack&) {
    } catch (const TableError&) {
    }
    return false;
}

PacketData decodeXmlPacketFull(const QByteArray& bytes) {
    return XmlReader<QtParser>(bytes, false).read();
}

} // namespace packet

QByteArray encodeXmlPacket(const std::vector<FieldDef>& fields, const QVariantMap& params,
                           const std::vector<Row>& rows) {
    return XmlWriter(1024 + qsizetype(rows.size()) * 64 * qsizetype(fields.size() + 1))
        .write(fields, params, rows);
}

} // namespace arb::table
