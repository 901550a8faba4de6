// Factories of the camera models, one per model class.
//
// A factory builds the whole camera object of a model (device, pipeline
// controller and camera instance in one allocation) for the model table.
// A row without a factory would be listed and enumerated, and opening it
// would fail.
#ifndef ZECAM_DEVICE_MODEL_FACTORIES_H
#define ZECAM_DEVICE_MODEL_FACTORIES_H

#include "api/model_table.h"

namespace zecam {

BaseImpl* CreateQM01(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateQM02(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateQM03(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateQM04(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateQM05(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateQM06(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateQM07(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateQM08(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateQM09(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateQM10(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateQM11(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateQM12(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateQM13(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateQM14(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateQM15(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateQM16(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateQM17(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateQM18(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateQM19(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateQM20(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateQM21(const char* id, Implcfg* cfg, const VexocamModelV2* model);
BaseImpl* CreateFilterWheel(const char* id, Implcfg* cfg, const VexocamModelV2* model);

}  // namespace zecam

#endif  // ZECAM_DEVICE_MODEL_FACTORIES_H
