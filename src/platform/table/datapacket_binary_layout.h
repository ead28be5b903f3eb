#pragma once
// The binary data packet: a 24-byte header, field descriptors with their
// parameters, the dataset parameters, then the records (status byte, a
// 2-bit-per-column null/unchanged bitmap, the values of the columns that
// have a value). Little-endian throughout. The constants the reader and the
// writer share.

#include <QtGlobal>

namespace arb::table::packet::binary {

constexpr quint32 kMagic = 0xBDE01996u;
constexpr quint32 kOldMagic = 0x0000ABCDu;
constexpr quint32 kHeaderSize = 24;
constexpr quint32 kFlagMetadata = 0x1;
constexpr quint32 kFlagDataOffset = 0x2;
constexpr quint32 kFlagXmlData = 0x8000;

constexpr quint32 kVarying = 0x00400000u;
constexpr quint32 kArray = 0x00800000u;
constexpr quint32 kPseudo = 0x01000000u;
constexpr quint32 kEmbedded = 0x04000000u;

constexpr quint32 kBlobNotFetched = 0x80000000u;
constexpr qint64 kMsPerDay = 86400000;
constexpr qint64 kLastDay = 3652059; // 9999-12-31

enum Code : int {
    CodeInt = 1,
    CodeUInt = 2,
    CodeBool = 3,
    CodeFloat = 4,
    CodeBcd = 5,
    CodeDate = 6,
    CodeTime = 7,
    CodeTimeStamp = 8,
    CodeZString = 9,
    CodeUnicode = 10,
    CodeBytes = 11,
    CodeAdt = 12,
    CodeArray = 13,
    CodeEmbedded = 14,
    CodeRef = 15,
    CodeBigDecimal = 16,
    CodeSqlTimeStamp = 17,
    CodeFmtBcd = 18,
    CodeSingle = 27,
    CodeTimeStampOffset = 36,
};

} // namespace arb::table::packet::binary
