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

# The paths of kernel control files and the settings file stay the device's
# paths in the code; the host build lets tests put them below a root folder
# named by the environment variable VUM_HOST_ROOT.
add_compile_definitions(VUM_HOST_BUILD=1)

# Strict warnings for the project's own code (not for generated sources).
function(vum_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
