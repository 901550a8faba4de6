// Refilling the measurement list as an opened layer does: the list shown
// offscreen is emptied (rmShapeItem(-1)) and 500 rows are added one by
// one, then one row is rewritten.  Next to it a plain 19-column
// QTableWidget filled row by row with insertRow, 19 setItem and
// scrollToBottom.  The two race each other, interleaved (peer_compare.h);
// the last line gives the medians and the median of our time over the
// plain table's:
//   list_fill_ms=<x> plain_fill_ms=<y> list_vs_plain=<x/y>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableWidget>
#include <cstdio>
#include <memory>

#include "measure/vxmeasureinfo.h"
#include "peer_compare.h"
#include "run_context.h"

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

zecam::bench::PeerPair FillRace() {
  struct Widgets {
    VxMeasureInfo list;
    QTableWidget table{0, kColumns};
  };
  auto w = std::make_shared<Widgets>();
  w->list.resize(1600, 300);
  w->list.show();
  w->table.resize(1600, 300);
  w->table.show();
  zecam::bench::PeerPair pair;
  pair.own.run = [w] {
    w->list.rmShapeItem(-1);
    for (int row = 0; row < kRows; ++row) w->list.addShapeItem(RowItem(row));
    tagShapeItem changed = RowItem(kRows / 2);
    changed.name = QStringLiteral("renamed");
    w->list.updateShapeItem(changed);
    QApplication::processEvents();
  };
  pair.peer.run = [w] {
    w->table.setRowCount(0);
    for (int row = 0; row < kRows; ++row) {
      w->table.insertRow(row);
      for (int column = 0; column < kColumns; ++column)
        w->table.setItem(row, column,
                         new QTableWidgetItem(QString::number(row * kColumns + column)));
      w->table.scrollToBottom();
    }
    QApplication::processEvents();
  };
  return pair;
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // A refill takes a good part of a second: fewer rounds.
  zecam::bench::PeerOptions options;
  options.warmup_rounds = 1;
  options.min_rounds = 5;
  options.min_seconds = 1;
  zecam::bench::RegisterPeerComparison("list_vs_plain", FillRace, options);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  const zecam::bench::PeerFigures race = zecam::bench::PeerSummary("list_vs_plain");
  std::printf("list_fill_ms=%.3f plain_fill_ms=%.3f list_vs_plain=%.3f\n", race.own_seconds * 1e3,
              race.peer_seconds * 1e3, race.ratio > 0 ? 1 / race.ratio : 0.0);
  return 0;
}
