// The handle exports, generated from the table in exports.def.
//
// Each row becomes one extern "C" function.  Since zecam.h declares every
// export, a row whose parameter types differ from the declaration does not
// compile: the table and the public header cannot drift apart.

#include <type_traits>

#include "api/api_trace.h"
#include "api/export_bodies.h"
#include "api/handle.h"
#include "api/hresult.h"
#include "api/ivexocam.h"
#include "api/log.h"
#include "api/rect.h"
#include "api/zecam.h"

namespace zecam {
namespace {

// What a null handle gets: 0x80070057, nothing, or a null pointer.
template <typename Result>
Result NullHandleAnswer() {
  if constexpr (std::is_void_v<Result>) {
    return;
  } else if constexpr (std::is_pointer_v<Result>) {
    return nullptr;
  } else {
    return E_INVALIDARG;
  }
}

// Callers pass rectangles as the public VexocamRect; the camera takes its
// own Rect.  A rectangle is copied in, and for an output copied back after
// the call, so the caller's record keeps whatever the operation left alone;
// a null rectangle stays null for the operation to answer.
class RectIn {
 public:
  explicit RectIn(const VexocamRect* caller) : caller_(caller) {
    if (caller != nullptr) rect_ = {caller->left, caller->top, caller->right, caller->bottom};
  }
  operator const Rect*() const { return caller_ != nullptr ? &rect_ : nullptr; }

 private:
  const VexocamRect* caller_;
  Rect rect_;
};

class RectOut {
 public:
  explicit RectOut(VexocamRect* caller) : caller_(caller) {
    if (caller != nullptr) rect_ = {caller->left, caller->top, caller->right, caller->bottom};
  }
  RectOut(const RectOut&) = delete;
  RectOut& operator=(const RectOut&) = delete;
  ~RectOut() {
    if (caller_ != nullptr) *caller_ = {rect_.left, rect_.top, rect_.right, rect_.bottom};
  }
  operator Rect*() { return caller_ != nullptr ? &rect_ : nullptr; }

 private:
  VexocamRect* caller_;
  Rect rect_;
};

// An export argument as the camera operation takes it.
template <typename T>
T Inward(T value) {
  return value;
}
RectIn Inward(const VexocamRect* rect) { return RectIn(rect); }
RectOut Inward(VexocamRect* rect) { return RectOut(rect); }

}  // namespace
}  // namespace zecam

// --- Generation -------------------------------------------------------------------------------
// A row's types T1..Tn become the parameters "HZecam h, T1 a1, ..., Tn an".

#define ZX_CAT(a, b) ZX_CAT_I(a, b)
#define ZX_CAT_I(a, b) a##b
#define ZX_COUNT(...) ZX_COUNT_I(__VA_ARGS__ __VA_OPT__(, ) 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define ZX_COUNT_I(_1, _2, _3, _4, _5, _6, _7, _8, n, ...) n

// ", T1 a1, T2 a2, ..."
#define ZX_PARAMS(...) ZX_CAT(ZX_PARAMS_, ZX_COUNT(__VA_ARGS__))(__VA_ARGS__)
#define ZX_PARAMS_0()
#define ZX_PARAMS_1(t1) , t1 a1
#define ZX_PARAMS_2(t1, t2) ZX_PARAMS_1(t1), t2 a2
#define ZX_PARAMS_3(t1, t2, t3) ZX_PARAMS_2(t1, t2), t3 a3
#define ZX_PARAMS_4(t1, t2, t3, t4) ZX_PARAMS_3(t1, t2, t3), t4 a4
#define ZX_PARAMS_5(t1, t2, t3, t4, t5) ZX_PARAMS_4(t1, t2, t3, t4), t5 a5
#define ZX_PARAMS_6(t1, t2, t3, t4, t5, t6) ZX_PARAMS_5(t1, t2, t3, t4, t5), t6 a6
#define ZX_PARAMS_7(t1, t2, t3, t4, t5, t6, t7) ZX_PARAMS_6(t1, t2, t3, t4, t5, t6), t7 a7
#define ZX_PARAMS_8(t1, t2, t3, t4, t5, t6, t7, t8) ZX_PARAMS_7(t1, t2, t3, t4, t5, t6, t7), t8 a8

