// Creates a shape of a given kind.
#ifndef NELVA_MEASURE_VXSHAPEFACTORY_H
#define NELVA_MEASURE_VXSHAPEFACTORY_H

#include "measure/vxshapetypes.h"

class VxShape;

class VxShapeFactory {
 public:
  // A new shape of the kind's class, owned by the caller; null for a value
  // outside 0 to 26 and for a kind this build has no class for.
  static VxShape* createShape(eShapeType type);
};

#endif  // NELVA_MEASURE_VXSHAPEFACTORY_H
