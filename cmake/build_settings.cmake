# Build-time settings that end up in generated headers. Keep secrets out of logs:
# these are only written into the generated source, never printed.
set(KAVRO_CLIENT_ID_B64 "PLACEHOLDER_CLIENT_ID" CACHE STRING "OAuth client id, base64")
set(KAVRO_CLIENT_SECRET_B64 "PLACEHOLDER_CLIENT_SECRET" CACHE STRING "OAuth client secret, base64")
set(KAVRO_PROJECT_ID "project-kavro" CACHE STRING "Google Cloud project id")
set(KAVRO_OAUTH_AUTH_URI "https://accounts.google.com/o/oauth2/auth" CACHE STRING "Google's OAuth 2.0 authorization endpoint")
set(KAVRO_OAUTH_TOKEN_URI "https://oauth2.googleapis.com/token" CACHE STRING "Google's OAuth 2.0 token endpoint")
set(KAVRO_OAUTH_CERTS_URI "https://www.googleapis.com/oauth2/v1/certs" CACHE STRING "Google's OAuth signing certificates")

# The About dialog's links. Empty repository and privacy addresses mean the copies of
# README.md and docs/PRIVACY.md that are installed with the application (or, in a build
# that was not installed, the ones in the source tree).
include(GNUInstallDirs)
set(KAVRO_REPO_URL "" CACHE STRING "Project repository page; empty for the bundled README")
set(KAVRO_PRIVACY_URL "" CACHE STRING "Privacy policy page; empty for the bundled PRIVACY.md")
set(KAVRO_CLOUD_CONSOLE_URL "https://console.cloud.google.com/apis/credentials" CACHE STRING
    "Google Cloud Console page where OAuth client ids are created")

# -rdynamic is a GNU-style ELF flag; other linkers (MSVC, MinGW's PE output) do without it.
include(CheckLinkerFlag)
if(NOT WIN32)
  check_linker_flag(CXX -rdynamic KAVRO_LINKER_HAS_RDYNAMIC)
endif()

# gold links the test programs, each of them tens of megabytes of debug information,
# in less than half of ld.bfd's CPU time; it comes with binutils, so it is there wherever
# GNU ld is.
if(NOT WIN32)
  check_linker_flag(CXX -fuse-ld=gold KAVRO_LINKER_HAS_GOLD)
  if(KAVRO_LINKER_HAS_GOLD)
    add_link_options(-fuse-ld=gold)
  endif()
endif()
