/*
 * Runs the QML theme component tests, with their QML able to import the linked Lykoro plugin from
 * the resource root.
 */
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(LykoroPlugin)

class Setup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine) { engine->addImportPath(QStringLiteral(":/")); }
};

QUICK_TEST_MAIN_WITH_SETUP(theme_components, Setup)

#include "tst_components_main.moc"
