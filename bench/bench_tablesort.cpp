// Sorting a channel-sized table by three keys with the program's sorter,
// beside Qt's own single-column sort of the same table as the baseline.
#include "support/qetable.h"
#include "support/tablecells.h"

#include <QApplication>
#include <QDateTime>
#include <benchmark/benchmark.h>

#include <random>

namespace {

// Fills a four-column table with text, times, integers and doubles, then times one sort of it, by
// customTabSort or by Qt's sortItems. Both benchmarks call fill before every sort with the timer
// paused, since the last sort would otherwise hand the next iteration ordered rows. The generator
// restarts from the same seed in each call, so both sorts get identical input.
void fill(QTableWidget &t, int rows)
{
    std::mt19937 rng(7);
    t.setRowCount(rows);
    t.setColumnCount(4);
    QDateTime t0 = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    for (int r = 0; r < rows; ++r) {
        // Zero padding to three digits makes text order equal number order: 7 becomes S007, ahead
        // of S010.
        QString code = QString("S%1").arg(int(rng() % 500), 3, 10, QChar('0'));
        setSafeItem(&t, r, 0, code, code, false);
        setSafeItem(&t, r, 1, QString(), t0.addSecs(rng() % 100), false);
        setSafeItem(&t, r, 2, QString(), int(rng() % 1000), false);
        setSafeItem(&t, r, 3, QString(), double(rng() % 10000) / 7.0, false);
    }
}

void BM_customTabSort_3keys(benchmark::State &state)
{
    QTableWidget t;
    QVector<tabsorting> keys{{1, 1, true}, {0, 0, false}, {3, 3, true}};
    for (auto _ : state) {
        state.PauseTiming();
        fill(t, int(state.range(0)));
        state.ResumeTiming();
        customTabSort(&t, keys);
    }
    state.SetLabel("ours, 3 keys");
}

void BM_QtSortItems_1key_baseline(benchmark::State &state)
{
    QTableWidget t;
    for (auto _ : state) {
        state.PauseTiming();
        fill(t, int(state.range(0)));
        state.ResumeTiming();
        t.sortItems(0);
    }
    state.SetLabel("baseline: Qt sortItems, 1 key");
}

}  // namespace

BENCHMARK(BM_customTabSort_3keys)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtSortItems_1key_baseline)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Must come before QApplication, which reads the variable when it is built; a platform the
    // caller has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
