// The lot browser against the fake exchange on loopback: one page of 60
// rows (lots and the positions of composite lots) counted, loaded, expanded
// and collapsed, and painted; a scroll to the next page; and, as the floor,
// the same two provider calls made by the data module alone.
#include "core/data/data_mod.h"
#include "core/main/frame_main.h"
#include "peers/provider/provider_service.h"
#include "platform/ui/table_tree_model.h"

#include <QApplication>
#include <QPixmap>
#include <QScrollBar>
#include <QStringList>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using arb::core::Tdata_Mod;
using arb::core::TframeMain;

// 600 rows of session 120: every fifth lot is composite with three
// positions in two units; the rest are single lots.
QString lotFixture() {
    QStringList lines;
    // The first entry names the columns as name, type and, for text, size, split by tabs; the
    // values in the rows below must keep this order.
    lines << QStringLiteral(
        "@ses\tid_good:Integer\tADD_GOOD:Integer\tBASE_GOOD:Integer\tGOODS_REG:String:20\t"
        "name_good:WideString:400\tNAME_ENG:String:3\tstart_price:Float\tname_sh:WideString:20\t"
        "lot_value:Float\tact:String:10\tsum_nds:Float\tprice_with_nds:Float\tmin_price:Float\t"
        "USL_OPL:WideString:300\tDELIVERY_PERIOD:WideString:100\tdelivery_condition:WideString:"
        "100\t"
        "LOCATION:WideString:200\tmulti_base:Integer\tinternal_to_export:String:2\t"
        "DELIVERY_METHOD:Integer\tprecision:Integer\tcheck_lot_value:Float\tstat_good:Integer\t"
        "id_zajav:Integer");
    int id = 1;
    // The header counts as one of the lines, so the loop stops once 600 rows stand below it. Four
    // single lots and a composite one with its three positions make 8 rows per five lots, so 75
    // such groups, or 375 lots, give exactly 600 and the last lot is not cut short.
    for (int lot = 1; lines.size() <= 600; ++lot) {
        const bool composite = lot % 5 == 0;
        // Kept before the id advances, because the positions need the head's id as their parent.
        // Lot 5 gets id 5, its positions 6, 7 and 8, and lot 6 then starts at 9.
        const int head = id;
        const auto row = [&](int good, const QString& parent, int base, const QString& unit,
                             double value) {
            // Each arg() fills the lowest marker still left, so the calls must stay in marker
            // order; %4 stands twice and both places take the lot number.
            lines << QStringLiteral("120\t%1\t%2\t%3\t120-%4\tПиловочник сосновый, лот %4\tBYN\t"
                                    "%5\t%6\t%7\t20\t%8\t%9\t%10\tПредоплата 100% всего объема в "
                                    "течение 5 банковских дней\tII квартал 2024\tFCA\tМинская "
                                    "обл., Борисовский лесхоз\t%11\t0\t%12\t2\t%13\t101\t1")
                         .arg(good)
                         .arg(parent)
                         .arg(base)
                         .arg(lot)
                         .arg(45.5 + lot % 17)
                         .arg(unit)
                         .arg(value)
                         .arg(value * 9.1)
                         .arg(value * 54.6)
                         .arg(40.0 + lot % 7)
                         .arg(lot % 7 == 0 ? QStringLiteral("2") : QString())
                         .arg(lot % 11 == 0 ? 2 : 1)
                         .arg(lot % 13 == 0 ? -1 : 0);
        };
        // A composite head carries its own id in ADD_GOOD as well as 1 in BASE_GOOD, while a
        // single lot leaves the parent empty.
        row(id++, composite ? QString::number(head) : QString(), composite ? 1 : 0,
            QStringLiteral("м3"), 120.0 + lot);
        if (composite)
            for (int p = 0; p < 3; ++p)
                row(id++, QString::number(head), 0,
                    p == 2 ? QStringLiteral("т") : QStringLiteral("м3"), 40.0 + p);
    }
    return lines.join(u'\n');
}

