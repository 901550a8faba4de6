// The automatic-exposure search; see the header.
//
// Notation of the comments: T the target, B/E/G the reference brightness,
// time and gain, Emin..Emax and Gmin..Gmax the bounds of the step, tol the
// brightness slack of the references (4 under mains light, 2 with DC).

#include "pipeline/pl_auto_exposure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "api/log.h"

namespace zecam {
namespace {

constexpr uint8_t kLight60Hz = 0, kLight50Hz = 1;
constexpr uint64_t kPeriod50Hz = 10000;
// Ratio of two references beyond which a bracket is too wide to trust.
constexpr double kWideBracket = 5;
// A step that moved the brightness by less than this share of the
// remaining error means the references no longer describe the scene.
constexpr double kSmallProgress = 0.1;

const char* const kTag = "AutoExposure";

// Whether a span of time is one flicker period: the periods of 60 Hz light
// are 8333 or 8334 us long, as whole microseconds of 25000/3.
bool OnePeriod(int64_t span, int64_t period) { return span >= period && span <= period + 1; }

template <typename V>
V ClampTo(V v, V lo, V hi) {
  return std::max(lo, std::min(v, std::max(lo, hi)));
}

// The state of one step: the engine, its bounds and the settings it uses.
template <typename T>
class AeSearch {
 public:
  AeSearch(PlEngine<T>& e, const AeBounds& b)
      : e_(e),
        s_(e.settings),
        b_(b),
        target_(s_.aeTarget),
        policy_(std::min<uint8_t>(s_.aePolicy, 3)),
        mains_(s_.lightFrequency != kLightFrequencyDc),
        tol_(mains_ ? 4 : 2) {}

  int Step(const RawFrame& frame, int32_t nbri);

 private:
  bool Once() const { return s_.aeEnable == 2; }
  uint32_t Q(uint64_t t) const { return AeQuantizeTime(e_, t); }

  // Sets the time and gain the policy controls to their minima.
  void JumpToMinimum() {
    if (policy_ != 2) s_.expoTime = b_.emin;
    if (policy_ != 0) s_.expoGain = b_.gmin;
  }
  // Policy 1 at a raised gain: the gain goes into the time.
  bool CanMoveGainIntoTime() const {
    return policy_ == 1 && s_.expoGain != b_.gmin && s_.expoTime < b_.emax;
  }
  void MoveGainIntoTime() {
    const uint64_t gmin = std::max<uint16_t>(b_.gmin, 1);
    const uint64_t t = (uint64_t{s_.expoGain} * s_.expoTime + gmin / 2) / gmin;
    // A time beyond the 32-bit range is as long as the search may go.
    s_.expoTime = t > UINT32_MAX ? b_.emax : Q(t);
    s_.expoGain = b_.gmin;
  }
  // Policy 3 at a raised time: the time goes into the gain.
  bool CanMoveTimeIntoGain() const {
    return policy_ == 3 && s_.expoTime != b_.emin && s_.expoGain < b_.gmax;
  }
  void MoveTimeIntoGain() {
    const double emin = std::max<uint32_t>(b_.emin, 1);
    const double g = static_cast<double>(s_.expoTime) / emin * s_.expoGain;
    // Saturates; the next frame's range check brings it to Gmax.
    s_.expoGain = static_cast<uint16_t>(std::min(g, double{UINT16_MAX}));
    s_.expoTime = b_.emin;
  }

  // Reference i := (nbri, time, gain), time and gain as the policy uses them.
  void Record(int i, int32_t nbri) {
    e_.aeRefBri[i] = nbri;
    if (policy_ != 2) e_.aeRefExpoTime[i] = s_.expoTime;
    if (policy_ != 0) e_.aeRefGain[i] = s_.expoGain;
  }
  void RecordAll(int i, int32_t nbri) {
    e_.aeRefBri[i] = nbri;
    e_.aeRefExpoTime[i] = s_.expoTime;
    e_.aeRefGain[i] = s_.expoGain;
  }
  void Copy(int from, int to) {
    e_.aeRefBri[to] = e_.aeRefBri[from];
    e_.aeRefExpoTime[to] = e_.aeRefExpoTime[from];
    e_.aeRefGain[to] = e_.aeRefGain[from];
  }
  // Whether the values the policy controls differ from reference i.
  bool Differs(int i) const {
    const bool time = e_.aeRefExpoTime[i] != s_.expoTime;
    const bool gain = e_.aeRefGain[i] != s_.expoGain;
    if (policy_ == 0) return time;
    if (policy_ == 2) return gain;
    return time || gain;
  }
  bool DiffersInBoth(int i) const {
    return e_.aeRefExpoTime[i] != s_.expoTime || e_.aeRefGain[i] != s_.expoGain;
  }

