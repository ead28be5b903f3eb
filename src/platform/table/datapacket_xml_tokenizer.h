#pragma once
// The XML packet reader's fast way: a strict pull tokenizer for packets as
// writers make them. What it does not take it leaves to the full parser.

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace arb::table::packet {

// Left by the fast tokenizer for the full parser, which then reads the whole
// packet again: anything it does not take, and every error, so messages and
// positions are the full parser's.
struct FallBack {};

// Without a byte-order mark or an encoding declaration the text is in the
// writer's 8-bit code page.
bool declaresEncoding(const QByteArray& bytes);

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
    bool endedEarly() const { return false; }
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
    void declaration(bool& encoding);

    void endTag() {
        p_ += 2;
        const QByteArrayView n = readName();
        if (open_.empty() || open_.back() != n)
            throw FallBack{};
        skipSpace();
        expect('>');
        open_.pop_back();
    }

    void startTag();

    void rejectDuplicates();

    // One attribute value, decoded onto text_.
    void value();

    void push(char32_t c);

    void reference();

    // One well-formed UTF-8 sequence.
    void utf8Char();

    // The code page's upper half as the full parser sees it after decoding;
    // 0 where the fast path does not go.
    static const std::array<char16_t, 256>& cp1251();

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

} // namespace arb::table::packet
