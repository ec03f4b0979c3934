# The platform libraries that libvum calls, by target name and library file
# name: the host's stand-ins (platform/host/) and the device's libraries
# (platform/device/) define the same targets.
#
#     target             library
set(VUM_PLATFORM_LIBRARIES
      voskel             voskel              # sensor logging
      android_log        log                 # Android logging
      android_properties cutils_properties   # Android system properties
      android_trace      cutils_trace        # Android tracing
      android_clock      utils               # Android boot-time clock
      hix_cci_system     hix_cci_system      # HIX client library
      murt_system        murt_system)        # diagnostics: loaded, never called

# The target names alone, in the order above.
set(VUM_PLATFORM_TARGETS)
set(vum_i 0)
foreach(item IN LISTS VUM_PLATFORM_LIBRARIES)
  math(EXPR vum_odd "${vum_i} % 2")
  if(vum_odd EQUAL 0)
    list(APPEND VUM_PLATFORM_TARGETS ${item})
  endif()
  math(EXPR vum_i "${vum_i} + 1")
endforeach()

# vum_platform_library_name(<target> <out-var>): the library file name
# (without lib and .so) of a platform target.
function(vum_platform_library_name target out)
  list(FIND VUM_PLATFORM_LIBRARIES ${target} index)
  if(index LESS 0)
    message(FATAL_ERROR "${target} is not a platform library")
  endif()
  math(EXPR index "${index} + 1")
  list(GET VUM_PLATFORM_LIBRARIES ${index} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Where a host build installs the stand-ins, below the prefix: folders of
# the package's own, so that they cannot shadow the host's libraries and
# headers of the device's names (liblog.so, android/log.h, ...). libvum.so
# finds the libraries through its RUNPATH, a program through the targets.
set(VUM_STANDIN_LIBRARY_DESTINATION lib/vum)
set(VUM_STANDIN_INCLUDE_DESTINATION include/vum/platform)
