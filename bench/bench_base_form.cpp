// The base bid form over a bid table of 5,000 lots, half of them composite
// with two positions (10,000 rows): opening the form (its lookups over the
// fake exchange on loopback, the tree of its type and the first paint),
// the lookups alone, expanding every lot, scrolling page by page and editing
// a cell, each step with the repaint it causes. The goal is no step over
// 16 ms.
#include "bidform/deliv_form.h"
#include "bidform/main_parent_form.h"
#include "bidform/process_context.h"
#include "core/data/data_mod.h"
#include "peers/provider/provider_service.h"
#include "platform/ui/band_tree_view.h"
#include "platform/ui/scripted_prompter.h"
#include "platform/ui/table_tree_model.h"

#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace arb;

struct World {
    World() {
        if (!sim.start())
            throw std::runtime_error("fake exchange did not start");
        service.loadFixtures(QStringLiteral(ARB_PROVIDER_FIXTURES));
        soap::TransportSettings s;
        s.url = QUrl(sim.baseUrl() + QStringLiteral("/soap/Iarbolant_Gate"));
        dm.setServiceSettings(s);
        bidform::processForms().data_Mod = &dm;
        bidform::processForms().delivForm = &bases;
        bases.setDataModule(&dm);
        dm.GetSessionsData(QString(), 1);
        dm.GetTypeZajavData(101);
        fill();
    }
    // Lot k (0-based): even k a single lot, odd k a head with two positions.
    void fill() {
        table::Table& g = *dm.goods_CDS;
        g.disableControls();
        int id = 0;
        for (int k = 0; k < 5000; ++k) {
            const int head = ++id;
            const bool composite = k % 2 == 1;
            g.appendRecord({{"ID_GOOD", head},
                            {"my_bid_type", 1},
                            {"BASE_GOOD", composite},
                            {"NAME_GOOD", QStringLiteral("Лесоматериалы круглые %1").arg(k + 1)},
                            {"LOT_VALUE", 10.0 + k},
                            {"my_ed_izm", QStringLiteral("м3")},
                            {"START_PRICE", 100.5 + k},
                            {"my_code_val_name_eng", QStringLiteral("BYN")},
                            {"precision", 2}});
            if (!composite)
                continue;
            for (int p = 0; p < 2; ++p)
                g.appendRecord({{"ID_GOOD", ++id},
                                {"ADD_GOOD", head},
                                {"my_bid_type", 1},
                                {"NAME_GOOD",
                                 p == 0 ? QStringLiteral("Пиловочник") : QStringLiteral("Балансы")},
                                {"WOOD", QStringLiteral("Сосна")},
                                {"LOT_VALUE", 5.0 + p},
                                {"my_ed_izm", QStringLiteral("м3")},
                                {"precision", 2}});
        }
        g.first();
        g.enableControls();
    }
    std::unique_ptr<bidform::TMain_Parent_Form> open() {
        auto form = std::make_unique<bidform::TMain_Parent_Form>();
        form->bid_type = 1;
        form->id_session = 101;
        form->resize(1280, 800);
        form->show();
        QCoreApplication::processEvents();
        form->cxDBTreeList1->viewport()->repaint();
        return form;
    }

    ui::ScriptedPrompter prompter;
    ui::ScopedPrompter scoped{prompter};
    sim::ExchangeSim sim;
    sim::ProviderService service{sim};
    core::Tdata_Mod dm;
    bidform::TdelivForm bases;
};

World& world() {
    static World w;
    return w;
}

void BM_OpenForm(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        auto form = w.open();
        benchmark::DoNotOptimize(form->rootCount());
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenForm)->Unit(benchmark::kMillisecond);

// The part of opening that is the lookups' round trips to the exchange.
void BM_OpenDatasets(benchmark::State& state) {
    World& w = world();
    auto form = w.open();
    for (auto _ : state)
        form->open_datasets();
}
BENCHMARK(BM_OpenDatasets)->Unit(benchmark::kMillisecond);