// The order of the members matters: the service refers to the simulator and the frame to the data
// module, and destruction runs backwards, so the frame goes first and the simulator last.
struct Setup {
    arb::sim::ExchangeSim sim;
    arb::sim::ProviderService service{sim};
    Tdata_Mod dm;
    std::unique_ptr<TframeMain> frame;

    Setup() {
        if (!sim.start())
            throw std::runtime_error("fake exchange did not start");
        service.loadFixtures(QStringLiteral(ARB_PROVIDER_FIXTURES));
        // The generated rows are parsed from text just like a fixture and put in under the table
        // name after the fixtures are loaded.
        service.setTable(QStringLiteral("frm_goods_OP"),
                         arb::sim::ProviderService::parseFixture(lotFixture(), "bench"));
        arb::soap::TransportSettings s;
        s.url = QUrl(sim.baseUrl() + QStringLiteral("/soap/Iarbolant_Gate"));
        s.timeoutMs = 10000;
        dm.setServiceSettings(s);
        frame = std::make_unique<TframeMain>(dm);
        frame->resize(1260, 800);
        arb::core::TBrowserSession session;
        // The same 120 stands in the first column of the generated rows and in the code that
        // query() asks for; change them together.
        session.idSession = 120;
        session.idSessionStage = 5;
        session.idSessionType = 1;
        session.idTrader = 7;
        frame->setSession(session);
        frame->show();
        // Handles the events that showing the frame has queued, so that they don't fall into the
        // first timed pass.
        QApplication::processEvents();
    }
    // Asks for rows 1 to 60, both ends included, the same range that the direct provider calls
    // request, so the two timings can be compared.
    arb::core::TLotQuery query() const {
        arb::core::TLotQuery q;
        q.codeSess = QStringLiteral("120");
        q.napravIndex = 0;
        q.pageSize = 60;
        q.first = 1;
        q.last = 60;
        return q;
    }
    // Paints the frame as the screen would.
    void paint() {
        // Rendering into a pixmap draws at once, whereas update() would only queue a paint that
        // the timed loop never waits for.
        QPixmap shot(frame->size());
        frame->render(&shot);
    }
};

// Built on the first call, which comes from a running benchmark and so after main has created the
// QApplication that the widgets need. The benchmarks share this one instance and the data it has
// loaded.
Setup& setup() {
    static Setup s;
    return s;
}

void BM_ProviderCallsOfAPage(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        int count = 0;
        s.dm.GetCountGoods("", 120, "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                           "", "", 0, "", "", "", count);
        s.dm.GetViewGoods("", 120, "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                          "", 1, 60, "", 0, "", "", "");
        benchmark::DoNotOptimize(count);
    }
    state.counters["rows"] = s.dm.frm_goods_CDS->recordCount();
}
BENCHMARK(BM_ProviderCallsOfAPage)->Unit(benchmark::kMillisecond);

void BM_LoadAndShowAPage(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        s.frame->runSearch(s.query());
        s.paint();
    }
    state.counters["rows"] = s.dm.frm_goods_CDS->recordCount();
    // Called without a parent, rowCount() gives the top-level rows of the tree, whereas the
    // dataset's count takes in the positions too.
    state.counters["lots"] = s.frame->treeModel()->rowCount();
}
BENCHMARK(BM_LoadAndShowAPage)->Unit(benchmark::kMillisecond);

void BM_ScrollToTheNextPage(benchmark::State& state) {
    Setup& s = setup();
    s.frame->runSearch(s.query());
    int page = 1;
    for (auto _ : state) {
        // From 1 the pages run 2, 3, 2, 3 and so on. The value has to differ from the last one,
        // since a scroll bar set to the value it already has emits no change and nothing would be
        // loaded.
        page = page == 2 ? 3 : 2; // move by one page each time
        s.frame->cxScrollBar1->setValue(page);
        s.paint();
    }
    state.counters["rows"] = s.dm.frm_goods_CDS->recordCount();
}
BENCHMARK(BM_ScrollToTheNextPage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, whose constructor picks the platform plugin. A platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
