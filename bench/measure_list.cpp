// Refilling the measurement list as an opened layer does: the list shown
// offscreen is emptied (rmShapeItem(-1)) and 500 rows are added one by
// one, then one row is rewritten.  Next to it a plain 19-column
// QTableWidget filled row by row with insertRow, 19 setItem and
// scrollToBottom.  The last line:
//   list_fill_ms=<x> plain_fill_ms=<y> list_vs_plain=<x/y>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableWidget>
#include <cstdio>

#include "counter_reporter.h"
#include "measure/vxmeasureinfo.h"

namespace {

constexpr int kRows = 500;
constexpr int kColumns = 19;

tagShapeItem RowItem(int row) {
  tagShapeItem item;
  item.index = row;
  item.type = eRect;
  item.name = QStringLiteral("R%1").arg(row + 1);
  item.color = QColor(QStringLiteral("red"));
  item.labelSupported = 0x1F;
  item.labelShown = 0x02;
  item.center = QPointF(20 + row, 15);
  item.start = QPointF(10 + row, 10);
  item.end = QPointF(30 + row, 20);
  item.perimeter = 60;
  item.area = 200;
  item.length = 20;
  item.width = 10;
  return item;
}

void BM_List(benchmark::State& state) {
  VxMeasureInfo list;
  list.resize(1600, 300);
  list.show();
  for (auto _ : state) {
    list.rmShapeItem(-1);
    for (int row = 0; row < kRows; ++row) list.addShapeItem(RowItem(row));
    tagShapeItem changed = RowItem(kRows / 2);
    changed.name = QStringLiteral("renamed");
    list.updateShapeItem(changed);
    QApplication::processEvents();
  }
  state.counters["per_call"] = zecam::bench::SecondsPerCall(state);
}

void BM_Plain(benchmark::State& state) {
  QTableWidget table(0, kColumns);
  table.resize(1600, 300);
  table.show();
  for (auto _ : state) {
    table.setRowCount(0);
    for (int row = 0; row < kRows; ++row) {
      table.insertRow(row);
      for (int column = 0; column < kColumns; ++column)
        table.setItem(row, column, new QTableWidgetItem(QString::number(row * kColumns + column)));
      table.scrollToBottom();
    }
    QApplication::processEvents();
  }
  state.counters["per_call"] = zecam::bench::SecondsPerCall(state);
}

BENCHMARK(BM_List)->Name("list_fill")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Plain)->Name("plain_fill")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zecam::bench::CounterReporter reporter("per_call");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double list = reporter.Value("list_fill/iterations:3/real_time") * 1e3;
  const double plain = reporter.Value("plain_fill/iterations:3/real_time") * 1e3;
  std::printf("list_fill_ms=%.3f plain_fill_ms=%.3f list_vs_plain=%.3f\n", list, plain,
              plain > 0 ? list / plain : 0.0);
  return 0;
}
