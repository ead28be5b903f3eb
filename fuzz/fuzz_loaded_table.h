#pragma once
// What both packet fuzzers check of a packet loaded into a table: loading
// it straight into the table's storage gives the table that loading its
// decoded values gives, and saving the table writes what encoding its values
// writes.

#include "platform/table/datapacket.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace arb::fuzz {

// The table as the packet it writes ("refused" when the packet is refused).
inline std::string loadedTable(const QByteArray& bytes, bool direct,
                               void (*load)(arb::table::Table&, const QByteArray&),
                               arb::table::PacketData (*decode)(const QByteArray&)) {
    arb::table::Table t(QStringLiteral("t"));
    try {
        if (direct)
            load(t, bytes);
        else
            arb::table::applyPacket(t, decode(bytes));
    } catch (const arb::table::TableError&) {
        return "refused";
    }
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

inline void checkLoading(const QByteArray& bytes,
                         void (*load)(arb::table::Table&, const QByteArray&),
                         arb::table::PacketData (*decode)(const QByteArray&)) {
    if (loadedTable(bytes, true, load, decode) != loadedTable(bytes, false, load, decode)) {
        std::fprintf(stderr, "loading into a table differs from loading the decoded values\n");
        std::abort();
    }
}

} // namespace arb::fuzz
