// The client's log macros. Each line is "<function>:<line>, " + fmt, written
// to the Android log under the sensor logging tag when the sensor logging
// level reaches the line's class, and copied to standard error with a
// trailing newline when the sensor logging library asks for it. Arguments
// are evaluated once, and not at all when the level suppresses the line.
//
// The _AS forms name `func` in the head in place of the calling function: a
// helper that writes lines on behalf of the function that called it passes
// that function's __func__.
#pragma once

#include <android/log.h>
#include <voskel/voskel.h>

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

namespace vum_log_internal {

// Writes one line that passed the level. The arguments are formatted once,
// so that the standard-error copy is the text of the Android log line.
// Hidden: each library and program that logs has its own copy.
[[gnu::format(printf, 2, 3), gnu::visibility("hidden")]] inline void write(int prio,
                                                                           const char* fmt, ...) {
  char small[512];
  std::string large;
  const char* text = small;
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, fmt, args);
  if (n < 0) {
    small[0] = '\0';
  } else if (static_cast<size_t>(n) >= sizeof small) {
    try {
      large.resize(static_cast<size_t>(n) + 1);
      std::vsnprintf(&large[0], large.size(), fmt, again);
      large.resize(static_cast<size_t>(n));
      text = large.c_str();
    } catch (const std::bad_alloc&) {
      // Written as far as the small buffer holds it.
    }
  }
  va_end(again);
  va_end(args);
  __android_log_print(prio, ::voskel::get_tag(), "%s", text);
  if (::voskel::get_stderr_logging()) {
    std::fprintf(stderr, "%s\n", text);
  }
}

}  // namespace vum_log_internal

#define VUM_LOG_AS_(func, min_level, prio, fmt, ...)                                     \
  do {                                                                                   \
    if (::voskel::get_level() >= (min_level)) {                                          \
      ::vum_log_internal::write((prio), "%s:%d, " fmt, (func), __LINE__, ##__VA_ARGS__); \
    }                                                                                    \
  } while (0)

#define VUM_LOGE_AS(func, fmt, ...) VUM_LOG_AS_(func, 1, ANDROID_LOG_ERROR, fmt, ##__VA_ARGS__)
#define VUM_LOGI_AS(func, fmt, ...) VUM_LOG_AS_(func, 2, ANDROID_LOG_INFO, fmt, ##__VA_ARGS__)
#define VUM_LOGD_AS(func, fmt, ...) VUM_LOG_AS_(func, 3, ANDROID_LOG_DEBUG, fmt, ##__VA_ARGS__)
#define VUM_LOGV_AS(func, fmt, ...) VUM_LOG_AS_(func, 4, ANDROID_LOG_VERBOSE, fmt, ##__VA_ARGS__)

#define VUM_LOGE(fmt, ...) VUM_LOGE_AS(__func__, fmt, ##__VA_ARGS__)
#define VUM_LOGI(fmt, ...) VUM_LOGI_AS(__func__, fmt, ##__VA_ARGS__)
#define VUM_LOGD(fmt, ...) VUM_LOGD_AS(__func__, fmt, ##__VA_ARGS__)
#define VUM_LOGV(fmt, ...) VUM_LOGV_AS(__func__, fmt, ##__VA_ARGS__)
