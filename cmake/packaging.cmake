# `cpack` in a configured tree makes the Debian package kavro_<version>_<arch>.deb from what
# `cmake --install` lays out (scripts/package.sh builds a Release tree and runs it). The
# package's Depends are computed by dpkg-shlibdeps from the libraries the binaries link.
# No project address exists yet: a release sets a real one.
set(KAVRO_PACKAGE_MAINTAINER "The Kavro developers <maintainers@kavro.invalid>" CACHE STRING
    "Maintainer field of the Debian package (name and address)")

install(FILES ${CMAKE_SOURCE_DIR}/resources/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian wants the changelog of a native package as doc/<package>/changelog.gz.
find_program(KAVRO_GZIP gzip)
if(KAVRO_GZIP AND NOT WIN32)
  configure_file(${CMAKE_SOURCE_DIR}/resources/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
    COMMAND ${KAVRO_GZIP} -9nfk ${CMAKE_BINARY_DIR}/debian/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog
    VERBATIM)
  add_custom_target(kavro_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The manual page, kavro(1), compressed as Debian wants it.
if(KAVRO_GZIP AND NOT WIN32)
  configure_file(${CMAKE_SOURCE_DIR}/docs/kavro.1 ${CMAKE_BINARY_DIR}/man/kavro.1 COPYONLY)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/man/kavro.1.gz
    COMMAND ${KAVRO_GZIP} -9nfk ${CMAKE_BINARY_DIR}/man/kavro.1
    DEPENDS ${CMAKE_BINARY_DIR}/man/kavro.1
    VERBATIM)
  add_custom_target(kavro_manpage ALL DEPENDS ${CMAKE_BINARY_DIR}/man/kavro.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/kavro.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavro)
set(CPACK_PACKAGE_VENDOR "The Kavro developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "analytics for a YouTube creator's own channel")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KAVRO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps sees only linked libraries. Besides them: Qt SQL's SQLite driver, a plugin
# loaded at run time, without which the histories cannot be opened; the CA bundle every HTTPS
# call to Google is checked against; the zone data that tells when the daily quota renews
# (midnight Pacific). CPack adds the computed list to this.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, ca-certificates, tzdata")
# Emoji in titles and the insights' texts; xdg-open for the browser sign-in and the About links;
# the session bus a systemd user timer's `kavro refresh` finds its notifications on (Qt D-Bus
# itself comes with the linked libqt6dbus6).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji, xdg-utils, dbus-user-session")
# The shell that opens the history database by hand (README).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sqlite3")
if(KAVRO_REPO_URL)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KAVRO_REPO_URL})
endif()
# CPack puts the summary above this as the synopsis and indents it as Debian's control format wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kavro signs in once with the creator's Google account, with read-only access,
keeps everything it fetches in small files on the machine so that every view
opens at once, and explains its own scores and advice: a 0-100 channel rating,
channel insights, a score for every recent video with its 28-day charts, and a
Strategy Lab with an action board.

A demo mode shows the whole application with a made-up channel, without a
Google account.")

include(CPack)
