#pragma once
// Helpers of the data packet tests: byte builders for hand-made packets and
// comparison of decoded tables.

#include "platform/table/datapacket.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace packettest {

using namespace arb::table;

// Little-endian byte builder.
struct Bytes {
    QByteArray b;
    Bytes& u8(unsigned v) {
        b.append(char(v));
        return *this;
    }
    Bytes& u16(unsigned v) {
        char c[2];
        qToLittleEndian(quint16(v), c);
        b.append(c, 2);
        return *this;
    }
    Bytes& u32(quint32 v) {
        char c[4];
        qToLittleEndian(v, c);
        b.append(c, 4);
        return *this;
    }
    Bytes& u64(quint64 v) {
        char c[8];
        qToLittleEndian(v, c);
        b.append(c, 8);
        return *this;
    }
    Bytes& f64(double d) {
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        return u64(bits);
    }
    Bytes& f32(float f) {
        quint32 bits;
        std::memcpy(&bits, &f, 4);
        return u32(bits);
    }
    Bytes& raw(const QByteArray& bytes) {
        b.append(bytes);
        return *this;
    }
    // u8 length + bytes (names)
    Bytes& name(const QByteArray& n) { return u8(unsigned(n.size())).raw(n); }
    // A UINT/2 parameter such as WIDTH.
    Bytes& uint16Param(const QByteArray& n, unsigned v) { return name(n).u32(0x00020002).u16(v); }
    // A string parameter such as SUBTYPE: 2-byte length counting a NUL.
    Bytes& stringParam(const QByteArray& n, const QByteArray& v) {
        return name(n).u32(0x00490002).u16(unsigned(v.size() + 1)).raw(v).u8(0);
    }
    // A field descriptor; the caller appends paramCount parameters.
    Bytes& field(const QByteArray& n, quint32 typeWord, unsigned paramCount,
                 unsigned attributes = 0) {
        return name(n).u32(typeWord).u16(attributes).u16(paramCount);
    }
};

// Header + metadata + records, with the data offset word set.
inline QByteArray packet(unsigned descriptors, quint32 records, const QByteArray& metadata,
                         const QByteArray& data) {
    Bytes h;
    h.u32(0xBDE01996u)
        .u16(1)
        .u16(0)
        .u32(24)
        .u16(descriptors)
        .u32(records)
        .u32(3)
        .u16(unsigned(24 + metadata.size()));
    return h.b + metadata + data;
}

inline QString fixturePath(const QString& name) {
    return QStringLiteral(ARB_FIXTURES_DIR "/cds/") + name;
}

inline bool fixturesPresent() {
    return QFile::exists(fixturePath(QStringLiteral("SOURCES.md")));
}

inline QByteArray readFixture(const QString& name) {
    QFile f(fixturePath(name));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

#define SKIP_WITHOUT_FIXTURES()                                                                    \
    do {                                                                                           \
        if (!packettest::fixturesPresent())                                                        \
            GTEST_SKIP() << "data packet fixtures not found under " ARB_FIXTURES_DIR "/cds";       \
    } while (0)

inline void expectSameDefs(const std::vector<FieldDef>& a, const std::vector<FieldDef>& b,
                           const QString& where) {
    ASSERT_EQ(a.size(), b.size()) << where.toStdString();
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string at = (where + u'.' + a[i].name).toStdString();
        EXPECT_EQ(a[i].name, b[i].name) << at;
        EXPECT_EQ(a[i].type, b[i].type) << at;
        EXPECT_EQ(a[i].size, b[i].size) << at;
        EXPECT_EQ(a[i].decimals, b[i].decimals) << at;
        EXPECT_EQ(a[i].attributes, b[i].attributes) << at;
        EXPECT_EQ(a[i].subtype, b[i].subtype) << at;
        expectSameDefs(a[i].children, b[i].children, where + u'.' + a[i].name);
    }
}

// Values equal; floats within relTol (the class library writes 16 digits in
// XML, so an XML twin may differ from its binary file in the last bit).
inline void expectSameRows(const std::vector<FieldDef>& defs, const std::vector<Row>& a,
                           const std::vector<Row>& b, double relTol = 0) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t r = 0; r < a.size(); ++r) {
        ASSERT_EQ(a[r].size(), defs.size());
        ASSERT_EQ(b[r].size(), defs.size());
        for (size_t k = 0; k < defs.size(); ++k) {
            const QVariant& x = a[r][k];
            const QVariant& y = b[r][k];
            const std::string at =
                "row " + std::to_string(r + 1) + " field " + defs[k].name.toStdString();
            ASSERT_EQ(x.isNull(), y.isNull()) << at;
            if (x.isNull())
                continue;
            if (defs[k].type == FieldType::DataSet) {
                const NestedTable nx = x.value<NestedTable>(), ny = y.value<NestedTable>();
                ASSERT_TRUE(nx && ny) << at;
                expectSameRows(defs[k].children, nx->allRows(), ny->allRows(), relTol);
            } else if (x.typeId() == QMetaType::Double && relTol > 0) {
                EXPECT_NEAR(x.toDouble(), y.toDouble(), std::fabs(x.toDouble()) * relTol) << at;
            } else {
                EXPECT_EQ(x.typeId(), y.typeId()) << at;
                EXPECT_EQ(x, y) << at << ": " << x.toString().toStdString() << " vs "
                                << y.toString().toStdString();
            }
        }
    }
}

} // namespace packettest
