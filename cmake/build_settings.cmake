# Build-time settings that end up in generated headers. Keep secrets out of logs:
# these are only written into the generated source, never printed.
set(KAVRO_CLIENT_ID_B64 "PLACEHOLDER_CLIENT_ID" CACHE STRING "OAuth client id, base64")
set(KAVRO_CLIENT_SECRET_B64 "PLACEHOLDER_CLIENT_SECRET" CACHE STRING "OAuth client secret, base64")
set(KAVRO_PROJECT_ID "project-kavro" CACHE STRING "Google Cloud project id")
set(KAVRO_OAUTH_AUTH_URI "https://accounts.google.com/o/oauth2/auth" CACHE STRING "Google's OAuth 2.0 authorization endpoint")
set(KAVRO_OAUTH_TOKEN_URI "https://oauth2.googleapis.com/token" CACHE STRING "Google's OAuth 2.0 token endpoint")
set(KAVRO_OAUTH_CERTS_URI "https://www.googleapis.com/oauth2/v1/certs" CACHE STRING "Google's OAuth signing certificates")
