// The configuration object under concurrent access (run under TSan too).

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "api/implcfg.h"

namespace zecam {
namespace {

// Settings calls and one-push results write the tree from different threads.
TEST(ImplcfgThreads, PutAndGetFromTwoThreads) {
  Implcfg cfg("QH01", "eeprom");
  constexpr int kRounds = 5000;
  std::thread writer([&] {
    for (int i = 0; i < kRounds; ++i) {
      cfg.PutInt("WBGainR", i);
      cfg.PutU8("Cg", static_cast<uint8_t>(i));
    }
  });
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      cfg.PutInt(("Key" + std::to_string(i % 50)).c_str(), i);
      const int32_t v = cfg.GetIntOr("WBGainR", 0);
      EXPECT_GE(v, 0);
      EXPECT_LT(v, kRounds);
    }
  });
  writer.join();
  other.join();
  EXPECT_EQ(cfg.GetIntOr("WBGainR", 0), kRounds - 1);
  std::string sink;
  EXPECT_EQ(cfg.dump_to_eeprom([&](uint32_t, const uint8_t* d, uint32_t n) {
    sink.assign(reinterpret_cast<const char*>(d), n);
    return static_cast<HRESULT>(n);
  }),
            S_OK);
}

}  // namespace
}  // namespace zecam
