/*
 * Checks that a refusal counts as a failure and reads as file, colon and reason, and that a
 * StatusOr made from a success fails too.
 */
#include "common/status.h"

#include <gtest/gtest.h>

#include <string>

namespace precomma {
namespace {

TEST(StatusTest, ARefusalIsAFailureThatSaysItsReason) {
  const Status refusal = Status::Refusal("in.txt", "TEXT cannot be written in SHIFT_JIS");
  EXPECT_FALSE(refusal.ok());
  EXPECT_TRUE(refusal.refused());
  EXPECT_EQ("in.txt: TEXT cannot be written in SHIFT_JIS", refusal.ToString());
}

TEST(StatusTest, ASuccessWithoutAValueIsAFailure) {
  // Status() is a success, which the constructor replaces with a kNoValue failure.
  const StatusOr<std::string> none = Status();
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(MakeError(PrecommaError::kNoValue), none.status().error());
  const StatusOr<std::string> value = std::string("value");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ("value", *value);
}

}  // namespace
}  // namespace precomma
