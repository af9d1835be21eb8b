#pragma once

#include <QString>

// Certificates made with openssl at test time: a test CA and a server
// certificate it signed for localhost, 127.0.0.1 and ::1, a self-signed one
// that nobody trusts, and another CA, in a hashed folder as a system's store
// is, with a server certificate it signed.
struct TestPki
{
    QString caCertificate;
    QString serverCertificate;
    QString serverKey;
    QString untrustedCertificate;
    QString untrustedKey;
    QString otherCaFolder;
    QString otherServerCertificate;
    QString otherServerKey;

    // Made once per process; empty paths when openssl failed.
    static const TestPki &instance();

    // Adds the test CA to the process's trusted certificates, Qt's and the
    // content server's.
    static void trustTestCa();
};
