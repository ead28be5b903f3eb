// The inflate hook and DecompressStream on any bytes: inflated, passed
// unchanged, refused with an InflateError, or (neither a SOAP envelope nor
// zlib) refused with a SoapParseError; never more than the cap.
#include "platform/soap/compress_helper.h"
#include "platform/soap/soap_error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace arb::soap;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray in(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray r = in;
    try {
        inflateResponse(QString(), r);
        if (!hasZlibHeader(in) && r != in)
            std::abort(); // a non-zlib answer must pass unchanged
        if (r.size() > kMaxInflatedSize)
            std::abort();
    } catch (const InflateError&) {
    } catch (const SoapParseError&) {
        if (in.isEmpty() || hasZlibHeader(in) || looksLikeSoapXml(in) || r != in)
            std::abort(); // refused only as neither XML nor zlib, and left as it came
    }
    // A small cap and a start position inside the input.
    QByteArray out;
    try {
        DecompressStream(in, size > 0 ? qsizetype(data[0] % 4) : 0, out, 4096);
        if (out.size() > 4096)
            std::abort();
    } catch (const InflateError&) {
    }
    return 0;
}
