// Marks what libvum exports to its callers.
#pragma once

#define VUM_EXPORT __attribute__((visibility("default")))
// Keeps a member of an exported class out of the exports: for the
// library's own use only.
#define VUM_HIDDEN __attribute__((visibility("hidden")))
