// Placeholder bodies of the table builders; see the header.

#include "pipeline/pl_table_builders.h"

namespace zecam {

void PL_TempTintToGains(uint32_t, uint32_t, int32_t gains[3]) {
  gains[0] = gains[1] = gains[2] = 256;
}

template <typename T>
void PL_BuildLevelTables(PlEngine<T>&) {}
template <typename T>
void PL_UpdateWbGain(PlEngine<T>&) {}
template <typename T>
void PL_BuildColorTables(PlEngine<T>&) {}
template <typename T>
void PL_UpdateToneLut(PlEngine<T>&) {}
template <typename T>
void PL_BuildVignetTable(PlEngine<T>&) {}
template <typename T>
void PL_BuildAcesCurves(PlEngine<T>&) {}

#define ZECAM_INSTANTIATE_BUILDERS(T)                 \
  template void PL_BuildLevelTables<T>(PlEngine<T>&); \
  template void PL_UpdateWbGain<T>(PlEngine<T>&);     \
  template void PL_BuildColorTables<T>(PlEngine<T>&); \
  template void PL_UpdateToneLut<T>(PlEngine<T>&);    \
  template void PL_BuildVignetTable<T>(PlEngine<T>&); \
  template void PL_BuildAcesCurves<T>(PlEngine<T>&);
ZECAM_INSTANTIATE_BUILDERS(uint8_t)
ZECAM_INSTANTIATE_BUILDERS(uint16_t)
#undef ZECAM_INSTANTIATE_BUILDERS

}  // namespace zecam
