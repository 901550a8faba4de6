// The table of shape classes by kind.
#include "measure/vxshapefactory.h"

#include <iterator>

#include "measure/vxangleshapes.h"
#include "measure/vxannotationshapes.h"
#include "measure/vxarcshape.h"
#include "measure/vxboxshapes.h"
#include "measure/vxcircleshapes.h"
#include "measure/vxdistanceshapes.h"
#include "measure/vxlineshapes.h"
#include "measure/vxpathshapes.h"

namespace {

using Maker = VxShape* (*)();

template <class Shape>
VxShape* make() {
  return new Shape;
}

// Indexed by eShapeType.
const Maker kMakers[] = {
    make<VxRect>,                // eRect
    make<VxEllipse>,             // eEllipse
    make<VxPolygon>,             // ePolygon
    make<VxHLine>,               // eHLine
    make<VxVLine>,               // eVLine
    make<VxArbLine>,             // eArbLine
    make<VxArrow>,               // eArrow
    make<VxPoint>,               // ePoint
    make<VxAngle>,               // eAngle
    make<Vx4PtAngle>,            // e4PtAngle
    make<VxParallel>,            // eParallel
    make<VxTwoParallels>,        // eTwoParallels
    make<VxVertical>,            // eVertical
    make<Vx4PtVertical>,         // e4PtVertical
    make<VxCircle>,              // eCircle
    make<Vx2PtCircle>,           // e2PtCircle
    make<Vx3PtCircle>,           // e3PtCircle
    make<VxCurve>,               // eCurve
    make<VxAnnulus>,             // eAnnulus
    make<VxTwoCircles>,          // eTwoCircles
    make<Vx3PtTwoCircles>,       // e3PtTwoCircles
    make<VxArc>,                 // eArc
    make<VxText>,                // eText
    make<VxScaleBar>,            // eScaleBar
    make<VxCalibrationShape>,    // eCalibrationLine
    make<VxCrossHLine>,          // eCrossHLine
    make<VxCrossVLine>,          // eCrossVLine
};
static_assert(std::size(kMakers) == eCrossVLine + 1, "one entry per kind");

}  // namespace

VxShape* VxShapeFactory::createShape(eShapeType type) {
  const int index = type;
  if (index < 0 || index >= int(std::size(kMakers)) || !kMakers[index]) return nullptr;
  return kMakers[index]();
}
