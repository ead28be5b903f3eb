#pragma once
// The after-receive hook of both loader transports: an answer
// that starts with a zlib header is inflated in place before the SOAP parser
// sees it; any other answer passes unchanged. Unit `CompressHelper` and
// `Tdata_Mod.inflateResponse`, placed in the SOAP layer so that
// every transport (the loader proxy and the provider connection) runs the
// same code.

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace arb::soap {

// The largest inflated answer accepted (64 MiB).
inline constexpr qsizetype kMaxInflatedSize = qsizetype(64) * 1024 * 1024;

// True when the first two bytes form a zlib header: the low four bits of the
// first byte are 8 (deflate) and the two bytes read big-endian are a
// multiple of 31.
bool hasZlibHeader(const QByteArray& data);

// Inflates the bytes of `source` from `position` on as one zlib stream
// (RFC 1950) into `destination` (replaced). Nothing is read or written when
// no bytes remain. Throws InflateError with the inflater's message for an
// invalid or truncated stream, and when the output would exceed `maxSize`.
void DecompressStream(const QByteArray& source, qsizetype position, QByteArray& destination,
                      qsizetype maxSize = kMaxInflatedSize);

// True when the bytes begin as a SOAP answer does: after an optional UTF-8
// byte-order mark and blanks, "<?xml" or an Envelope element with or
// without a prefix.
bool looksLikeSoapXml(const QByteArray& data);

// The hook: a SOAP envelope passes unchanged (an empty answer too, and fails
// in the parser); an answer with a zlib header is inflated in place; any
// other answer (gzip, raw deflate, an HTML page) raises SoapParseError saying so, with its first
// bytes in hex. The method name is not used.
void inflateResponse(const QString& methodName, QByteArray& response);

} // namespace arb::soap
