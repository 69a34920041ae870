# Debian's hardening flags, as dpkg-buildflags gives them with hardening=+all: a stack
# protector, fortified C library calls, format-string checks and relocations made read-only at
# start (bindnow), so that the package is built as Debian builds its own. Optimization and debug
# information stay the build type's business; the sanitizer and fuzzing builds bring their own
# instrumentation and do without.
option(KAVRO_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
find_program(KAVRO_DPKG_BUILDFLAGS dpkg-buildflags)

if(KAVRO_HARDENING AND KAVRO_DPKG_BUILDFLAGS AND NOT WIN32 AND KAVRO_SANITIZE STREQUAL "" AND NOT KAVRO_FUZZ)
  set(kavro_hardening_compile)
  set(kavro_hardening_link)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${KAVRO_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      continue()
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    foreach(flag ${flags})
      if(flag MATCHES "^-D_FORTIFY_SOURCE=")
        # Fortified calls need an optimized build; -O0 would only warn (an error with -Werror).
        list(APPEND kavro_hardening_compile "$<$<NOT:$<CONFIG:Debug>>:${flag}>")
      elseif(flag MATCHES "^-f(stack-protector|stack-clash-protection|cf-protection)" OR flag MATCHES "^-W(error=)?format")
        list(APPEND kavro_hardening_compile ${flag})
      elseif(flag MATCHES "^-Wl,-z,")
        list(APPEND kavro_hardening_link ${flag})
      endif()
    endforeach()
  endforeach()
  add_compile_options(${kavro_hardening_compile})
  add_link_options(${kavro_hardening_link})
  message(STATUS "Hardening flags from dpkg-buildflags: ${kavro_hardening_compile} ${kavro_hardening_link}")
endif()
