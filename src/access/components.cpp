/*
 * Supplies the built-in path-loader addresses and chooses the list to try; the lists are
 * function-local statics, built on first call, so static initialisers elsewhere can already use
 * them.
 */
#include "access/components.h"

namespace arb::access {

const QStringList& DefaultPathLoaderURLs() {
    static const QStringList list = {
        QStringLiteral("https://pathloader.quorb.example/scripts/PathLoaderSrv.dll"),
        QStringLiteral("https://192.0.2.10/scripts/PathLoaderSrv.dll"),
        QStringLiteral("https://192.0.2.11/scripts/PathLoaderSrv.dll")};
    return list;
}

const QString& LocalPathLoaderURL() {
    static const QString url = QStringLiteral("https://10.10.0.10/scripts/PathLoaderSrv.dll");
    return url;
}

QStringList TPathLoader::AddressList() const {
    switch (PathLoaderURLType) {
    case TPathLoaderURLType::plDefault:
        return DefaultPathLoaderURLs();
    case TPathLoaderURLType::plLocal:
        return {LocalPathLoaderURL()};
    case TPathLoaderURLType::plCustom:
        break;
    }
    // A value outside the three enumerators also ends up here and is treated as plCustom.
    return PathLoaderURL.isEmpty() ? DefaultPathLoaderURLs() : PathLoaderURL;
}

} // namespace arb::access
