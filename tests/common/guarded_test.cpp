/*
 * Checks that a Guarded holds no value at first, keeps what one lock stored for the next, and
 * stays damaged once an exception has unwound through a live access.
 */
#include "common/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tessivo {
namespace {

TEST(Guarded, StartsEmptyAndKeepsValues) {
  Guarded<std::string> g;
  EXPECT_FALSE(g.lock().value().has_value());
  g.lock().value() = "one";
  EXPECT_EQ(g.lock().value().value(), "one");
  EXPECT_FALSE(g.lock().damaged());
}

TEST(Guarded, AHolderThatUnwindsDamagesItForGood) {
  Guarded<std::string> g;
  try {
    // Held in a named local so that it is still alive when the throw unwinds this scope.
    auto access = g.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(g.lock().damaged());
  EXPECT_TRUE(g.lock().damaged());
}

}  // namespace
}  // namespace tessivo
