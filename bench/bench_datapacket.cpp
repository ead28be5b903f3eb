// Data packets of the goods structure (106 fields, 10,000 rows): decoding
// and encoding, beside a raw walk that only steps over the same bytes.
#include "goods_structure.h"
#include "platform/table/datapacket.h"

#include <QFile>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>

using namespace arb::table;

namespace {

constexpr int kRows = 10000;

// Holds the same data as rows, as a binary packet and as an XML packet, so the benchmarks of both
// formats and both directions work on equal content.
struct Fixture {
    std::vector<FieldDef> defs = arb::bench::goodsStructure();
    std::vector<Row> rows;
    QByteArray binary;
    QByteArray xml;
    Fixture() {
        rows.reserve(kRows);
        for (int r = 0; r < kRows; ++r) {
            Row row(defs.size());
            for (size_t k = 0; k < defs.size(); ++k) {
                // The Nulls run diagonally and shift by one column from row to row: row 0 has them
                // in columns 0, 7, up to 105, row 1 in 6, 13, up to 104. About a seventh of the
                // values are missing, and no column is wholly empty or wholly filled.
                if ((r + int(k)) % 7 == 0)
                    continue; // some Nulls
                switch (defs[k].type) {
                case FieldType::Integer:
                    // The largest value, 9999 * 31 + 105 = 310,074, fits the four bytes of an
                    // integer column.
                    row[k] = r * 31 + int(k);
                    break;
                case FieldType::Float:
                    row[k] = r * 1.25 + double(k) / 8;
                    break;
                case FieldType::Boolean:
                    row[k] = r % 2 == 0;
                    break;
                case FieldType::WideString:
                    row[k] = QString::fromUtf8("Пиловочник ель, сорт %1").arg(r).left(defs[k].size);
                    break;
                default:
                    // Types not named above get text here and a length prefix in rawWalk, so a
                    // structure with another fixed-width type, such as a date, needs a case of its
                    // own in both switches. The text is cut to the size its field declares.
                    row[k] = QString::fromUtf8("Текст %1").arg(r).left(defs[k].size);
                }
            }
            rows.push_back(std::move(row));
        }
        binary = encodeBinaryPacket(defs, {{"LCID", 1049}}, rows);
        xml = encodeXmlPacket(defs, {{"LCID", 1049}}, rows);
    }
};

// Benchmarks fetch this before their timed loop, so building the rows and both packets is not
// measured.
const Fixture& fixture() {
    static const Fixture f;
    return f;
}

// Steps over every record knowing only each column's width or prefix: the
// least any reader must do.
qint64 rawWalk(const QByteArray& bytes, const std::vector<FieldDef>& defs) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    // Both start as zeros and the switch sets one of the two for each column: a nonzero width
    // means a fixed size, otherwise the prefix tells how many length bytes precede the value.
    std::vector<int> width(defs.size()), prefix(defs.size());
    for (size_t k = 0; k < defs.size(); ++k) {
        switch (defs[k].type) {
        case FieldType::Integer:
            width[k] = 4;
            break;
        case FieldType::Float:
            width[k] = 8;
            break;
        case FieldType::Boolean:
            width[k] = 2;
            break;
        case FieldType::WideString:
            // The length counts bytes and a wide character takes two: 126 characters (252 bytes)
            // still go with a one-byte length, 127 (254 bytes) already with two.
            prefix[k] = defs[k].size >= 127 ? 2 : 1;
            break;
        default:
            prefix[k] = defs[k].size < 255 ? 1 : 2;
        }
    }
    // The header holds the record count at offset 14 and, at offset 22, its own full length with
    // the field descriptions, which is where the first record begins.
    const quint32 records = qFromLittleEndian<quint32>(p + 14);
    qsizetype pos = qFromLittleEndian<quint16>(p + 22);
    // Two bits per column, rounded up to whole bytes: 106 columns take (106 + 3) / 4 = 27.
    const qsizetype bitmapBytes = (qsizetype(defs.size()) + 3) / 4;
    qint64 values = 0;
    for (quint32 r = 0; r < records; ++r) {
        // A record opens with one byte that is stepped over, then the bitmap, then the values
        // without any padding.
        const uchar* bitmap = p + pos + 1;
        pos += 1 + bitmapBytes;
        for (size_t k = 0; k < defs.size(); ++k) {
            // Column 5, for example, has its bits in byte 1, shifted by 2. A nonzero pair means
            // that no bytes are stored for the value.
            if ((bitmap[k / 4] >> ((k % 4) * 2)) & 3)
                continue;
            ++values;
            // A text value advances by its length bytes plus the length they give: a one-byte
            // prefix holding 40 moves on by 41.
            if (width[k])
                pos += width[k];
            else if (prefix[k] == 1)
                pos += 1 + p[pos];
            else
                pos += 2 + qFromLittleEndian<quint16>(p + pos);
        }
    }
    // Ending exactly on the last byte shows that the widths above agree with the encoder;
    // otherwise the result is -1. The definitions passed in must be those the packet was encoded
    // with, since a wrong width shifts everything after it.
    return pos == bytes.size() ? values : -1;
}

