// The model-table row of a network camera.
//
// A discovered camera carries the same public model description as a USB
// camera, built from its information block: its flags with the derived
// bits, its resolutions, the ranges of the settings it lists and the values
// its device needs.  Cameras of one kind share a row.
#ifndef ZECAM_DEVICE_GIGE_MODEL_H
#define ZECAM_DEVICE_GIGE_MODEL_H

#include <vector>

#include "api/model_table.h"
#include "device/gige_caminfo.h"

namespace zecam::gige {

// The row `info` describes; its name points into `info`, and `details`
// receives the resolution table the row points to once registered.
ModelDesc GigeModelCandidate(const GCamInfo& info, std::vector<GigeResolutionDetail>* details);

// Registers the row of `info` (a shared one when an equal row exists);
// null when the table is full.
const VexocamModelV2* RegisterGigeCamera(const GCamInfo& info);

}  // namespace zecam::gige

#endif  // ZECAM_DEVICE_GIGE_MODEL_H
