#include "error.h"
#include "service_registry.h"

#include <QRegularExpression>
#include <QTest>
#include <memory>

using namespace lykoro;

namespace {

// What happened to the services of one test, in order: "built A", "disposed B", "released A".
using Log = QStringList;

// Something owned elsewhere that services are built from.
struct Client {
    Log &log;
};

class Base {
public:
    Base(Log &log, QString name)
        : m_log(log)
        , m_name(std::move(name))
    {
        m_log << QStringLiteral("built ") + m_name;
    }
    virtual ~Base() { m_log << QStringLiteral("released ") + m_name; }
    Log &log() const { return m_log; }

protected:
    Log &m_log;
    QString m_name;
};

// Built from the client alone, with a dispose().
class Alpha : public Base {
public:
    explicit Alpha(Client &client)
        : Base(client.log, QStringLiteral("Alpha"))
    {
    }
    void dispose() { m_log << QStringLiteral("disposed Alpha"); }
};

// Built from the client and Alpha, with a dispose() that still looks at Alpha.
class Beta : public Base {
public:
    Beta(Client &client, Alpha &alpha)
        : Base(client.log, QStringLiteral("Beta"))
        , m_alpha(alpha)
    {
    }
    void dispose() { m_log << QStringLiteral("disposed Beta (Alpha still there)"); }
    Alpha &alpha() const { return m_alpha; }

private:
    Alpha &m_alpha;
};

// Built from a plain value the recipe holds, without dispose().
class Gamma : public Base {
public:
    Gamma(Log &log, int size)
        : Base(log, QStringLiteral("Gamma %1").arg(size))
        , m_size(size)
    {
    }
    int size() const { return m_size; }

private:
    int m_size;
};

// Two services that need each other.
class Ping;
class Pong;
class Ping {
public:
    explicit Ping(Pong &) { }
};
class Pong {
public:
    explicit Pong(Ping &) { }
};

} // namespace

// A QObject service: failures name it by its class name.
class NamedService : public QObject {
    Q_OBJECT
};

class TestServiceRegistry : public QObject {
    Q_OBJECT

private slots:
    // Each service is built once, on its first lookup, from what its recipe names, and those
    // it needs are built before it.
    void buildsOnFirstLookupWithItsDependencies()
    {
        Log log;
        Client client{log};
        ServiceRegistry registry;
        registry.provide(client);
        registry.add<Alpha, Client>();
        registry.add<Beta, Client, Alpha>();
        registry.add<Gamma>([&log](ServiceRegistry &) { return std::make_unique<Gamma>(log, 7); });
        QCOMPARE(registry.serviceCount(), 0);
        QVERIFY(log.isEmpty());

        Beta &beta = registry.get<Beta>();
        QCOMPARE(log, (Log{"built Alpha", "built Beta"}));
        QCOMPARE(&beta.alpha(), &registry.get<Alpha>());
        QCOMPARE(&registry.get<Beta>(), &beta);
        QCOMPARE(&registry.get<Client>(), &client);
        QCOMPARE(registry.get<Gamma>().size(), 7);
        QCOMPARE(registry.serviceCount(), 3); // the client is not one of them
        QCOMPARE(log, (Log{"built Alpha", "built Beta", "built Gamma 7"}));
    }

    // Teardown disposes every service newest first while all still exist, then releases them
    // newest first; what was provided is left alone. A later lookup builds afresh.
    void teardownDisposesThenReleasesNewestFirst()
    {
        Log log;
        Client client{log};
        ServiceRegistry registry;
        registry.provide(client);
        registry.add<Alpha, Client>();
        registry.add<Beta, Client, Alpha>();
        registry.add<Gamma>([&log](ServiceRegistry &) { return std::make_unique<Gamma>(log, 1); });
        registry.get<Gamma>();
        registry.get<Beta>();
        log.clear();

        registry.teardown();
        QCOMPARE(log,
            (Log{"disposed Beta (Alpha still there)", "disposed Alpha", "released Beta",
                "released Alpha", "released Gamma 1"}));
        QCOMPARE(registry.serviceCount(), 0);
        QCOMPARE(&registry.get<Client>(), &client);

        log.clear();
        registry.get<Alpha>();
        QCOMPARE(log, Log{"built Alpha"});
        QCOMPARE(registry.serviceCount(), 1);
    }

