// Binary packet reader on arbitrary bytes: it may refuse, never crash or read
// outside the buffer; a packet it accepts and that writes back must read
// back again; loading it straight into a table gives the table that loading
// its decoded values gives.
#include "platform/table/datapacket.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A table loaded straight from the packet, or from its decoded values, as
// the packet it writes ("refused" when the packet is refused).
std::string loadedTable(const QByteArray& bytes, bool direct) {
    arb::table::Table t(QStringLiteral("t"));
    try {
        if (direct)
            arb::table::loadBinaryPacket(t, bytes);
        else
            arb::table::applyPacket(t, arb::table::decodeBinaryPacket(bytes));
    } catch (const arb::table::TableError&) {
        return "refused";
    }
    // Saving reads the table's storage; it writes what encoding its values writes.
    std::string saved, encoded;
    try {
        saved = arb::table::saveBinaryPacket(t).toStdString();
    } catch (const arb::table::TableError& e) {
        saved = std::string("not writable: ") + e.what();
    }
    try {
        encoded = arb::table::encodeBinaryPacket(t.fieldDefs(), t.packetParams(), t.allRows())
                      .toStdString();
    } catch (const arb::table::TableError& e) {
        encoded = std::string("not writable: ") + e.what();
    }
    if (saved != encoded) {
        std::fprintf(stderr, "saving a table differs from encoding its values\n");
        std::abort();
    }
    return saved;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (loadedTable(bytes, true) != loadedTable(bytes, false)) {
        std::fprintf(stderr, "loading into a table differs from loading the decoded values\n");
        std::abort();
    }
    QByteArray again;
    try {
        const arb::table::PacketData p = arb::table::decodeBinaryPacket(bytes);
        again = arb::table::encodeBinaryPacket(p.fields, p.params, p.rows);
    } catch (const arb::table::TableError&) {
        return 0;
    }
    try {
        (void)arb::table::decodeBinaryPacket(again);
    } catch (const arb::table::TableError& e) {
        std::fprintf(stderr, "written packet does not read back: %s\n", e.what());
        std::abort();
    }
    return 0;
}
