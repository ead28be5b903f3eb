// The goods tree over the 106-field goods table: building the tree model
// over rows already there, and appending rows one by one (append, set,
// post) while the model follows every insert. Half the rows are positions
// under the lot before them.
#include "goods_structure.h"
#include "platform/ui/table_model.h"
#include "platform/ui/table_tree_model.h"

#include <QApplication>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using arb::table::Table;

std::unique_ptr<Table> goodsTable() {
    auto t = std::make_unique<Table>(QStringLiteral("goods_CDS"));
    t->setFieldDefs(arb::bench::goodsStructure());
    t->createDataSet();
    return t;
}

// Row i (0-based): even rows are lots, odd rows positions of the lot before.
void appendGoods(Table& t, int n) {
    auto& id = t.fieldByName(QStringLiteral("ID_GOOD"));
    auto& parent = t.fieldByName(QStringLiteral("ADD_GOOD"));
    auto& name = t.fieldByName(QStringLiteral("NAME_GOOD"));
    auto& value = t.fieldByName(QStringLiteral("LOT_VALUE"));
    for (int i = 0; i < n; ++i) {
        t.append();
        id.setValue(i + 1);
        parent.setValue(i % 2 ? QVariant(i) : QVariant());
        name.setValue(QStringLiteral("good %1").arg(i + 1));
        value.setValue(1.5 * i);
        t.post();
    }
}

std::unique_ptr<arb::ui::TableTreeModel> treeOver(Table& t) {
    return std::make_unique<arb::ui::TableTreeModel>(&t, QStringLiteral("ID_GOOD"),
                                                     QStringLiteral("ADD_GOOD"),
                                                     std::vector<arb::ui::TableColumn>{});
}

void BM_BuildTree(benchmark::State& state) {
    const int n = int(state.range(0));
    auto t = goodsTable();
    appendGoods(*t, n);
    for (auto _ : state) {
        auto m = treeOver(*t);
        benchmark::DoNotOptimize(m->rowCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BuildTree)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same rows arriving as one reset (display suspension around the load).
void BM_ResetTreeAfterSuspendedAppend(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        auto t = goodsTable();
        auto m = treeOver(*t);
        t->disableControls();
        appendGoods(*t, n);
        t->enableControls();
        benchmark::DoNotOptimize(m->rowCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ResetTreeAfterSuspendedAppend)->Arg(10000)->Unit(benchmark::kMillisecond);

// Baseline for the next two: the table alone.
void BM_AppendNoModel(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        auto t = goodsTable();
        appendGoods(*t, n);
        benchmark::DoNotOptimize(t->recordCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendNoModel)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_AppendWithTree(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        auto t = goodsTable();
        auto m = treeOver(*t);
        appendGoods(*t, n);
        benchmark::DoNotOptimize(m->rowCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendWithTree)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_AppendWithFlatModel(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        auto t = goodsTable();
        arb::ui::TableModel m(t.get(), {});
        appendGoods(*t, n);
        benchmark::DoNotOptimize(m.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendWithFlatModel)->Arg(10000)->Unit(benchmark::kMillisecond);

// With a tree view on the model as well (not shown: the view's own
// bookkeeping per insert, without painting).
void BM_AppendWithTreeAndView(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        auto t = goodsTable();
        auto m = treeOver(*t);
        QTreeView view;
        view.setModel(m.get());
        appendGoods(*t, n);
        benchmark::DoNotOptimize(m->rowCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendWithTreeAndView)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