    void destructorTearsDown()
    {
        Log log;
        Client client{log};
        {
            ServiceRegistry registry;
            registry.provide(client);
            registry.add<Alpha, Client>();
            registry.get<Alpha>();
        }
        QCOMPARE(log, (Log{"built Alpha", "disposed Alpha", "released Alpha"}));
    }

    // A lookup that cannot be answered fails with a text naming the service; nothing is built.
    void failuresNameTheService_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing registered") << 0 << QStringLiteral("no NamedService is registered");
        QTest::newRow("a dependency missing") << 1 << QStringLiteral("no .*Client.* is registered");
        QTest::newRow("a cycle") << 2 << QStringLiteral(".*Ping.* needs itself to be built");
        QTest::newRow("a recipe building nothing")
            << 3 << QStringLiteral("the recipe for .*Alpha.* built nothing");
    }
    void failuresNameTheService()
    {
        QFETCH(int, which);
        QFETCH(QString, text);
        Log log;
        Client client{log};
        ServiceRegistry registry; // after the log: its services write to it when released
        registry.add<Alpha, Client>();
        registry.add<Ping, Pong>();
        registry.add<Pong, Ping>();
        std::optional<Error> failure;
        try {
            switch (which) {
            case 0:
                registry.get<NamedService>();
                break;
            case 1:
                registry.get<Alpha>();
                break;
            case 2:
                registry.get<Ping>();
                break;
            case 3:
                registry.add<Alpha>([](ServiceRegistry &) { return std::unique_ptr<Alpha>(); });
                registry.get<Alpha>();
                break;
            }
        } catch (const Error &e) {
            failure = e;
        }
        QVERIFY(failure);
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(text))
                     .match(failure->text())
                     .hasMatch(),
            qPrintable(failure->text()));
        QCOMPARE(registry.serviceCount(), 0);
        // The registry still works after a failed lookup.
        registry.provide(client);
        registry.add<Alpha, Client>();
        registry.get<Alpha>();
        QCOMPARE(registry.serviceCount(), 1);
    }

    void hasTellsWhatCanBeLookedUp()
    {
        Log log;
        Client client{log};
        ServiceRegistry registry;
        QVERIFY(!registry.has<Client>());
        QVERIFY(!registry.has<Alpha>());
        registry.provide(client);
        registry.add<Alpha, Client>();
        QVERIFY(registry.has<Client>());
        QVERIFY(registry.has<Alpha>());
        QVERIFY(!registry.has<Beta>());
        QCOMPARE(registry.serviceCount(), 0); // asking builds nothing
    }

    // An engine hands out the registry attached to it, and none once that registry is gone.
    void attachedToAnEngine()
    {
        QObject engine;
        QObject other;
        QCOMPARE(ServiceRegistry::of(&engine), nullptr);
        QCOMPARE(ServiceRegistry::of(nullptr), nullptr);
        {
            ServiceRegistry registry;
            registry.attachTo(&engine);
            QCOMPARE(ServiceRegistry::of(&engine), &registry);
            QCOMPARE(ServiceRegistry::of(&other), nullptr);
        }
        QCOMPARE(ServiceRegistry::of(&engine), nullptr);

        // A second registry attached later wins; the first one's end leaves it in place.
        auto first = std::make_unique<ServiceRegistry>();
        ServiceRegistry second;
        first->attachTo(&engine);
        second.attachTo(&engine);
        first.reset();
        QCOMPARE(ServiceRegistry::of(&engine), &second);
    }
};

QTEST_GUILESS_MAIN(TestServiceRegistry)
#include "tst_service_registry.moc"
