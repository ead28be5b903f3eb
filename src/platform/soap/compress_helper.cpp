/*
 * Turns a service answer into plain SOAP XML in place: an envelope passes unchanged, a zlib stream
 * is inflated, and anything else raises SoapParseError. The text check comes before the header
 * check. Inflated data reaches the caller's buffer only after the stream has ended properly, so an
 * exception leaves that buffer as it was.
 */
#include "platform/soap/compress_helper.h"

#include "platform/soap/soap_error.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace arb::soap {

bool hasZlibHeader(const QByteArray& data) {
    if (data.size() < 2)
        return false;
    const auto b0 = static_cast<unsigned char>(data[0]);
    const auto b1 = static_cast<unsigned char>(data[1]);
    // The low four bits must name deflate (8), and both bytes read as one big-endian number must
    // divide by 31: 78 9C is 30876 = 31 × 996.
    return (b0 & 0x0F) == 8 && ((unsigned(b0) << 8) | b1) % 31 == 0;
}

void DecompressStream(const QByteArray& source, qsizetype position, QByteArray& destination, qsizetype maxSize) {
    // With nothing after `position` the destination is left untouched, not cleared.
    const qsizetype n = source.size() - position;
    if (n <= 0)
        return;
    // Start at four times the input rounded up to 256 bytes (answers inflate
    // about 4-8 times) and double, up to the cap: a fixed growth step would
    // make large answers quadratic.
    const qsizetype rounded = std::max<qsizetype>(256, (n + 255) / 256 * 256);
    // For 1000 input bytes `rounded` is 1024 and the capacity 4096. Comparing with maxSize / 4
    // first avoids an overflow in the multiplication.
    qsizetype capacity = std::min(maxSize, rounded > maxSize / 4 ? maxSize : rounded * 4);
    QByteArray out(capacity, Qt::Uninitialized);

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        throw InflateError(QStringLiteral("Error initializing the inflater"));
    // Releases the inflater on every way out, including the throws below.
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&zs};

    const auto* in = reinterpret_cast<const Bytef*>(source.constData() + position);
    qsizetype inLeft = n;
    qsizetype produced = 0;
    for (;;) {
        // A full buffer is doubled until it reaches the cap; needing another pass at the cap means
        // refusal.
        if (produced == capacity) {
            if (capacity >= maxSize)
                throw InflateError(QStringLiteral("The answer inflates beyond %1 MiB and is refused")
                                       .arg(maxSize / (1024 * 1024)));
            capacity = std::min(maxSize, capacity * 2);
            out.resize(capacity);
        }
        // zlib counts in uInt, which can be narrower than qsizetype, so each pass offers at most
        // that much.
        const uInt inChunk = uInt(std::min<qsizetype>(inLeft, std::numeric_limits<uInt>::max()));
        const uInt outChunk = uInt(std::min<qsizetype>(capacity - produced, std::numeric_limits<uInt>::max()));
        zs.next_in = const_cast<Bytef*>(in);
        zs.avail_in = inChunk;
        // The pointer is set anew on each pass because resize may have moved the buffer.
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        zs.avail_out = outChunk;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        in += inChunk - zs.avail_in;
        inLeft -= inChunk - zs.avail_in;
        produced += outChunk - zs.avail_out;
        // Bytes following the end of the stream are ignored.
        if (rc == Z_STREAM_END)
            break;
        // Z_BUF_ERROR alone is not fatal, as it may only mean that the output is full. With room
        // left and no input remaining, the stream was cut short.
        if (rc == Z_BUF_ERROR && zs.avail_out != 0 && inLeft == 0)
            throw InflateError(QStringLiteral("Error decompressing the answer: unexpected end of the zlib stream"));
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            const char* msg = zs.msg ? zs.msg : zError(rc);
            throw InflateError(QStringLiteral("Error decompressing the answer: %1").arg(QString::fromLatin1(msg)));
        }
        // Guards against looping forever when a pass neither takes input nor gives output.
        if (inChunk == zs.avail_in && outChunk == zs.avail_out && zs.avail_out != 0)
            throw InflateError(QStringLiteral("Error decompressing the answer: the inflater makes no progress"));
        if (rc == Z_OK && inLeft == 0 && zs.avail_out != 0)
            throw InflateError(QStringLiteral("Error decompressing the answer: unexpected end of the zlib stream"));
    }
    out.truncate(produced);
    destination = std::move(out);
}

bool looksLikeSoapXml(const QByteArray& data) {
    // A UTF-8 byte order mark and leading blanks may precede the first tag.
    qsizetype i = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < data.size() &&
           (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
        ++i;
    if (i >= data.size() || data[i] != '<')
        return false;
    if (data.mid(i, 5) == "<?xml")
        return true;
    // "<Envelope" or "<prefix:Envelope"
    qsizetype j = i + 1;
    // The search for a prefix stops within 64 characters. In "<soap:Envelope" the colon is at i +
    // 5, so the name starts at i + 6; without a colon it starts at i + 1.
    while (j < data.size() && j - i < 64 && data[j] != ':' && data[j] != '>' && data[j] != ' ')
        ++j;
    const qsizetype nameStart = j < data.size() && data[j] == ':' ? j + 1 : i + 1;
    return data.mid(nameStart, 8) == "Envelope";
}

void inflateResponse(const QString& /*methodName*/, QByteArray& response) {
    if (response.isEmpty() || looksLikeSoapXml(response))
        return;
    if (!hasZlibHeader(response))
        throw SoapParseError(
            QStringLiteral("The answer is neither a SOAP envelope nor a compressed one "
                           "(%1 bytes, first bytes: %2)")
                .arg(QString::number(response.size()),
                     QString::fromLatin1(response.left(16).toHex(' '))));
    QByteArray plain;
    DecompressStream(response, 0, plain);
    response = std::move(plain);
}

} // namespace arb::soap
