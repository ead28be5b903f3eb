// Table engine throughput on the 106-field goods structure.
#include "goods_structure.h"

#include <benchmark/benchmark.h>

using namespace arb::table;

namespace {

// Fills the fields a form sets on a new row.
void appendGoods(Table& t, int n) {
    Field& id = t.fieldByName(QStringLiteral("ID_GOOD"));
    Field& type = t.fieldByName(QStringLiteral("my_bid_type"));
    Field& name = t.fieldByName(QStringLiteral("NAME_GOOD"));
    Field& value = t.fieldByName(QStringLiteral("LOT_VALUE"));
    Field& price = t.fieldByName(QStringLiteral("START_PRICE"));
    const QString good = QStringLiteral("Пиловочник хвойных пород");
    for (int i = 1; i <= n; ++i) {
        t.append();
        id.setValue(i);
        type.setValue(i % 26 + 1);
        name.setValue(good);
        value.setValue(10.5 + i);
        price.setValue(99.25);
        t.post();
    }
}

std::unique_ptr<Table> goodsTable() {
    auto t = std::make_unique<Table>(QStringLiteral("goods_CDS"));
    t->setFieldDefs(arb::bench::goodsStructure());
    t->createDataSet();
    return t;
}

void BM_AppendPost(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        auto t = goodsTable();
        appendGoods(*t, n);
        benchmark::DoNotOptimize(t->recordCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendPost)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

// The new-row rule: id = max_id_good + 1, the aggregate kept current while
// appending. Linear overall when the maximum is kept incrementally.
void BM_AppendWithMaxAggregate(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        auto t = goodsTable();
        Aggregate& maxId = t->addAggregate(QStringLiteral("max_id_good"), AggregateKind::Max,
                                           QStringLiteral("ID_GOOD"));
        Field& id = t->fieldByName(QStringLiteral("ID_GOOD"));
        for (int i = 0; i < n; ++i) {
            t->append();
            const QVariant m = maxId.value();
            id.setValue(m.isNull() ? 1 : m.toInt() + 1);
            t->post();
        }
        benchmark::DoNotOptimize(maxId.value());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendWithMaxAggregate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LocateById(benchmark::State& state) {
    auto t = goodsTable();
    appendGoods(*t, 100000);
    int i = 0;
    for (auto _ : state) {
        i = (i * 7919 + 13) % 100000 + 1;
        benchmark::DoNotOptimize(t->locate(QStringLiteral("ID_GOOD"), i));
    }
}
BENCHMARK(BM_LocateById)->Unit(benchmark::kMicrosecond);

// Locate on the field of a unique index (a text field here).
void BM_LocateByUniqueText(benchmark::State& state) {
    auto t = goodsTable();
    t->addUniqueIndex(QStringLiteral("by_reg"), QStringLiteral("REG_NUMBER"));
    Field& id = t->fieldByName(QStringLiteral("ID_GOOD"));
    Field& reg = t->fieldByName(QStringLiteral("REG_NUMBER"));
    for (int i = 1; i <= 100000; ++i) {
        t->append();
        id.setValue(i);
        reg.setValue(QStringLiteral("R-%1").arg(i));
        t->post();
    }
    int i = 0;
    for (auto _ : state) {
        i = (i * 7919 + 13) % 100000 + 1;
        benchmark::DoNotOptimize(
            t->locate(QStringLiteral("REG_NUMBER"), QStringLiteral("R-%1").arg(i)));
    }
}
BENCHMARK(BM_LocateByUniqueText)->Unit(benchmark::kMicrosecond);

void BM_FilterSwitch(benchmark::State& state) {
    auto t = goodsTable();
    appendGoods(*t, 100000);
    t->setFilter(QStringLiteral("my_bid_type = 3 and ADD_GOOD is null"));
    for (auto _ : state) {
        t->setFiltered(true);
        benchmark::DoNotOptimize(t->recordCount());
        t->setFiltered(false);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_FilterSwitch)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