  // Starts the search over from this frame: 1 when it changed the exposure
  // by itself, 0 with a proposal in `p`.
  int Restart(int32_t nbri, AeProposal* p) {
    if (nbri > kAeOverExposed) {
      JumpToMinimum();
      e_.aeStatus = 0;
      return 1;
    }
    if (CanMoveGainIntoTime()) {
      MoveGainIntoTime();
      e_.aeStatus = 0;
      return 1;
    }
    if (CanMoveTimeIntoGain()) {
      MoveTimeIntoGain();
      e_.aeStatus = 0;
      return 1;
    }
    Record(0, nbri);
    e_.aeStatus = 1;
    *p = AeCalcNext(e_, b_);
    return 0;
  }

  // Ends once mode without stability.
  int Leave() {
    e_.aeState = 0;
    e_.aeStatus = 0;
    s_.aeEnable = 0;
    return kAeOnceFailed;
  }

  // The search state machine: updates the references and proposes the next
  // exposure.  False when the step ends without a proposal.
  bool Search(int32_t nbri, AeProposal* p);
  // Applies a proposal: kAeNothing, or kAeOnceFailed when once mode can
  // make no further progress.
  int Apply(const AeProposal& p);

  PlEngine<T>& e_;
  PlSettings& s_;
  const AeBounds b_;
  const int32_t target_;
  const uint8_t policy_;
  const bool mains_;
  const int32_t tol_;
};

template <typename T>
bool AeSearch<T>::Search(int32_t nbri, AeProposal* p) {
  const int32_t t = target_;
  int32_t* bri = e_.aeRefBri;
  const int status = e_.aeStatus;
  if (status >= 1 && status <= 4 && (status < 3 || policy_ == 1) &&
      AeConditionChanged(e_, nbri, b_)) {
    ZLOG_DEBUG("%s: condition changed from %d: %d", kTag, status, nbri);
    return Restart(nbri, p) == 0;
  }
  switch (status) {
    case 0:
      if (CanMoveGainIntoTime()) {
        MoveGainIntoTime();
        return false;
      }
      if (CanMoveTimeIntoGain()) {
        MoveTimeIntoGain();
        return false;
      }
      Record(0, nbri);
      e_.aeStatus = 1;
      break;
    case 1:
      if (nbri < t && bri[0] > t) {
        // Crossed to the dark side: the old reference is the bright end.
        if (Differs(0)) {
          Copy(0, 1);
          e_.aeLastBri = static_cast<uint32_t>(nbri);
          e_.aeStatus = 2;
        }
        Record(0, nbri);
      } else if (nbri >= t && bri[0] < t) {
        if (Differs(0)) {
          Record(1, nbri);
          e_.aeLastBri = static_cast<uint32_t>(nbri);
          e_.aeStatus = 2;
        } else {
          Record(0, nbri);
        }
      } else {
        Record(0, nbri);
      }
      break;
    case 2:
      Record(nbri < t ? 0 : 1, nbri);
      e_.aeLastBri = static_cast<uint32_t>(nbri);
      // One flicker period between the ends: time is settled, the gain goes on.
      if (policy_ == 1 && mains_ &&
          OnePeriod(int64_t{e_.aeRefExpoTime[1]} - e_.aeRefExpoTime[0], Q(1)) &&
          s_.expoTime == e_.aeRefExpoTime[0]) {
        e_.aeStatus = 3;
        e_.aeRefExpoTime[2] = e_.aeRefExpoTime[0];
        bri[2] = nbri;
        e_.aeRefGain[2] = b_.gmin;
      }
      break;
    case 3:
      if (policy_ != 1) return false;
      if (nbri < t) {
        if (bri[2] > t && DiffersInBoth(2)) {
          Copy(2, 3);
          e_.aeLastBri = static_cast<uint32_t>(nbri);
          e_.aeStatus = 4;
        }
        RecordAll(2, nbri);
      } else if (bri[2] < t) {
        if (DiffersInBoth(2)) {
          RecordAll(3, nbri);
          e_.aeLastBri = static_cast<uint32_t>(nbri);
          e_.aeStatus = 4;
        } else {
          bri[2] = nbri;
        }
      } else {
        RecordAll(2, nbri);
      }
      break;
    case 4:
      if (policy_ != 1) return false;
      RecordAll(nbri < t ? 2 : 3, nbri);
      e_.aeLastBri = static_cast<uint32_t>(nbri);
      break;
    default:
      e_.aeStatus = 0;
      return false;
  }
  *p = AeCalcNext(e_, b_);
  return true;
}

template <typename T>
int AeSearch<T>::Apply(const AeProposal& p) {
  if (Once()) {
    const bool time_same = p.time == s_.expoTime;
    const bool gain_same = p.gain == s_.expoGain;
    const bool same = policy_ == 0 ? time_same : policy_ == 2 ? gain_same : time_same && gain_same;
    if (same) {
      ZLOG_DEBUG(
          "%s: once ae exit without stable, step is too big and cal result is the same as the "
          "previous one: %d, threshold = %d",
          kTag, static_cast<int>(e_.aeRefBri[0]), static_cast<int>(s_.aeThreshold));
      return Leave();
    }
  }
  if (policy_ != 2)
    s_.expoTime = static_cast<uint32_t>(ClampTo<int64_t>(p.time, b_.emin, b_.emax));
  if (policy_ != 0)
    s_.expoGain = static_cast<uint16_t>(ClampTo<int64_t>(p.gain, b_.gmin, b_.gmax));
  if (!mains_) {
    // Under DC light the fine steps of the first stage need no second one.
    if (policy_ == 1 && s_.expoTime < b_.emax) s_.expoGain = b_.gmin;
    if (policy_ == 3 && s_.expoGain < b_.gmax) s_.expoTime = e_.aeMinTime;
  }
  return kAeNothing;
}

template <typename T>
int AeSearch<T>::Step(const RawFrame& frame, int32_t nbri) {
  const uint32_t interval = static_cast<uint32_t>(std::max(e_.model->ae_frame_interval, 0));
  bool ready = frame.expo_time == s_.expoTime && frame.expo_gain == s_.expoGain;
  if (!ready) {
    ++e_.aeFrameCount;
    ready = interval != 0 && e_.aeFrameCount % interval == 0;
  }
  e_.aeState = 0;
  const int threshold = static_cast<int>(s_.aeThreshold);

  if (nbri > kAeOverExposed) {
    ZLOG_DEBUG("%s: over exposure, nBri = %d, aeStatus = %d, autoexpo = %d", kTag, nbri,
               e_.aeStatus, s_.aeEnable);
    // At the minimum of what the policy controls, once mode has nowhere to go.
    const bool at_min = (policy_ == 2 || s_.expoTime == b_.emin) &&
                        (policy_ == 0 || s_.expoGain == b_.gmin);
    if (Once() && ready && at_min) {
      ZLOG_DEBUG("%s: once ae exit without stable, over exposure: %d, threshold = %d", kTag, nbri,
                 threshold);
      return Leave();
    }
    if (e_.aeStatus == 0 || (e_.aeStatus == 1 && e_.aeRefBri[0] > kAeOverExposed)) {
      JumpToMinimum();
      return kAeNothing;
    }
  }

  // Range enforcement: one correction a frame, and the search starts over.
  const auto correct = [&](auto& field, auto value) {
    field = value;
    e_.aeStatus = 0;
    return kAeNothing;
  };
  if (policy_ != 2) {
    if (mains_) {
      const uint32_t q = Q(s_.expoTime);
      if ((q > s_.expoTime ? q - s_.expoTime : s_.expoTime - q) > 9)
        return correct(s_.expoTime, q);
    }
    if (s_.expoTime < b_.emin) return correct(s_.expoTime, b_.emin);
    if (s_.expoTime > b_.emax) return correct(s_.expoTime, b_.emax);
  }
  if (policy_ != 0) {
    if (s_.expoGain < b_.gmin) return correct(s_.expoGain, b_.gmin);
    if (s_.expoGain > b_.gmax) return correct(s_.expoGain, b_.gmax);
  }

  if (!ready) return kAeNothing;
  if (nbri == 0) nbri = 1;

  if (std::abs(nbri - target_) < threshold) {
    e_.aeStatus = 0;
    e_.aeState = 1;
    if (Once()) {
      s_.aeEnable = 0;
      ZLOG_DEBUG("%s: stable now, once finish: %d, threshold = %d", kTag, nbri, threshold);
    } else {
      ZLOG_DEBUG("%s: stable now: %d, threshold = %d", kTag, nbri, threshold);
    }
    return kAeStable;
  }

  const int32_t* bri = e_.aeRefBri;
  const uint32_t* et = e_.aeRefExpoTime;
  const int32_t* g = e_.aeRefGain;
  ZLOG_DEBUG(
      "%s: nBri = %d, aeStatus = %d, aeRefBri[0] = %d, aeRefBri[1] = %d, aeRefBri[2] = %d, "
      "aeRefBri[3] = %d",
      kTag, nbri, e_.aeStatus, bri[0], bri[1], bri[2], bri[3]);
  ZLOG_DEBUG(
      "%s: nBri = %d, aeStatus = %d, aeRefExpoTime[0] = %u, aeRefExpoTime[1] = %u, "
      "aeRefExpoTime[2] = %u, aeRefExpoTime[3] = %u",
      kTag, nbri, e_.aeStatus, et[0], et[1], et[2], et[3]);
  ZLOG_DEBUG(
      "%s: nBri = %d, aeStatus = %d, aeRefGain[0] = %d, aeRefGain[1] = %d, aeRefGain[2] = %d, "
      "aeRefGain[3] = %d",
      kTag, nbri, e_.aeStatus, g[0], g[1], g[2], g[3]);

  if (Once()) {
    const bool time_max = s_.expoTime == b_.emax, gain_max = s_.expoGain == b_.gmax;
    const bool time_min = s_.expoTime == b_.emin, gain_min = s_.expoGain == b_.gmin;
    if (nbri < target_) {
      const bool stuck = policy_ == 0 ? time_max : policy_ == 2 ? gain_max : time_max && gain_max;
      if (stuck) {
        ZLOG_DEBUG("%s: once ae exit without stable, too dark: %d, threshold = %d", kTag, nbri,
                   threshold);
        return Leave();
      }
    } else {
      const bool stuck = policy_ == 0 ? time_min : policy_ == 2 ? gain_min : time_min && gain_min;
      if (stuck) {
        ZLOG_DEBUG("%s: once ae exit without stable, too bright : %d, threshold = %d", kTag, nbri,
                   threshold);
        return Leave();
      }
    }
  }

  AeProposal p{static_cast<int64_t>(s_.expoTime), static_cast<int64_t>(s_.expoGain)};
  if (!Search(nbri, &p)) return kAeNothing;
  return Apply(p);
}

}  // namespace

uint64_t QuantizeExposure(uint8_t light_frequency, uint32_t expo_max, uint64_t time) {
  if (light_frequency == kLight60Hz) {
    // Periods of 25000/3 us, counted on three times the time.
    uint64_t n = 3 * time / 25000;
    if (3 * time % 25000 > 12499) ++n;
    if (n == 0) return 8333;
    const uint64_t t = n * 25000 / 3;
    return t > expo_max ? (n - 1) * 25000 / 3 : t;
  }
  if (light_frequency == kLight50Hz) {
    uint64_t n = time / kPeriod50Hz;
    if (time % kPeriod50Hz > kPeriod50Hz / 2 - 1) ++n;
    if (n == 0) return kPeriod50Hz;
    const uint64_t t = n * kPeriod50Hz;
    return t > expo_max ? t - kPeriod50Hz : t;
  }
  return time;
}

template <typename T>
uint32_t AeQuantizeTime(const PlEngine<T>& e, uint64_t time) {
  return static_cast<uint32_t>(
      std::min<uint64_t>(QuantizeExposure(e.settings.lightFrequency, e.expoMax, time), UINT32_MAX));
}

template <typename T>
AeBounds AeBoundsOf(const PlEngine<T>& e) {
  return AeBounds{AeQuantizeTime(e, e.aeMinTime), AeQuantizeTime(e, e.aeMaxTime), e.aeMinGain,
                  e.aeMaxGain};
}

template <typename T>
AeProposal AeCalcNext(const PlEngine<T>& e, const AeBounds& b) {
  const PlSettings& s = e.settings;
  const uint8_t policy = std::min<uint8_t>(s.aePolicy, 3);
  const bool mains = s.lightFrequency != kLightFrequencyDc;
  const int64_t target = s.aeTarget;
  const int32_t* bri = e.aeRefBri;
  const int64_t e0 = e.aeRefExpoTime[0], e1 = e.aeRefExpoTime[1], e2 = e.aeRefExpoTime[2];
  const int64_t g0 = e.aeRefGain[0], g1 = e.aeRefGain[1], g2 = e.aeRefGain[2],
                g3 = e.aeRefGain[3];
  const int64_t step = AeQuantizeTime(e, 1);  // one flicker period
  AeProposal p{static_cast<int64_t>(s.expoTime), static_cast<int64_t>(s.expoGain)};
  const auto scaled = [](double x, int64_t v) { return static_cast<int64_t>(x * v); };
  // Interpolation towards the target between a dark (i) and a bright (j)
  // reference; truncating integer arithmetic.
  const auto between = [&](int64_t vi, int64_t vj, int i, int j) {
    const int64_t span = int64_t{bri[j]} - bri[i];
    return span == 0 ? vj : vj + (target - bri[j]) * (vj - vi) / span;
  };

  switch (e.aeStatus) {
    case 1: {
      const double x = std::clamp(static_cast<double>(target) / std::max(bri[0], 1), 0.1, 10.0);
      if (policy == 0) {
        p.time = scaled(x, e0);
      } else if (policy == 2) {
        p.gain = scaled(x, g0);
      } else if (policy == 1) {
        const bool brighter = x > 1;
        if (brighter ? e0 == b.emax : g0 > b.gmin) {
          p.time = brighter ? b.emax : e0;
          p.gain = scaled(x, g0);
        } else {
          p.time = AeQuantizeTime(e, static_cast<uint64_t>(std::max<int64_t>(scaled(x, e0), 0)));
          // Under mains light a step must move at least one period.
          if (mains && p.time == e0) p.time = brighter ? e0 + step : e0 - step;
          p.gain = b.gmin;
        }
      } else {
        const bool brighter = x > 1;
        if (brighter ? g0 == b.gmax : e0 == b.emin) {
          p.time = brighter ? scaled(x, e0) : b.emin;
          p.gain = brighter ? g0 : scaled(x, g0);
        } else {
          p.time = brighter ? b.emin : scaled(x, e0);
          p.gain = brighter ? scaled(x, g0) : g0;
        }
      }
      break;
    }
    case 2: {
      // A bright end beyond over-exposure says little about the scene: move
      // only part of the way.
      const bool over = bri[1] > kAeOverExposed;
      const int64_t time = over ? e0 + (e1 - e0) / 4 : between(e0, e1, 0, 1);
      const int64_t gain = over ? (g0 + g1) / 2 : between(g0, g1, 0, 1);
      if (policy == 0) {
        p.time = time;
      } else if (policy == 2) {
        p.gain = gain;
      } else if (policy == 1) {
        if (e0 == b.emax) {
          p.time = b.emax;
          p.gain = gain;
        } else {
          p.time = AeQuantizeTime(e, static_cast<uint64_t>(std::max<int64_t>(time, 0)));
          p.gain = b.gmin;
          if (mains) {
            if (e1 - e0 <= step + 1)
              p.time = e0;
            else if (p.time == e0)
              p.time = e0 + step;
            else if (p.time == e1)
              p.time = e1 - step;
          }
        }
      } else {
        if (g0 == b.gmax) {
          p.gain = b.gmax;
          p.time = time;
        } else {
          p.gain = gain;
          p.time = b.emin;
        }
      }
      break;
    }
    case 3:
      p.time = e2;
      p.gain = scaled(std::min(static_cast<double>(target) / std::max(bri[2], 1), 10.0), g2);
      break;
    case 4:
      p.time = e2;
      p.gain = bri[3] > kAeOverExposed ? (g2 + g3) / 2 : between(g2, g3, 2, 3);
      break;
    default:
      break;
  }
  p.time = AeQuantizeTime(e, static_cast<uint64_t>(std::max<int64_t>(p.time, 0)));
  return p;
}

template <typename T>
bool AeConditionChanged(const PlEngine<T>& e, int32_t nbri, const AeBounds& b) {
  const PlSettings& s = e.settings;
  const uint8_t policy = std::min<uint8_t>(s.aePolicy, 3);
  const int32_t tol = s.lightFrequency != kLightFrequencyDc ? 4 : 2;
  const int32_t target = s.aeTarget;
  const int32_t threshold = static_cast<int32_t>(s.aeThreshold);
  const int32_t* bri = e.aeRefBri;
  const uint32_t* t = e.aeRefExpoTime;
  const int32_t* g = e.aeRefGain;
  const auto ratio = [](double a, double b) { return b == 0 ? HUGE_VAL : a / b; };

  // Whether the last step moved the brightness too little for the error
  // left; with no movement at all, whether the bracket is still worth
  // narrowing (`unmoved`).
  const auto stalled = [&](const auto& unmoved) {
    const int32_t h = std::abs(nbri - static_cast<int32_t>(e.aeLastBri));
    if (h > 0) return ratio(h, std::abs(nbri - target)) < kSmallProgress;
    if (nbri > kAeOverExposed) return true;
    return unmoved();
  };
  const auto time_rule = [&] {
    if (t[0] < t[1]) return ratio(t[1], t[0]) > kWideBracket;
    if (t[1] >= e.aeMaxTime) return false;
    return threshold < bri[1] - bri[0];
  };
  const auto gain_rule = [&] {
    if (g[0] < g[1]) return ratio(g[1], g[0]) > kWideBracket;
    return g[1] < b.gmax && threshold < bri[1] - bri[0];
  };

  switch (e.aeStatus) {
    case 1:
    case 3: {
      const int32_t ref = e.aeStatus == 1 ? bri[0] : bri[2];
      return ref > target ? nbri > ref + tol : nbri < ref - tol;
    }
    case 2: {
      if (bri[1] < target - tol || bri[0] > target + tol || nbri < bri[0] - tol ||
          nbri > bri[1] + tol)
        return true;
      bool inverted = false;
      if (policy == 0) inverted = t[1] < t[0];
      if (policy == 2) inverted = g[1] < g[0];
      if (policy == 1) inverted = g[1] < g[0] || (g[1] == g[0] && t[1] < t[0]);
      if (policy == 3) inverted = t[1] < t[0] || (t[1] == t[0] && g[1] < g[0]);
      if (inverted) return true;
      return stalled([&] {
        switch (policy) {
          case 0:
            return time_rule();
          case 2:
            return gain_rule();
          case 1:
            if (t[0] < t[1]) return ratio(t[1], t[0]) > kWideBracket;
            if (t[1] >= e.aeMaxTime) return gain_rule();
            return threshold < bri[1] - bri[0];
          default:
            if (g[0] < g[1]) return ratio(g[1], g[0]) > kWideBracket;
            if (g[1] < b.gmax) return threshold < bri[1] - bri[0];
            return time_rule();
        }
      });
    }
    case 4:
      if (bri[3] < target - tol || bri[2] > target + tol || nbri < bri[2] - tol ||
          nbri > bri[3] + tol)
        return true;
      return stalled([&] {
        if (g[2] < g[3]) return ratio(g[3], g[2]) > kWideBracket;
        return g[3] < b.gmax && threshold < bri[3] - bri[2];
      });
    default:
      return false;
  }
}

template <typename T>
int AutoExposure(PlEngine<T>& e, const RawFrame& frame, const Rect* roi) {
  AeWindow window;
  {
    MutexLock lock(e.settingsLock);
    window.rect = e.aeRectPx;
    window.percent = e.settings.aePercent;
  }
  const std::optional<int32_t> nbri = AeMeasure(e, window, frame, roi);
  if (!nbri) return kAeNothing;
  MutexLock lock(e.settingsLock);
  AeSearch<T> search(e, AeBoundsOf(e));
  return search.Step(frame, *nbri);
}

#define ZECAM_INSTANTIATE_AE(T)                                                        \
  template uint32_t AeQuantizeTime<T>(const PlEngine<T>&, uint64_t);                   \
  template AeBounds AeBoundsOf<T>(const PlEngine<T>&);                                 \
  template AeProposal AeCalcNext<T>(const PlEngine<T>&, const AeBounds&);              \
  template bool AeConditionChanged<T>(const PlEngine<T>&, int32_t, const AeBounds&);   \
  template int AutoExposure<T>(PlEngine<T>&, const RawFrame&, const Rect*);
ZECAM_INSTANTIATE_AE(uint8_t)
ZECAM_INSTANTIATE_AE(uint16_t)
#undef ZECAM_INSTANTIATE_AE

}  // namespace zecam
