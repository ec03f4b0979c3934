// Marks what libvum exports to its callers.
#pragma once

#define VUM_EXPORT __attribute__((visibility("default")))
