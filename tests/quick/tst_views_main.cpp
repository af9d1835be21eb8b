#include "settings_sandbox.h"
#include "view_fixture.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(VexaloPlugin)

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable() { useTemporarySettings(); }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), new ViewFixture(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(views, Setup)
#include "tst_views_main.moc"