void BM_RawWalk(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(rawWalk(f.binary, f.defs));
    // Turns the time into bytes per second, which lets formats of different size be compared.
    state.SetBytesProcessed(state.iterations() * f.binary.size());
}

void BM_DecodeBinary(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeBinaryPacket(f.binary));
    state.SetBytesProcessed(state.iterations() * f.binary.size());
}

// One table serves the whole run, so from the second pass on the load starts from a table that
// already holds the packet.
void BM_LoadBinaryIntoTable(benchmark::State& state) {
    const Fixture& f = fixture();
    Table t;
    for (auto _ : state)
        loadBinaryPacket(t, f.binary);
    state.SetBytesProcessed(state.iterations() * f.binary.size());
}

void BM_LoadXmlIntoTable(benchmark::State& state) {
    const Fixture& f = fixture();
    Table t;
    for (auto _ : state)
        loadXmlPacket(t, f.xml);
    state.SetBytesProcessed(state.iterations() * f.xml.size());
}

// Encoding what a table holds, as saving a bid file does.
void BM_SaveBinaryFromTable(benchmark::State& state) {
    const Fixture& f = fixture();
    Table t;
    // Loaded once outside the loop, so the timing covers the encoding alone.
    loadBinaryPacket(t, f.binary);
    for (auto _ : state)
        benchmark::DoNotOptimize(saveBinaryPacket(t));
    state.SetBytesProcessed(state.iterations() * f.binary.size());
}

void BM_SaveXmlFromTable(benchmark::State& state) {
    const Fixture& f = fixture();
    Table t;
    // The table is filled from the binary packet here too, while the rate below counts the bytes
    // of the XML one.
    loadBinaryPacket(t, f.binary);
    for (auto _ : state)
        benchmark::DoNotOptimize(saveXmlPacket(t));
    state.SetBytesProcessed(state.iterations() * f.xml.size());
}

// Finds the line that starts with the key and returns its first word as a number: "VmRSS:   51200
// kB" gives 51200. The key must include the colon, or the colon would be parsed as part of the
// number. Returns -1 if the file or the line is missing.
qint64 procStatusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Heap a table keeps after loading the packet, and the peak resident size
// while loading it, beside the packet's own size.
void BM_LoadedTableMemory(benchmark::State& state) {
    const Fixture& f = fixture();
    double kept = 0, peak = 0;
    for (auto _ : state) {
        // Hands free heap pages back to the system; otherwise the load could reuse pages that are
        // already resident and its peak would look smaller.
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        // On Linux, writing 5 to clear_refs sets the peak resident size back to the current one.
        // QFile buffers the byte, so the close below is what sends it and has to come before the
        // load.
        const bool peakKnown = reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
        reset.close();
        const qint64 rssBefore = procStatusKb("VmRSS:");
        auto t = std::make_unique<Table>();
        loadBinaryPacket(*t, f.binary);
        kept = double(mallinfo2().uordblks - before);
        // The status file counts in kB, hence the factor 1024. A peak of -1 marks that it could
        // not be reset and is not known.
        peak = peakKnown ? double(procStatusKb("VmHWM:") - rssBefore) * 1024 : -1;
        benchmark::DoNotOptimize(t->recordCount());
    }
    state.counters["packet_MB"] = double(f.binary.size()) / 1e6;
    state.counters["table_MB"] = kept / 1e6;
    state.counters["table_per_packet"] = kept / double(f.binary.size());
    state.counters["peak_load_MB"] = peak / 1e6;
    std::printf("loaded table: packet %.1f MB, table keeps %.1f MB (%.2f x), peak while loading "
                "%.1f MB above the resident size before\n",
                double(f.binary.size()) / 1e6, kept / 1e6, kept / double(f.binary.size()),
                peak / 1e6);
}

void BM_EncodeBinary(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeBinaryPacket(f.defs, {}, f.rows));
    state.SetBytesProcessed(state.iterations() * f.binary.size());
}

void BM_DecodeXml(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeXmlPacket(f.xml));
    state.SetBytesProcessed(state.iterations() * f.xml.size());
}

void BM_EncodeXml(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeXmlPacket(f.defs, {}, f.rows));
    state.SetBytesProcessed(state.iterations() * f.xml.size());
}

} // namespace

BENCHMARK(BM_RawWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBinaryIntoTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBinaryFromTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadXmlIntoTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveXmlFromTable)->Unit(benchmark::kMillisecond);
// Each pass overwrites the two figures and prints a line, so a single pass is enough.
BENCHMARK(BM_LoadedTableMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
// The supplied main creates no Qt application object; the packet code measured here runs without
// one.
BENCHMARK_MAIN();
