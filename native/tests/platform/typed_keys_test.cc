#include "platform/typed_keys.h"

#include <gtest/gtest.h>

namespace tellora::platform {
namespace {

using std::chrono::seconds;

TEST(TypedKeysLimit, EndsOnlyAWaitWithoutProgressOrPastTheLongest) {
  const TypedKeysLimit::Clock::time_point began{seconds(1000)};
  const TypedKeysLimit limit{began};
  const TypedKeysLimit::Clock::time_point never{};
  struct Case {
    int progress;  // seconds after `began`; below -1000: never
    int now;
    bool over;
  };
  const Case cases[] = {
      {-2000, 9, false},                   // no progress yet: quiet counts from the request
      {-2000, 10, true}, {-5, 9, false},   // progress before the request counts as none since
      {-5, 10, true},    {8, 17, false},   // the page took keys 8 s in: 10 s more from there
      {8, 18, true},     {50, 59, false},  // busy all along
      {59, 60, true},                      // but never longer than the longest wait
      {0, 10, true},
  };
  for (const Case& c : cases) {
    const auto progress = c.progress < -1000 ? never : began + seconds(c.progress);
    EXPECT_EQ(limit.over(began + seconds(c.now), progress), c.over)
        << "progress " << c.progress << " now " << c.now;
  }
}

}  // namespace
}  // namespace tellora::platform
