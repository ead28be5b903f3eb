// The fake exchange as a program, for trying the client by hand:
//   exchange_sim_server <port> <fixture folder> [--tls cert.pem key.pem]
// The loader service and the provider datasets (from the *.tsv tables of
// the fixture folder) share one endpoint, as on the real exchange; the
// path-loader service names this server for every service, the update
// service reports the version as current, a password login gives trader 7
// of the broker firm 12 (see connect_script.h), and the notice board is
// empty.
// Prints the
// address it listens on and serves until killed.
#include "peers/access_services.h"
#include "peers/connect_script.h"
#include "peers/exchange_sim.h"
#include "peers/loader_service.h"
#include "peers/provider/provider_service.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: exchange_sim_server <port> <fixture folder> [--tls cert.pem key.pem]\n");
        return 2;
    }
    bool ok = false;
    const int port = args[1].toInt(&ok);
    if (!ok || port < 0 || port > 65535) {
        std::fprintf(stderr, "bad port '%s'\n", qPrintable(args[1]));
        return 2;
    }
    if (!QDir(args[2]).exists()) {
        std::fprintf(stderr, "no fixture folder '%s'\n", qPrintable(args[2]));
        return 2;
    }
    arb::sim::ExchangeSim sim;
    sim.setFixtureDir(QDir(args[2]).absolutePath());
    if (args.size() >= 6 && args[3] == QLatin1String("--tls") && !sim.useTls(args[4], args[5])) {
        std::fprintf(stderr, "cannot load the TLS certificate or key\n");
        return 1;
    }
    arb::sim::LoaderService loader(sim);
    arb::sim::ProviderService providers(sim);
    providers.loadFixtures(QDir(args[2]).absolutePath());
    if (!sim.start(quint16(port))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    arb::sim::AccessServices access(sim);
    const QString base = sim.baseUrl();
    arb::sim::scriptConnect(access, base);
    std::printf("exchange_sim listening on %s\n", qPrintable(sim.baseUrl()));
    std::fflush(stdout);
    return app.exec();
}
