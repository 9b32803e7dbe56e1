/*
 * Runs the QML test cases under Qt Quick Test. Setup makes one PlaceServices and gives it to each
 * QML engine as "places". It sends the http and https links that views open to OpenedUrls, exposed
 * as "opened", so tests read them with all() and reset them with clear() instead of starting a
 * browser.
 */
#include "place_services.h"

#include <QDesktopServices>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(LykoroPlugin)

using namespace lykoro;
using namespace lykoro::test;

// Addresses the views hand to the desktop, caught instead of starting a browser.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QStringList all() const { return m_opened; }
    Q_INVOKABLE void clear() { m_opened.clear(); }

public Q_SLOTS:
    void openUrl(const QUrl &url) { m_opened << url.toString(); }

private:
    QStringList m_opened;
};

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        // Qt Quick Test calls this before any engine exists, so m_places is ready when
        // qmlEngineAvailable uses it.
        m_places = std::make_unique<PlaceServices>();
        // Bound by slot name, so QDesktopServices::openUrl for these schemes calls
        // OpenedUrls::openUrl.
        for (const char *scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_opened, "openUrl");
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral(":/"));
        m_places->registry().attachTo(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("places"), m_places.get());
        engine->rootContext()->setContextProperty(QStringLiteral("opened"), &m_opened);
    }
    void cleanupTestCase()
    {
        // The handlers are removed while m_opened still exists.
        for (const char *scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        m_places.reset();
    }

private:
    std::unique_ptr<PlaceServices> m_places;
    OpenedUrls m_opened;
};

QUICK_TEST_MAIN_WITH_SETUP(explore_views, Setup)
#include "tst_explore_views.moc"
