# Build-time settings that end up in generated headers. Keep secrets out of logs:
# these are only written into the generated source, never printed.
set(KAVRO_CLIENT_ID_B64 "PLACEHOLDER_CLIENT_ID" CACHE STRING "OAuth client id, base64")
set(KAVRO_CLIENT_SECRET_B64 "PLACEHOLDER_CLIENT_SECRET" CACHE STRING "OAuth client secret, base64")
set(KAVRO_PROJECT_ID "project-kavro" CACHE STRING "Google Cloud project id")
