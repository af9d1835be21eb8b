#pragma once

#include <QString>

// Certificates made with openssl at test time: a test CA and a server
// certificate it signed for localhost and 127.0.0.1, plus a self-signed one
// that nobody trusts.
struct TestPki
{
    QString caCertificate;
    QString serverCertificate;
    QString serverKey;
    QString untrustedCertificate;
    QString untrustedKey;

    // Made once per process; empty paths when openssl failed.
    static const TestPki &instance();

    // Adds the test CA to the process's trusted certificates.
    static void trustTestCa();
};
