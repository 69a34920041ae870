#pragma once

#include <QDateTime>

#include "auth/credentials.h"
#include "fake_google/fake_google_service.h"

namespace kavro::test {

// Credentials as a finished sign-in at the fake leaves them, issued by the fake directly:
// for the tests and benchmarks that start signed in.
inline auth::Credentials credentials_from(fake_google::FakeGoogleService& fake)
{
    const auto grant = fake.issue_tokens();
    auth::Credentials credentials;
    credentials.token = grant.access_token.toStdString();
    credentials.refresh_token = grant.refresh_token.toStdString();
    credentials.token_uri = "https://oauth2.googleapis.com/token";
    credentials.client_id = fake_google::DEFAULT_CLIENT_ID;
    credentials.client_secret = fake_google::DEFAULT_CLIENT_SECRET;
    for (const auto& scope : grant.scopes) {
        credentials.scopes.push_back(scope.toStdString());
    }
    credentials.expiry = QDateTime::currentDateTimeUtc().addSecs(grant.expires_in);
    return credentials;
}

}  // namespace kavro::test
