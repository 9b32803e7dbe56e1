#include "client_test_util.h"
#include "feed_test_support.h"
#include "map_test_support.h"
#include "service_registry.h"
#include "service_wiring.h"
#include "wire_recorder.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>
#include <cmath>

Q_IMPORT_QML_PLUGIN(LykoroPlugin)

using namespace lykoro;
using namespace lykoro::test;

// What the map view tests may do behind the screen: posts on the real local server (read
// through a relay that can cut them off), the next answers of the location service, and the
// local tile server's log.
class MapBackend : public QObject {
    Q_OBJECT

public:
    bool start()
    {
        if (!m_server.isRunning())
            return false;
        m_wire = std::make_unique<WireRecorder>(m_server.baseUrl());
        m_client = makeClient(m_wire->baseUrl(), m_server.publishableKey(), m_store.path());
        await(m_client->initialize());
        signInClient(*m_client, m_server, QStringLiteral("karta@example.com"));
        const auto session = m_client->auth().currentSession();
        if (!session)
            return false;
        m_userId = session->user.id;
        m_token = session->accessToken;
        m_services = std::make_unique<ServiceRegistry>();
        wireServices(*m_services, *m_client);
        m_local.install(*m_services);
        return true;
    }
    void stop()
    {
        m_services.reset();
        m_client.reset();
    }
    ServiceRegistry &services() { return *m_services; }

    // Removes every post, then adds one per { id, lat, lon } (lat or lon may be left out).
    Q_INVOKABLE bool setPosts(const QVariantList &posts)
    {
        m_server.send("DELETE", QStringLiteral("/rest/v1/posts?user_id=eq.") + m_userId, {},
            m_server.headers(m_token));
        QJsonArray rows;
        int day = 1;
        for (const QVariant &value : posts) {
            const QVariantMap post = value.toMap();
            const QJsonValue lat = post.contains(QStringLiteral("lat"))
                ? QJsonValue(post.value(QStringLiteral("lat")).toDouble())
                : QJsonValue(QJsonValue::Null);
            const QJsonValue lon = post.contains(QStringLiteral("lon"))
                ? QJsonValue(post.value(QStringLiteral("lon")).toDouble())
                : QJsonValue(QJsonValue::Null);
            rows.append(postRow(post.value(QStringLiteral("id")).toString(), m_userId,
                QStringLiteral("2025-05-%1T10:00:00Z").arg(day++, 2, 10, QLatin1Char('0')), false,
                lat, lon));
        }
        return rows.isEmpty() || insertRows(m_server, m_token, QStringLiteral("posts"), rows);
    }
    // The location service's next answer: a coordinate, or none when lat is NaN.
    Q_INVOKABLE void answerPosition(double lat, double lon)
    {
        m_services->get<LocationHelper>();
        m_local.positions->answerNext(lat, lon);
    }
    Q_INVOKABLE void clearPositions()
    {
        m_services->get<LocationHelper>();
        m_local.positions->queued.clear();
    }
    // Post reads fail while set.
    Q_INVOKABLE void cutPosts(bool cut)
    {
        if (cut)
            m_wire->cutRequestsTo(
                [](const QByteArray &target) { return target.contains("/rest/v1/posts"); });
        else
            m_wire->cutRequestsTo({});
    }
    Q_INVOKABLE int tileRequests() const { return int(m_local.tiles.received.size()); }

private:
    TestServer m_server;
    std::unique_ptr<WireRecorder> m_wire;
    QTemporaryDir m_store;
    std::unique_ptr<SupabaseClient> m_client;
    LocalMapServices m_local;
    std::unique_ptr<ServiceRegistry> m_services;
    QString m_userId;
    QString m_token;
};

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_backend = std::make_unique<MapBackend>();
        if (!m_backend->start())
            qFatal("the local server did not start");
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral(":/"));
        m_backend->services().attachTo(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("backend"), m_backend.get());
    }
    void cleanupTestCase()
    {
        if (m_backend)
            m_backend->stop();
        m_backend.reset();
    }

private:
    std::unique_ptr<MapBackend> m_backend;
};

QUICK_TEST_MAIN_WITH_SETUP(map_view, Setup)
#include "tst_map_view.moc"
