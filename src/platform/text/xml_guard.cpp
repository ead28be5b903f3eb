/*
 * Scans XML markup once, front to back, and stops at the first construct to refuse. guardXml picks
 * the character width, and run() then moves one shared cursor, p_, from '<' to '<', handing each
 * construct to a helper that leaves the cursor behind it. The attribute allowance also lives
 * across tags, so the result for a tag depends on the tags before it. The scan does not check
 * well-formedness.
 */
#include "platform/text/xml_guard.h"

#include <QStringConverter>
#include <QStringDecoder>

namespace arb::text {

namespace {

// Char is char for raw bytes and char16_t for decoded text. The buffer and the limits are
// borrowed, so both must outlive run().
template <class Char> class Guard {
public:
    Guard(const Char* begin, const Char* end, const XmlGuardLimits& limits)
        : begin_(begin), p_(begin), end_(end), limits_(limits), allowed_(limits.maxAttributes) {}

    std::optional<XmlGuardRefusal> run() {
        while (p_ != end_) {
            if (*p_ != Char('<')) {
                ++p_;
                continue;
            }
            const Char* at = p_;
            ++p_;
            // The longer prefixes must be tested before the plain '!' branch below: skipTag would
            // end a comment or CDATA section at its first '>', and markup quoted inside would then
            // be read as tags.
            if (startsWith("!--")) {
                skipPast("-->");
            } else if (startsWith("![CDATA[")) {
                skipPast("]]>");
            } else if (startsWith("!DOCTYPE")) {
                return refusal(at, QStringLiteral("a document type declaration (<!DOCTYPE) is not "
                                                  "allowed"));
            } else if (p_ != end_ && *p_ == Char('?')) {
                skipPast("?>");
            } else if (p_ != end_ && (*p_ == Char('/') || *p_ == Char('!'))) {
                skipTag();
            } else if (auto r = startTag(at)) {
                return r;
            }
        }
        return std::nullopt;
    }

private:
    static bool isSpace(Char c) {
        return c == Char(' ') || c == Char('\t') || c == Char('\n') || c == Char('\r');
    }

    bool startsWith(const char* text) const {
        const Char* q = p_;
        for (; *text; ++text, ++q)
            if (q == end_ || *q != Char(*text))
                return false;
        return true;
    }
    void skipPast(const char* text) {
        // Without a terminator the cursor stops at end_, which also ends the loop in run().
        while (p_ != end_ && !startsWith(text))
            ++p_;
        for (; p_ != end_ && *text; ++text)
            ++p_;
    }
    // To the '>' that ends the tag, outside quoted values; the number of
    // '=' outside them is the number of attributes.
    qsizetype skipTag() {
        // For a b="x>y=1" c='2'> the result is 2: the '>' and '=' inside the quotes are passed
        // over.
        qsizetype equals = 0;
        Char quote = 0;
        for (; p_ != end_; ++p_) {
            const Char c = *p_;
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == Char('"') || c == Char('\'')) {
                quote = c;
            } else if (c == Char('=')) {
                ++equals;
            } else if (c == Char('>')) {
                ++p_;
                break;
            }
        }
        return equals;
    }

    std::optional<XmlGuardRefusal> startTag(const Char* at) {
        const Char* name = p_;
        while (p_ != end_ && !isSpace(*p_) && *p_ != Char('/') && *p_ != Char('>'))
            ++p_;
        const qsizetype nameSize = p_ - name;
        const qsizetype attributes = skipTag();
        if (attributes > allowed_) {
            QString n;
            // The name is cut to 64 characters to bound the message.
            for (qsizetype i = 0; i < nameSize && i < 64; ++i)
                n += QChar(char16_t(name[i]));
            return refusal(
                at,
                QStringLiteral("element '%1' has more than %2 attributes").arg(n).arg(allowed_));
        }
        // Growth comes after the check, so a growing tag is itself held to the old allowance. With
        // a maximum of 256, three such tags let later ones carry 259 attributes.
        if (!limits_.growingElement.isEmpty() && nameSize == limits_.growingElement.size()) {
            bool same = true;
            for (qsizetype i = 0; i < nameSize && same; ++i)
                same = name[i] == Char(limits_.growingElement[i].unicode());
            if (same)
                ++allowed_;
        }
        return std::nullopt;
    }

    XmlGuardRefusal refusal(const Char* at, const QString& what) const {
        XmlGuardRefusal r{what, 1, 1};
        // Position is counted from the start here, so accepted documents don't pay for it. Both
        // numbers are 1-based, in units of Char.
        for (const Char* q = begin_; q != at; ++q) {
            if (*q == Char('\n')) {
                ++r.line;
                r.column = 1;
            } else {
                ++r.column;
            }
        }
        return r;
    }

    const Char* begin_;
    const Char* p_;
    const Char* end_;
    const XmlGuardLimits& limits_;
    qsizetype allowed_;
};

} // namespace

std::optional<XmlGuardRefusal> guardXml(const QByteArray& bytes, const XmlGuardLimits& limits) {
    const auto encoding = QStringConverter::encodingForData(bytes, u'<');
    // A UTF-8 mark or no detected encoding takes the byte path below.
    if (encoding && *encoding != QStringConverter::Utf8) {
        QStringDecoder decode(*encoding);
        const QString text = decode(bytes);
        // These pointers reach into text, which stays alive until run() has returned.
        const auto* p = reinterpret_cast<const char16_t*>(text.constData());
        return Guard<char16_t>(p, p + text.size(), limits).run();
    }
    const char* p = bytes.constData();
    return Guard<char>(p, p + bytes.size(), limits).run();
}

} // namespace arb::text