// "f(1), f(2), ..." for as many arguments as the row has types.
#define ZX_EACH(f, ...) ZX_CAT(ZX_EACH_, ZX_COUNT(__VA_ARGS__))(f)
#define ZX_EACH_0(f)
#define ZX_EACH_1(f) f(1)
#define ZX_EACH_2(f) ZX_EACH_1(f), f(2)
#define ZX_EACH_3(f) ZX_EACH_2(f), f(3)
#define ZX_EACH_4(f) ZX_EACH_3(f), f(4)
#define ZX_EACH_5(f) ZX_EACH_4(f), f(5)
#define ZX_EACH_6(f) ZX_EACH_5(f), f(6)
#define ZX_EACH_7(f) ZX_EACH_6(f), f(7)
#define ZX_EACH_8(f) ZX_EACH_7(f), f(8)
#define ZX_ARG(n) a##n
#define ZX_INWARD(n) ::zecam::Inward(a##n)
#define ZX_ARGS(...) ZX_EACH(ZX_ARG, __VA_ARGS__)

// The trace line.  The format stays a literal at the call, so the compiler
// checks it against the converted arguments of every row.
#define ZX_TRACE(name, format, ...)                                 \
  [](auto... value) {                                               \
    if (::zecam::FlagSet(::zecam::kLogDebugMask))                   \
      ::zecam::ApiTrace(name, format, ::zecam::TraceArg(value)...); \
  }(__VA_ARGS__)

#define ZX_CAMERA_OR_RETURN(result)                       \
  ::zecam::IVexocam* const camera = ::zecam::CameraOf(h); \
  if (camera == nullptr) return ::zecam::NullHandleAnswer<result>()

#define ZECAM_FORWARD(op, format, ...)                                      \
  HRESULT Zecam_##op(HZecam h ZX_PARAMS(__VA_ARGS__)) {                     \
    ZX_TRACE("Vexocam_" #op, format, h __VA_OPT__(, ZX_ARGS(__VA_ARGS__))); \
    ZX_CAMERA_OR_RETURN(HRESULT);                                           \
    return camera->op(ZX_EACH(ZX_INWARD, __VA_ARGS__));                     \
  }

#define ZECAM_FORWARD_QUIET(op, ...)                    \
  HRESULT Zecam_##op(HZecam h ZX_PARAMS(__VA_ARGS__)) { \
    ZX_CAMERA_OR_RETURN(HRESULT);                       \
    return camera->op(ZX_EACH(ZX_INWARD, __VA_ARGS__)); \
  }

#define ZECAM_COMPANION(op, interface, iid, ...)                                                   \
  HRESULT Zecam_##op(HZecam h ZX_PARAMS(__VA_ARGS__)) {                                            \
    ZX_CAMERA_OR_RETURN(HRESULT);                                                                  \
    auto* const companion = ::zecam::exports::Companion<::zecam::interface>(camera, ::zecam::iid); \
    if (companion == nullptr) return ::zecam::E_NOTIMPL;                                           \
    return companion->op(ZX_ARGS(__VA_ARGS__));                                                    \
  }

#define ZECAM_OWN(result, op, format, ...)                                  \
  result Zecam_##op(HZecam h ZX_PARAMS(__VA_ARGS__)) {                      \
    ZX_TRACE("Vexocam_" #op, format, h __VA_OPT__(, ZX_ARGS(__VA_ARGS__))); \
    ZX_CAMERA_OR_RETURN(result);                                            \
    return ::zecam::exports::op(camera __VA_OPT__(, ZX_ARGS(__VA_ARGS__))); \
  }

#define ZECAM_OWN_QUIET(result, name, body, ...)                              \
  result name(HZecam h ZX_PARAMS(__VA_ARGS__)) {                              \
    ZX_CAMERA_OR_RETURN(result);                                              \
    return ::zecam::exports::body(camera __VA_OPT__(, ZX_ARGS(__VA_ARGS__))); \
  }

#define ZECAM_ALIAS(name, target, ...)                   \
  HRESULT name(HZecam h ZX_PARAMS(__VA_ARGS__)) {        \
    return target(h __VA_OPT__(, ZX_ARGS(__VA_ARGS__))); \
  }

#define ZECAM_SHARED(name, body, ...)                                    \
  HRESULT name(HZecam h ZX_PARAMS(__VA_ARGS__)) {                        \
    return ::zecam::exports::body(h __VA_OPT__(, ZX_ARGS(__VA_ARGS__))); \
  }

// Inside extern "C" a row that disagrees with its declaration in zecam.h is
// a conflicting declaration, not a silent overload.
extern "C" {
#include "api/exports.def"
}
