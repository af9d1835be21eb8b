/*
 * Runs the openssl command line in a temporary folder to make two CAs, a server certificate signed
 * by each and a self-signed one, and hands out their paths. The work happens on the first call of
 * instance(), and trustTestCa() builds on its result. The folder is static, so the paths stay good
 * for the rest of the process.
 */
#include "test_pki.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include "catalogue/tls_trust.h"

namespace {

bool openssl(const QString &dir, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start("openssl", arguments);
    // Covers a program that cannot be started as well as one that runs past a minute or exits with
    // an error.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning("openssl %s failed: %s", qPrintable(arguments.join(' ')), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// Shared by the commands that make a key: a new P-256 key, left unencrypted by -nodes so that
// openssl asks for no passphrase.
const QStringList kEcKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

TestPki make()
{
    static QTemporaryDir dir;
    const QString d = dir.path();
    QFile extensions(d + "/server.ext");
    extensions.open(QIODevice::WriteOnly);
    extensions.write("subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\nbasicConstraints=CA:FALSE\n"
                     "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
    // Closed, and so flushed, before openssl reads it through -extfile below.
    extensions.close();

    // The chain stops at the first command that fails. Its order matters: a CA has to exist before
    // it signs a request, and rehash comes last because it makes the hashed links for certificates
    // already in the folder.
    const bool ok = openssl(d, QStringList{"req", "-x509"} + kEcKey
                                   + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "3", "-subj",
                                                 "/CN=Vexalo Test CA"})
        && openssl(d, QStringList{"req"} + kEcKey
                          + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"})
        && openssl(d, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                       "-out", "server.pem", "-days", "3", "-extfile", "server.ext"})
        && openssl(d, QStringList{"req", "-x509"} + kEcKey
                          + QStringList{"-keyout", "untrusted.key", "-out", "untrusted.pem", "-days", "3", "-subj",
                                        "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1"})
        && openssl(d, QStringList{"req", "-x509"} + kEcKey
                          + QStringList{"-keyout", "other-ca.key", "-out", "other-ca.pem", "-days", "3", "-subj",
                                        "/CN=Vexalo Other Test CA"})
        && openssl(d, QStringList{"req"} + kEcKey
                          + QStringList{"-keyout", "other-server.key", "-out", "other-server.csr", "-subj",
                                        "/CN=localhost"})
        && openssl(d, {"x509", "-req", "-in", "other-server.csr", "-CA", "other-ca.pem", "-CAkey", "other-ca.key",
                       "-CAcreateserial", "-out", "other-server.pem", "-days", "3", "-extfile", "server.ext"})
        && QDir(d).mkpath("other-ca-folder") && QFile::copy(d + "/other-ca.pem", d + "/other-ca-folder/other-ca.pem")
        && openssl(d, {"rehash", d + "/other-ca-folder"});
    if (!ok)
        return {};
    return {d + "/ca.pem",           d + "/server.pem",       d + "/server.key",
            d + "/untrusted.pem",    d + "/untrusted.key",    d + "/other-ca-folder",
            d + "/other-server.pem", d + "/other-server.key"};
}

} // namespace

const TestPki &TestPki::instance()
{
    // Initialised once, even when several threads call at the same time. A failed result is kept
    // as well, so openssl is not tried again.
    static const TestPki pki = make();
    return pki;
}

void TestPki::trustTestCa()
{
    // The default configuration is a copy, so it must be set back to take effect. Sockets pick it
    // up when they are created, hence the call belongs before the first connection.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromPath(instance().caCertificate));
    QSslConfiguration::setDefaultConfiguration(configuration);
    vexalo::trustExtraCertificates(instance().caCertificate);
}
