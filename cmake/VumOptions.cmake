# Build-wide settings: language levels, build type, warnings, sanitizers.

set(CMAKE_C_STANDARD 11)
set(CMAKE_C_STANDARD_REQUIRED ON)
set(CMAKE_C_EXTENSIONS OFF)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Debug or RelWithDebInfo" FORCE)
endif()
set_property(CACHE CMAKE_BUILD_TYPE PROPERTY STRINGS Debug RelWithDebInfo)

# The platform libraries: the host's stand-ins, or the device's libraries
# found under VUM_SYSROOT.
set(VUM_PLATFORM "host" CACHE STRING "host (the stand-ins) or device (the libraries under VUM_SYSROOT)")
set_property(CACHE VUM_PLATFORM PROPERTY STRINGS host device)
set(VUM_SYSROOT "" CACHE PATH "VUM_PLATFORM=device: the folder holding usr/lib and usr/include")
if(NOT VUM_PLATFORM MATCHES "^(host|device)$")
  message(FATAL_ERROR "VUM_PLATFORM must be host or device")
endif()

set(VUM_SANITIZE "none" CACHE STRING "none, address (ASan + UBSan) or thread (TSan)")
set_property(CACHE VUM_SANITIZE PROPERTY STRINGS none address thread)
option(VUM_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(VUM_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(VUM_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VUM_SANITIZE STREQUAL "none")
  message(FATAL_ERROR "VUM_SANITIZE must be none, address or thread")
endif()

# The sized operator delete (C++14) is what g++ calls by default; clang 14
# needs it asked for.
add_compile_options($<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:Clang>>:-fsized-deallocation>)

# Strict warnings for the project's own code (not for generated sources).
function(vum_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Hidden symbols by default: only what VUM_EXPORT marks is exported.
function(vum_hidden_visibility target)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# A shared library that names a symbol no library it links defines fails to
# link. Not in sanitized or fuzzer builds: clang leaves its sanitizer and
# fuzzer runtimes out of shared objects.
function(vum_no_undefined target)
  if(VUM_SANITIZE STREQUAL "none" AND NOT VUM_FUZZ)
    target_link_options(${target} PRIVATE LINKER:--no-undefined)
  endif()
endfunction()
