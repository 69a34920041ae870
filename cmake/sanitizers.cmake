# KAVRO_SANITIZE=address builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# KAVRO_SANITIZE=thread with ThreadSanitizer (scripts/sanitize.sh). KAVRO_FUZZ instruments
# everything for libFuzzer (clang only, scripts/fuzz.sh). Both are off in a normal build.
set(KAVRO_SANITIZE "" CACHE STRING "Sanitizers for the whole build: empty, address (with undefined) or thread")
set_property(CACHE KAVRO_SANITIZE PROPERTY STRINGS "" address thread)

if(KAVRO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(KAVRO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KAVRO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KAVRO_SANITIZE must be empty, address or thread, not '${KAVRO_SANITIZE}'")
endif()

if(KAVRO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KAVRO_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  if(NOT KAVRO_SANITIZE STREQUAL "")
    message(FATAL_ERROR "KAVRO_FUZZ brings its own sanitizers; leave KAVRO_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
