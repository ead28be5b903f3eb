// Binary packet reader on arbitrary bytes: it may refuse, never crash or read
// outside the buffer; a packet it accepts and that writes back must read
// back again; loading it straight into a table gives the table that loading
// its decoded values gives.
#include "fuzz_loaded_table.h"
#include "platform/table/datapacket.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    arb::fuzz::checkLoading(bytes, arb::table::loadBinaryPacket, arb::table::decodeBinaryPacket);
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
