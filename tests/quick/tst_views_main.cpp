#include "settings_sandbox.h"
#include "silent_listener.h"
#include "view_fixture.h"

#include <QTcpServer>

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(VexaloPlugin)

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        useTemporarySettings();
        // The content settings are read once per process: one network for
        // every view. The probe's target answers, the content server refuses.
        m_reachable.listen(QHostAddress::LocalHost, 0);
        qputenv("VEXALO_PROBE_HOST", "127.0.0.1:" + QByteArray::number(m_reachable.serverPort()));
        qputenv("VEXALO_CONTENT_BASE_URL", "https://127.0.0.1:" + QByteArray::number(closedLoopbackPort()));
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), new ViewFixture(engine));
    }


private:
    QTcpServer m_reachable;
};

QUICK_TEST_MAIN_WITH_SETUP(views, Setup)
#include "tst_views_main.moc"
