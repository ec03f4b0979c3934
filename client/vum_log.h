// The client's log macros. Each line is "<function>:<line>, " + fmt, written
// to the Android log under the sensor logging tag when the sensor logging
// level reaches the line's class, and copied to standard error with a
// trailing newline when the sensor logging library asks for it. Arguments
// are not evaluated when the level suppresses the line.
//
// The _AS forms name `func` in the head in place of the calling function: a
// helper that writes lines on behalf of the function that called it passes
// that function's __func__.
#pragma once

#include <android/log.h>
#include <voskel/voskel.h>

#include <cstdio>

#define VUM_LOG_AS_(func, min_level, prio, fmt, ...)                                    \
  do {                                                                                  \
    if (::voskel::get_level() >= (min_level)) {                                         \
      __android_log_print((prio), ::voskel::get_tag(), "%s:%d, " fmt, (func), __LINE__, \
                          ##__VA_ARGS__);                                               \
      if (::voskel::get_stderr_logging()) {                                             \
        std::fprintf(stderr, "%s:%d, " fmt "\n", (func), __LINE__, ##__VA_ARGS__);      \
      }                                                                                 \
    }                                                                                   \
  } while (0)

#define VUM_LOGE_AS(func, fmt, ...) VUM_LOG_AS_(func, 1, ANDROID_LOG_ERROR, fmt, ##__VA_ARGS__)
#define VUM_LOGI_AS(func, fmt, ...) VUM_LOG_AS_(func, 2, ANDROID_LOG_INFO, fmt, ##__VA_ARGS__)
#define VUM_LOGD_AS(func, fmt, ...) VUM_LOG_AS_(func, 3, ANDROID_LOG_DEBUG, fmt, ##__VA_ARGS__)
#define VUM_LOGV_AS(func, fmt, ...) VUM_LOG_AS_(func, 4, ANDROID_LOG_VERBOSE, fmt, ##__VA_ARGS__)

#define VUM_LOGE(fmt, ...) VUM_LOGE_AS(__func__, fmt, ##__VA_ARGS__)
#define VUM_LOGI(fmt, ...) VUM_LOGI_AS(__func__, fmt, ##__VA_ARGS__)
#define VUM_LOGD(fmt, ...) VUM_LOGD_AS(__func__, fmt, ##__VA_ARGS__)
#define VUM_LOGV(fmt, ...) VUM_LOGV_AS(__func__, fmt, ##__VA_ARGS__)
