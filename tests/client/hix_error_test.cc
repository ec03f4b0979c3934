#include "hix_error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <type_traits>

// A handler of std::runtime_error catches a hix_error: a public,
// unambiguous base.
static_assert(std::is_convertible_v<hix_error*, std::runtime_error*>,
              "hix_error is caught as std::runtime_error");

namespace {

TEST(HixErrorTest, CodeTexts) {
  struct Case {
    int code;
    const char* text;
  };
  // -4 and 7 have no name and fall back to "hix error". The last code is the smallest int, written
  // as a subtraction because 2147483648 does not fit an int.
  const Case kCases[] = {
      {0, "hix no error (0)"},
      {-1, "hix internal error (-1)"},
      {-2, "hix service error (-2)"},
      {-3, "hix timeout (-3)"},
      {-21, "hix transport busy (-21)"},
      {-4, "hix error (-4)"},
      {7, "hix error (7)"},
      {-2147483647 - 1, "hix error (-2147483648)"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(hix_error::error_code_to_string(c.code), c.text) << c.code;
  }
}

TEST(HixErrorTest, TextIsContextThenCode) {
  EXPECT_STREQ(hix_error(-3, "hix_client_init() failed").what(),
               "hix_client_init() failed: hix timeout (-3)");
  // An empty context still leaves the separator in front.
  EXPECT_STREQ(hix_error(-1, "").what(), ": hix internal error (-1)");
}

// Runs after the static objects made after its registration are destroyed.
void print_text_at_exit() { std::fputs(hix_error::error_code_to_string(-3).c_str(), stderr); }

TEST(HixErrorTest, TextsLastUntilTheProcessEnds) {
  // A fresh process, so that the table is first used after the handler is
  // registered.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit undoes registrations and static construction in reverse order, so a table with a
  // destructor would be gone before the handler reads it.
  EXPECT_EXIT(
      {
        std::atexit(print_text_at_exit);
        hix_error::error_code_to_string(0);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^hix timeout \\(-3\\)$");
}

}  // namespace
