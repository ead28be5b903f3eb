// Xml packet reader on arbitrary bytes: it may refuse, never crash or read
// outside the buffer; it gives the same table or the same error as the full
// parser alone; a packet it accepts and that writes back must read back again;
// loading it straight into a table gives the table that loading its decoded
// values gives.
#include "fuzz_loaded_table.h"
#include "platform/table/datapacket.h"
#include "platform/table/datapacket_internal.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace arb::table;

namespace {

// Declared ahead of sameValue because the two call each other: a DataSet value holds rows of its
// own.
bool sameRows(const std::vector<FieldDef>& defs, const std::vector<Row>& a,
              const std::vector<Row>& b);

// Compares position by position, so the same fields in another order count as different. Nested
// field lists are compared by recursion, which ends at fields with no children.
bool sameDefs(const std::vector<FieldDef>& a, const std::vector<FieldDef>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].size != b[i].size ||
            a[i].decimals != b[i].decimals || a[i].attributes != b[i].attributes ||
            a[i].subtype != b[i].subtype || a[i].params != b[i].params ||
            !sameDefs(a[i].children, b[i].children))
            return false;
    return true;
}

// Doubles the same bits, texts the same nullness.
bool sameValue(const FieldDef& def, const QVariant& x, const QVariant& y) {
    // The type is compared even when both values are null, so a null integer and a null text
    // differ.
    if (x.isNull() != y.isNull() || x.typeId() != y.typeId())
        return false;
    if (x.isNull())
        return true;
    if (def.type == FieldType::DataSet) {
        const NestedTable nx = x.value<NestedTable>(), ny = y.value<NestedTable>();
        // A DataSet value without a table behind it counts as a difference, even when both sides
        // lack one.
        return nx && ny && nx->packetParams() == ny->packetParams() &&
               sameRows(def.children, nx->allRows(), ny->allRows());
    }
    // Comparing bits lets a NaN equal the same NaN, which == would deny, and tells 0.0 from -0.0,
    // which == would not.
    if (x.typeId() == QMetaType::Double)
        return std::bit_cast<quint64>(x.toDouble()) == std::bit_cast<quint64>(y.toDouble());
    if (x.typeId() == QMetaType::QString && x.toString().isNull() != y.toString().isNull())
        return false;
    return x == y;
}

bool sameRows(const std::vector<FieldDef>& defs, const std::vector<Row>& a,
              const std::vector<Row>& b) {
    // Both sides are read with one field list, so the caller has to compare the definitions first.
    if (a.size() != b.size())
        return false;
    for (size_t r = 0; r < a.size(); ++r)
        for (size_t k = 0; k < defs.size(); ++k)
            if (!sameValue(defs[k], a[r].at(k), b[r].at(k)))
                return false;
    return true;
}

// The abort is what makes the fuzzer record the input as a failure; a plain return would count as
// a pass.
[[noreturn]] void broken(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    PacketData p, full;
    std::string error, fullError;
    try {
        p = decodeXmlPacket(bytes);
    } catch (const TableError& e) {
        error = e.what();
    }
    try {
        full = packet::decodeXmlPacketFull(bytes);
    } catch (const TableError& e) {
        fullError = e.what();
    }
    // Runs before the return for refused packets, so that direct loading and loading through
    // decoding are also compared on input that both should refuse.
    arb::fuzz::checkLoading(bytes, loadXmlPacket, decodeXmlPacket);
    if (error != fullError)
        broken("reader and full parser disagree", "'" + error + "' vs '" + fullError + "'");
    // The two texts are equal by now, so testing one of them covers both parsers.
    if (!error.empty())
        return 0;
    // sameDefs stands first because sameRows reads both row sets by p.fields.
    if (!sameDefs(p.fields, full.fields) || p.params != full.params ||
        !sameRows(p.fields, p.rows, full.rows))
        broken("reader and full parser give different tables", "");
    QByteArray again;
    try {
        again = encodeXmlPacket(p.fields, p.params, p.rows);
    } catch (const TableError&) {
        // The encoder may refuse a table the reader accepted; only a packet that was written has
        // to read back.
        return 0;
    }
    try {
        (void)decodeXmlPacket(again);
    } catch (const TableError& e) {
        broken("written packet does not read back", e.what());
    }
    return 0;
}
