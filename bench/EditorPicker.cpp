// Opening a picker field of 1000 rows (median milliseconds): the row made,
// applied with its items and a selection in the middle, opened and its popup
// drawn once. The goal is under 30 ms. Opening it again, with the same items
// applied, shows what a rebuild of an open form costs.
#include "app/editors/PickerWithKeyboard.h"

#include <QApplication>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace tactivo;

std::vector<QStringList> thousandRows()
{
    QStringList rows;
    for (int index = 0; index < 1000; ++index)
        rows << QString::number(index) + ": row";
    return {rows};
}

Binding<std::vector<int>> middleRow()
{
    return Binding<std::vector<int>>::constant({500});
}

void BM_EditorPickerOpenThousandRows(benchmark::State& state)
{
    const std::vector<QStringList> items = thousandRows();
    for (auto _ : state) {
        PickerWithKeyboard row;
        row.resize(390, 44);
        row.show();
        row.apply("Sequence length", "500", items, middleRow());
        row.open();
        QApplication::processEvents();
        benchmark::DoNotOptimize(row.popup()->selectedRows());
        state.PauseTiming();
        row.popup()->hide();
        row.hide();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorPickerOpenThousandRows)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_EditorPickerReopenThousandRows(benchmark::State& state)
{
    const std::vector<QStringList> items = thousandRows();
    PickerWithKeyboard row;
    row.resize(390, 44);
    row.show();
    for (auto _ : state) {
        row.apply("Sequence length", "500", items, middleRow());
        row.open();
        QApplication::processEvents();
        benchmark::DoNotOptimize(row.popup()->selectedRows());
        state.PauseTiming();
        row.popup()->hide();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorPickerReopenThousandRows)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