// The tree's own part of opening: the filter of the type, the tree model
// following it and the first paint.
void BM_OpenTree(benchmark::State& state) {
    World& w = world();
    auto form = w.open();
    for (auto _ : state) {
        form->FormShow();
        form->cxDBTreeList1->viewport()->repaint();
    }
}
BENCHMARK(BM_OpenTree)->Unit(benchmark::kMillisecond);

void BM_ExpandAll(benchmark::State& state) {
    World& w = world();
    auto form = w.open();
    for (auto _ : state) {
        state.PauseTiming();
        form->cxDBTreeList1->collapseAll();
        form->cxDBTreeList1->viewport()->repaint();
        state.ResumeTiming();
        form->cxDBTreeList1->expandAll();
        form->cxDBTreeList1->viewport()->repaint();
    }
}
BENCHMARK(BM_ExpandAll)->Unit(benchmark::kMillisecond);

void BM_ScrollPage(benchmark::State& state) {
    World& w = world();
    auto form = w.open();
    ui::BandTreeView* tree = form->cxDBTreeList1;
    tree->expandAll();
    tree->viewport()->repaint();
    QScrollBar* bar = tree->verticalScrollBar();
    int pages = 0;
    for (auto _ : state) {
        if (bar->value() >= bar->maximum()) {
            state.PauseTiming();
            bar->setValue(0);
            tree->viewport()->repaint();
            state.ResumeTiming();
        }
        bar->setValue(bar->value() + bar->pageStep());
        tree->viewport()->repaint();
        ++pages;
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_ScrollPage)->Unit(benchmark::kMillisecond);

// An edit through the grid's editor: open it on the lot value of a lot in
// the middle, type a value, commit (the row posts), close and repaint.
void BM_EditCell(benchmark::State& state) {
    World& w = world();
    auto form = w.open();
    ui::BandTreeView* tree = form->cxDBTreeList1;
    tree->expandAll();
    const QModelIndex cell = form->treeModel()->index(2500, form->cols.lot_value_Column);
    tree->scrollTo(cell);
    tree->setCurrentIndex(cell);
    tree->viewport()->repaint();
    int k = 0;
    for (auto _ : state) {
        static_cast<QAbstractItemView*>(tree)->edit(cell);
        if (tree->activeEditor() == nullptr)
            state.SkipWithError("no editor");
        QWidget* editor = tree->activeEditor();
        tree->columnDelegate()->setEditorValue(editor, QStringLiteral("%1,5").arg(++k % 900));
        emit tree->columnDelegate()->commitData(editor);
        emit tree->columnDelegate()->closeEditor(editor);
        tree->viewport()->repaint();
    }
}
BENCHMARK(BM_EditCell)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// Where opening the tree goes: the table's filter alone, the filter with the
// tree model following it (no view), the form's show without a paint.
void refilter(table::Table& g) {
    g.disableControls();
    g.setFiltered(false);
    g.setFilter(QStringLiteral("my_bid_type = 1"));
    g.setFiltered(true);
    g.enableControls();
}

void BM_OpenTreeFilterAlone(benchmark::State& state) {
    World& w = world();
    table::Table& g = *w.dm.goods_CDS;
    for (auto _ : state) {
        refilter(g);
    }
}
BENCHMARK(BM_OpenTreeFilterAlone)->Unit(benchmark::kMillisecond);
void BM_OpenTreeFilterAndModel(benchmark::State& state) {
    World& w = world();
    table::Table& g = *w.dm.goods_CDS;
    ui::TableTreeModel m(&g, QStringLiteral("ID_GOOD"), QStringLiteral("ADD_GOOD"), {});
    for (auto _ : state) {
        refilter(g);
    }
}
BENCHMARK(BM_OpenTreeFilterAndModel)->Unit(benchmark::kMillisecond);
void BM_OpenTreeShowNoPaint(benchmark::State& state) {
    World& w = world();
    auto form = w.open();
    int resets = 0;
    QObject::connect(form->treeModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    int calls = 0;
    for (auto _ : state) {
        form->FormShow();
        ++calls;
    }
    state.counters["resets_per_show"] = double(resets) / calls;
}
BENCHMARK(BM_OpenTreeShowNoPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
