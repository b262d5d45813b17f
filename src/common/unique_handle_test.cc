/*
 * Checks when UniqueHandle closes what it holds, using a fake handle type that records each close
 * in order. The record is static and shared by the tests, so each clears it first.
 */
#include "common/unique_handle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace precomma {
namespace {

/// Handles that are numbers, whose closes are recorded; 13 fails to close.
struct FakeTraits {
  using Value = int;
  static int Invalid() { return 0; }
  static bool IsValid(int value) { return value != 0; }
  static bool Close(int value) {
    closed.push_back(value);
    return value != 13;
  }
  static std::vector<int> closed;
};
std::vector<int> FakeTraits::closed;

using FakeHandle = UniqueHandle<FakeTraits>;

TEST(UniqueHandleTest, EveryHandleIsClosedOnceAndOnlyByItsOwner) {
  FakeTraits::closed.clear();
  {
    FakeHandle first(1);
    FakeHandle second(2);
    second = std::move(first);  // closes 2
    FakeHandle third(std::move(second));
    FakeHandle given(3);
    EXPECT_EQ(3, given.release());
    // Neither this nor the released 3 leaves anything to close, so 0 and 3 stay out of the record.
    FakeHandle none(FakeTraits::Invalid());
    third.reset(4);  // closes 1
  }                  // closes 4
  EXPECT_EQ((std::vector<int>{2, 1, 4}), FakeTraits::closed);
}

TEST(UniqueHandleTest, CloseSaysWhetherTheSystemClosedIt) {
  FakeTraits::closed.clear();
  FakeHandle failing(13);
  EXPECT_FALSE(failing.Close());
  // Close() gives up the value before closing it, so the destructor does not try 13 again.
  EXPECT_FALSE(failing.valid());
  FakeHandle closing(5);
  EXPECT_TRUE(closing.Close());
  EXPECT_TRUE(FakeHandle().Close());
  EXPECT_EQ((std::vector<int>{13, 5}), FakeTraits::closed);
}

}  // namespace
}  // namespace precomma
