#include <gtest/gtest.h>

#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>

namespace {

// Every call to Google is HTTPS, while every other test talks plain HTTP on loopback: without
// this check a machine lacking the TLS plugin or the CA bundle passes the suite and then fails
// every sign-in. Nothing here touches the network.
TEST(HttpsSupport, TheTlsBackendLoadsAndTheSystemCaCertificatesAreFound)
{
    EXPECT_TRUE(QSslSocket::supportsSsl())
        << "no usable TLS backend among: " << QSslSocket::availableBackends().join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(QSslConfiguration::systemCaCertificates().isEmpty())
        << "no system CA certificates (the ca-certificates package)";
}

}  // namespace
