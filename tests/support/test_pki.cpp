#include "test_pki.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

namespace {

bool openssl(const QString &dir, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start("openssl", arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning("openssl %s failed: %s", qPrintable(arguments.join(' ')), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

const QStringList kEcKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

TestPki make()
{
    static QTemporaryDir dir;
    const QString d = dir.path();
    QFile extensions(d + "/server.ext");
    extensions.open(QIODevice::WriteOnly);
    extensions.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                     "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
    extensions.close();

    const bool ok = openssl(d, QStringList{"req", "-x509"} + kEcKey
                                   + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "3", "-subj",
                                                 "/CN=Vexalo Test CA"})
        && openssl(d, QStringList{"req"} + kEcKey
                          + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"})
        && openssl(d, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                       "-out", "server.pem", "-days", "3", "-extfile", "server.ext"})
        && openssl(d, QStringList{"req", "-x509"} + kEcKey
                          + QStringList{"-keyout", "untrusted.key", "-out", "untrusted.pem", "-days", "3", "-subj",
                                        "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    if (!ok)
        return {};
    return {d + "/ca.pem", d + "/server.pem", d + "/server.key", d + "/untrusted.pem", d + "/untrusted.key"};
}

} // namespace

const TestPki &TestPki::instance()
{
    static const TestPki pki = make();
    return pki;
}

void TestPki::trustTestCa()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromPath(instance().caCertificate));
    QSslConfiguration::setDefaultConfiguration(configuration);
}
