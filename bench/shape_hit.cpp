// The cursor check after a drag: on a 5,000 x 5,000 image, a shape just
// moved by one pixel (so its hit region is stale) is asked whether a point
// 3 px from its outline hits it.  Shapes: a freehand curve of 2,000 points
// and an arc of radius 2,000 px.  Next to them Qt's way of asking the
// same of the curve's closed outline: a QPainterPathStroker stroke of width
// 10, then QPainterPath::contains.  Each shape races the stroker,
// interleaved (peer_compare.h); the last line gives the medians and the
// median of the curve's time over the stroker's:
//   curve_hit_ms=<a> arc_hit_ms=<b> stroker_ms=<c> curve_vs_stroker=<a/c>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "measure/vxshape.h"
#include "measure/vxshapefactory.h"
#include "peer_compare.h"
#include "run_context.h"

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

// Moves the shape one pixel to and fro and asks for the hit each time; a
// miss ends the race as a fault of the benchmark.
zecam::bench::PeerSide HitAfterMove(std::shared_ptr<VxShape> shape, const QPointF& p) {
  auto step = std::make_shared<double>(1);
  return {[shape, p, step] {
            VxShape::m_fW = kSide;
            VxShape::m_fH = kSide;
            shape->moveDiff(QPointF(*step, 0));
            *step = -*step;
            if (!shape->isMoved(p)) {
              std::fprintf(stderr, "the point does not hit the moved shape\n");
              std::abort();
            }
          },
          {}};
}

// Qt's stroke of the curve's outline, moved to and fro the same way.
zecam::bench::PeerSide Stroker() {
  auto shift = std::make_shared<double>(1);
  return {[shift] {
            static const QList<QPointF> points = CurvePoints();
            QPainterPath outline;
            outline.moveTo(points.first() + QPointF(*shift, 0));
            for (int i = 1; i < points.size(); ++i)
              outline.lineTo(points.at(i) + QPointF(*shift, 0));
            outline.closeSubpath();
            *shift = -*shift;
            QPainterPathStroker stroker;
            stroker.setWidth(10);
            if (!stroker.createStroke(outline).contains(NearCurve())) {
              std::fprintf(stderr, "the point does not hit the stroke\n");
              std::abort();
            }
          },
          {}};
}

zecam::bench::PeerPair CurveRace() {
  return {HitAfterMove(Make(eCurve, CurvePoints()), NearCurve()), Stroker()};
}

zecam::bench::PeerPair ArcRace() {
  const QPointF c(2500, 2500);
  const double diagonal = 2003 / std::sqrt(2.0);
  return {
      HitAfterMove(Make(eArc, {c + QPointF(2000, 0), c + QPointF(0, -2000), c + QPointF(-2000, 0)}),
                   c + QPointF(diagonal, -diagonal)),
      Stroker()};
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zecam::bench::RegisterPeerComparison("curve_vs_stroker", CurveRace);
  zecam::bench::RegisterPeerComparison("arc_vs_stroker", ArcRace);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  const zecam::bench::PeerFigures curve = zecam::bench::PeerSummary("curve_vs_stroker");
  const zecam::bench::PeerFigures arc = zecam::bench::PeerSummary("arc_vs_stroker");
  std::printf("curve_hit_ms=%.4f arc_hit_ms=%.4f stroker_ms=%.4f curve_vs_stroker=%.4f\n",
              curve.own_seconds * 1e3, arc.own_seconds * 1e3, curve.peer_seconds * 1e3,
              curve.ratio > 0 ? 1 / curve.ratio : 0.0);
  return 0;
}
