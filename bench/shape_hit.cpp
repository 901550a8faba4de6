// The cursor check after a drag: on a 5,000 x 5,000 image, a shape just
// moved by one pixel (so its hit region is stale) is asked whether a point
// 3 px from its outline hits it.  Shapes: a freehand curve of 2,000 points
// and an arc of radius 2,000 px.  Next to them Qt's way of asking the
// same of the curve's closed outline: a QPainterPathStroker stroke of width
// 10, then QPainterPath::contains.  The last line:
//   curve_hit_ms=<a> arc_hit_ms=<b> stroker_ms=<c> curve_vs_stroker=<a/c>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <cmath>
#include <cstdio>
#include <memory>

#include "counter_reporter.h"
#include "measure/vxshape.h"
#include "measure/vxshapefactory.h"

namespace {

constexpr double kSide = 5000;

// A wave across the image.
QList<QPointF> CurvePoints() {
  QList<QPointF> points;
  for (int i = 0; i < 2000; ++i) {
    const double x = 500 + i * 2.0;
    points << QPointF(x, 2500 + 1500 * std::sin(x / 400));
  }
  return points;
}

// Where the check is made: 3 px below the curve's 1,000th point.
QPointF NearCurve() { return CurvePoints().at(1000) + QPointF(0, 3); }

std::unique_ptr<VxShape> Make(eShapeType kind, const QList<QPointF>& points) {
  std::unique_ptr<VxShape> shape(VxShapeFactory::createShape(kind));
  for (int i = 0; i < points.size(); ++i) shape->setPt(i, points.at(i));
  return shape;
}

// Moves the shape one pixel to and fro and asks for the hit each time.
void HitAfterMove(benchmark::State& state, VxShape& shape, const QPointF& p) {
  VxShape::m_fW = kSide;
  VxShape::m_fH = kSide;
  double step = 1;
  for (auto _ : state) {
    shape.moveDiff(QPointF(step, 0));
    step = -step;
    if (!shape.isMoved(p)) {
      state.SkipWithError("the point does not hit the shape");
      break;
    }
  }
  state.counters["per_call"] = zecam::bench::SecondsPerCall(state);
}

void BM_CurveHit(benchmark::State& state) {
  auto curve = Make(eCurve, CurvePoints());
  HitAfterMove(state, *curve, NearCurve());
}

void BM_ArcHit(benchmark::State& state) {
  const QPointF c(2500, 2500);
  auto arc = Make(eArc, {c + QPointF(2000, 0), c + QPointF(0, -2000), c + QPointF(-2000, 0)});
  const double diagonal = 2003 / std::sqrt(2.0);
  HitAfterMove(state, *arc, c + QPointF(diagonal, -diagonal));
}

void BM_Stroker(benchmark::State& state) {
  const QList<QPointF> points = CurvePoints();
  const QPointF p = NearCurve();
  double shift = 1;
  for (auto _ : state) {
    QPainterPath outline;
    outline.moveTo(points.first() + QPointF(shift, 0));
    for (int i = 1; i < points.size(); ++i) outline.lineTo(points.at(i) + QPointF(shift, 0));
    outline.closeSubpath();
    shift = -shift;
    QPainterPathStroker stroker;
    stroker.setWidth(10);
    if (!stroker.createStroke(outline).contains(p)) {
      state.SkipWithError("the point does not hit the stroke");
      break;
    }
  }
  state.counters["per_call"] = zecam::bench::SecondsPerCall(state);
}

BENCHMARK(BM_CurveHit)->Name("curve_hit")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArcHit)->Name("arc_hit")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stroker)->Name("stroker")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zecam::bench::CounterReporter reporter("per_call");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double curve = reporter.Value("curve_hit/real_time") * 1e3;
  const double arc = reporter.Value("arc_hit/real_time") * 1e3;
  const double stroker = reporter.Value("stroker/real_time") * 1e3;
  std::printf("curve_hit_ms=%.4f arc_hit_ms=%.4f stroker_ms=%.4f curve_vs_stroker=%.4f\n", curve,
              arc, stroker, stroker > 0 ? curve / stroker : 0.0);
  return 0;
}
