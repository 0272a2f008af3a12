// The CoCo speed table against what was measured on the CoCo's ROM: each
// delay's bit rate, and the PC rates at which a DLOAD loads.
#include "coco/coco_speeds.h"

#include <gtest/gtest.h>

#include <string>

namespace coco {
namespace {

// The ROM's bit time is 76.6 + 16 N cycles of 894,886 Hz.
double CocoBitRate(int delay) {
  return 894886.0 / (76.6 + 16.0 * delay);
}

TEST(CocoSpeedsTest, EachPortRateLiesInTheWindowItsDelayLoadsAt) {
  struct Measured {
    long nominal;
    int delay;
    double coco_sends;  // bits per second
    long lowest;        // PC rates that load
    long highest;
  };
  const Measured rows[] = {
      {1200, 44, 1146, 1100, 1214},
      {2400, 19, 2351, 2278, 2461},
      {4800, 7, 4744, 4684, 4944},
  };
  for (const Measured& row : rows) {
    SCOPED_TRACE(row.nominal);
    const std::optional<CocoSpeed> speed = CocoSpeedForRate(row.nominal);
    ASSERT_TRUE(speed.has_value());
    EXPECT_EQ(speed->dload_delay, row.delay);
    EXPECT_NEAR(CocoBitRate(speed->dload_delay), row.coco_sends, 1.0);
    EXPECT_GE(speed->port_rate, row.lowest);
    EXPECT_LE(speed->port_rate, row.highest);
    // Where the driver takes no custom rate, the nominal one still loads.
    EXPECT_GE(speed->nominal, row.lowest);
    EXPECT_LE(speed->nominal, row.highest);
  }
}

TEST(CocoSpeedsTest, AnswersTextsAndRatesFindTheirRow) {
  struct Case {
    std::string answer;
    const char* text;  // nullptr: no such speed
  };
  for (const Case& c :
       {Case{"3", "300"}, Case{"1", "1200"}, Case{"", "1200"}, Case{"2", "2400"}, Case{"4", "4800"},
        Case{"300", nullptr}, Case{"4800", nullptr}, Case{"9", nullptr}, Case{" 4", nullptr}}) {
    SCOPED_TRACE("answer '" + c.answer + "'");
    const std::optional<CocoSpeed> speed = CocoSpeedForAnswer(c.answer);
    ASSERT_EQ(speed.has_value(), c.text != nullptr);
    if (!speed) continue;
    EXPECT_EQ(speed->text, c.text);
    EXPECT_EQ(CocoSpeedForText(c.text)->nominal, speed->nominal);
    EXPECT_EQ(std::to_string(speed->nominal), c.text);
  }
  EXPECT_FALSE(CocoSpeedForRate(9600).has_value());
  EXPECT_FALSE(CocoSpeedForText("9600").has_value());
}

// The DLOAD options set the delays of 300 and 1200; the faster speeds have
// none, since ",1" would set 1200's delay again.
TEST(CocoSpeedsTest, OnlyTheSpeedsDloadCanSetCarryAnOption) {
  EXPECT_EQ(CocoSpeedForText("300")->dload_delay, 176);
  EXPECT_NEAR(CocoBitRate(176), 309, 1.0);
  EXPECT_EQ(CocoSpeedForText("300")->dload_option, ",0");
  EXPECT_EQ(CocoSpeedForText("1200")->dload_option, ",1");
  EXPECT_EQ(CocoSpeedForText("1200")->dload_delay, kPowerOnDloadDelay);
  EXPECT_EQ(CocoSpeedForText("2400")->dload_option, "");
  EXPECT_EQ(CocoSpeedForText("4800")->dload_option, "");
}

}  // namespace
}  // namespace coco
