// Neutral bodies of the table builders; see the header.

#include "pipeline/pl_table_builders.h"

#include <vector>

namespace zecam {
namespace {

// table[v] = v for every entry of `count` tables of `n` entries.
template <typename T>
void FillIdentity(std::vector<T>& tables, size_t count, size_t n) {
  tables.resize(count * n);
  for (size_t t = 0; t < count; ++t)
    for (size_t v = 0; v < n; ++v) tables[t * n + v] = static_cast<T>(v);
}

}  // namespace

template <typename T>
void PL_BuildLevelTables(PlEngine<T>& e) {
  FillIdentity(e.levelLut, 4, PlEngine<T>::kTableSize);
}

template <typename T>
void PL_BuildColorTables(PlEngine<T>& e) {
  constexpr size_t n = PlEngine<T>::kTableSize;
  constexpr int32_t kOne = 1 << 14;  // 14 fraction bits
  e.matrixTables.assign(9 * n, 0);
  for (size_t k = 0; k < 3; ++k)
    for (size_t v = 0; v < n; ++v) e.matrixTables[(4 * k) * n + v] = static_cast<int32_t>(v) << 14;
  for (int i = 0; i < 9; ++i) {
    const bool diagonal = i % 4 == 0;
    e.hsMatrix[i] = diagonal ? 1.0 : 0.0;
    e.matrixFixed[i] = diagonal ? kOne : 0;
  }
}

template <typename T>
void PL_UpdateToneLut(PlEngine<T>& e) {
  FillIdentity(e.toneLut, 1, PlEngine<T>::kTableSize);
}

template <typename T>
void PL_BuildVignetTable(PlEngine<T>& e) {
  PL_BuildVignetTable(e, e.rawWidth, e.rawHeight, e.vignetIndex, e.vignetGain);
}
template <typename T>
void PL_BuildVignetTable(const PlEngine<T>&, int, int, std::vector<int32_t>&,
                         std::vector<double>&) {}
template <typename T>
void PL_BuildAcesCurves(PlEngine<T>&) {}

template <typename T>
const T* PL_CurveTable(const PlEngine<T>& e) {
  const uint32_t mode = e.settings.procFlags & kProcCurveMask;
  if (!mode) return nullptr;
  if (e.userCurve) return e.userCurve;
  if (mode & kProcCurve1) return nullptr;  // the fixed curves are not built yet
  const auto& filmic = [&e]() -> const std::vector<T>& {
    if constexpr (sizeof(T) == 1) {
      return e.acesCurve8;
    } else {
      return e.acesCurve16;
    }
  }();
  return filmic.empty() ? nullptr : filmic.data();
}

#define ZECAM_INSTANTIATE_BUILDERS(T)                                                       \
  template void PL_BuildLevelTables<T>(PlEngine<T>&);                                       \
  template void PL_BuildColorTables<T>(PlEngine<T>&);                                       \
  template void PL_UpdateToneLut<T>(PlEngine<T>&);                                          \
  template void PL_BuildVignetTable<T>(PlEngine<T>&);                                       \
  template void PL_BuildVignetTable<T>(const PlEngine<T>&, int, int, std::vector<int32_t>&, \
                                       std::vector<double>&);                               \
  template void PL_BuildAcesCurves<T>(PlEngine<T>&);                                        \
  template const T* PL_CurveTable<T>(const PlEngine<T>&);
ZECAM_INSTANTIATE_BUILDERS(uint8_t)
ZECAM_INSTANTIATE_BUILDERS(uint16_t)
#undef ZECAM_INSTANTIATE_BUILDERS

}  // namespace zecam
