// The fast XML tokenizer's tags, attribute values and references.
#include "platform/table/datapacket_xml_tokenizer.h"

#include "platform/table/datapacket_internal.h"

#include <cstring>

namespace arb::table::packet {

// Turns packet bytes into element names and UTF-16 attribute values in one forward pass, giving up
// with FallBack at the first thing it does not take. The constructor reads the declaration and
// settles utf8_, then each readNextStartElement() moves the shared cursor p_ through a tag.
// startTag() has value() decode each attribute onto text_, by way of reference(), utf8Char() or
// the cp1251() table, and builds the views in attrs_ afterwards. Those views last until the next
// start tag, and open_ points into the input bytes, so the input must outlive the parser.
bool declaresEncoding(const QByteArray& bytes) {
    const QByteArray head = bytes.left(200);
    // A byte-order mark counts as declared here, while declaration() sets its flag only for a
    // written UTF-8 encoding; the constructor compares the two, so marked input without that
    // declaration falls back.
    return head.startsWith("\xEF\xBB\xBF") || head.startsWith("\xFF\xFE") ||
           head.startsWith("\xFE\xFF") ||
           (head.startsWith("<?xml") && head.left(head.indexOf("?>")).contains("encoding"));
}

// The constructor has already matched the five opening characters. The order is fixed: version,
// then an optional encoding, then an optional standalone.
void FastParser::declaration(bool& encoding) {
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
        // Each further item needs whitespace before it, and after standalone only the closing mark
        // is taken.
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

void FastParser::startTag() {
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
            // An empty element is still pushed on open_ below; the next readNextStartElement() or
            // readElementText() pops it and reports its end.
            pendingEnd_ = true;
            break;
        }
        if (!space)
            throw FallBack{};
        const QByteArrayView n = readName();
        skipSpace();
        expect('=');
        skipSpace();
        // Offsets rather than pointers, because text_ may move while later values are appended.
        const size_t from = text_.size();
        value();
        spans_.push_back({n, from, text_.size()});
    }
    rejectDuplicates();
    // Names go after the values in the same buffer, then the views are
    // made once the buffer no longer moves.
    name_.resize(size_t(element.size()));
    std::copy(element.begin(), element.end(), name_.begin());
    // With attributes x="1" and yz="", text_ grows from "1" to "1xyz": the values span 0 to 1 and
    // 1 to 1, the names start at 1 and 2.
    std::vector<size_t> nameAt(spans_.size());
    for (size_t i = 0; i < spans_.size(); ++i) {
        nameAt[i] = text_.size();
        text_.append(spans_[i].name.begin(), spans_[i].name.end());
    }
    text_.push_back(u'\0'); // so that an empty value still has a place
    attrs_.list_.clear();
    for (size_t i = 0; i < spans_.size(); ++i)
        attrs_.list_.emplace_back(QStringView(text_.data() + nameAt[i], spans_[i].name.size()),
                                  QStringView(text_.data() + spans_[i].valueFrom,
                                              qsizetype(spans_[i].valueTo - spans_[i].valueFrom)));
    open_.push_back(element);
    rootSeen_ = true;
}

// Up to eight names are compared pair by pair, at most 28 comparisons; longer lists go through a
// hash table kept between tags.
void FastParser::rejectDuplicates() {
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
    // A power of two lets size - 1 serve as the mask, and at least 2 * n slots leave half of them
    // free, so probing must end. For 20 names the size is 64.
    while (size < 2 * n)
        size *= 2;
    if (slots_.size() < size)
        slots_.resize(size);
    // A new stamp makes the entries of earlier tags count as empty without clearing the table.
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

void FastParser::value() {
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

// U+0080 to U+009F are legal XML characters but are left to the full parser, so reference 150
// falls back while 1046 is taken.
void FastParser::push(char32_t c) {
    if (!isXmlChar(c) || (c >= 0x80 && c < 0xA0))
        throw FallBack{};
    if (c >= 0x10000) {
        text_.push_back(QChar::highSurrogate(c));
        text_.push_back(QChar::lowSurrogate(c));
    } else {
        text_.push_back(char16_t(c));
    }
}

void FastParser::reference() {
    ++p_;
    // Compares the rest of the reference with its semicolon, checking the length first; p_ moves
    // only on a match, so the next name can be tried from the same place.
    auto named = [&](const char* text, char16_t c) {
        const qsizetype n = qsizetype(std::strlen(text));
        if (end_ - p_ < n || std::memcmp(p_, text, size_t(n)) != 0)
            return false;
        p_ += n;
        text_.push_back(c);
        return true;
    };
    if (named("lt;", u'<') || named("gt;", u'>') || named("amp;", u'&') || named("quot;", u'"') ||
        named("apos;", u'\''))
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
            // Checked after every digit, so code cannot overflow 32 bits however many digits
            // follow.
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

void FastParser::utf8Char() {
    const auto b0 = static_cast<unsigned char>(*p_);
    int more = 0;
    char32_t c = 0;
    // Bounds for the second byte. Narrowing them after E0 and F0 refuses overlong forms, after ED
    // surrogates, and after F4 anything above U+10FFFF.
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
        // Only the second byte has special bounds; later ones take the full continuation range.
        lo = 0x80;
        hi = 0xBF;
        // D0 90 starts with c = 0x10 and ends as (0x10 << 6) | 0x10, which is U+0410.
        c = (c << 6) | (b & 0x3F);
    }
    p_ += more + 1;
    push(c);
}

const std::array<char16_t, 256>& FastParser::cp1251() {
    // Built once, on the first call. The lower half stays 0 because value() handles ASCII before
    // it looks here.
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

} // namespace arb::table::packet
