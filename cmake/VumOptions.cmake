# Build settings: language levels, build type, the platform choice, and
# what each target takes: the build's options (vum_build_options), strict
# warnings, hidden symbols.

set(CMAKE_C_STANDARD 11)
set(CMAKE_C_STANDARD_REQUIRED ON)
set(CMAKE_C_EXTENSIONS OFF)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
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

if(NOT VUM_SANITIZE MATCHES "^(none|address|thread)$")
  message(FATAL_ERROR "VUM_SANITIZE must be none, address or thread")
endif()

# The options of every target of the project, which each takes through
# vum_build_options() (linked privately, in the build tree only):
# position-independent code, since the objects go into shared libraries and
# the installed static ones; the sanitizers of VUM_SANITIZE, compiled and
# linked; and for C++ under clang 14 the sized operator delete (C++14),
# which g++ calls by default. vum_check_build_options() checks at the end
# that every target takes them.
add_library(vum_build_flags INTERFACE)
set_target_properties(vum_build_flags PROPERTIES INTERFACE_POSITION_INDEPENDENT_CODE ON)
if(VUM_SANITIZE STREQUAL "address")
  target_compile_options(vum_build_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(vum_build_flags INTERFACE -fsanitize=address,undefined)
elseif(VUM_SANITIZE STREQUAL "thread")
  target_compile_options(vum_build_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(vum_build_flags INTERFACE -fsanitize=thread)
endif()
target_compile_options(vum_build_flags INTERFACE
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:Clang>>:-fsized-deallocation>)

# The build's options for `target`.
function(vum_build_options target)
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:vum_build_flags>)
endfunction()

# Fails the configuration when a target of the folder `dir` or below
# compiles or links without the build's options.
function(vum_check_build_options dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      get_target_property(libraries ${target} LINK_LIBRARIES)
      if(NOT "$<BUILD_INTERFACE:vum_build_flags>" IN_LIST libraries)
        message(FATAL_ERROR "${target} (${dir}) does not call vum_build_options()")
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    vum_check_build_options(${subdir})
  endforeach()
endfunction()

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
