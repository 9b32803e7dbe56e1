#include "settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lykoro;

using Environment = QMap<QString, QString>;

// Reading the deployment settings: priority of file < environment < command line, the checks
// on each value, and the help text.
class TestSettings : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        f.write(content);
        return path;
    }

    static QString field(const DeploymentSettings &s, const QString &name)
    {
        if (name == QLatin1String("backend"))
            return s.backendUrl.toString();
        if (name == QLatin1String("key"))
            return s.publishableKey;
        if (name == QLatin1String("nominatim"))
            return s.nominatimUrl.toString();
        if (name == QLatin1String("photon"))
            return s.photonUrl.toString();
        if (name == QLatin1String("overpass"))
            return s.overpassUrl.toString();
        if (name == QLatin1String("web"))
            return s.osmWebUrl.toString();
        if (name == QLatin1String("tiles"))
            return s.tileUrl.toString();
        if (name == QLatin1String("data"))
            return s.localDataDir;
        qFatal("unknown field %s", qPrintable(name));
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void priority_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Environment>("env");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("expected");

        using Env = QMap<QString, QString>;
        const QByteArray fileWithBackend = "[backend]\nurl=http://file.example:8000\n"
                                           "publishable_key=file_key\n"
                                           "[maps]\ntile_url=https://tiles.file.example/\n";

        QTest::newRow("nothing anywhere: no backend")
            << QByteArray() << Env() << QStringList() << "backend" << QString();
        QTest::newRow("nothing anywhere: public tile server")
            << QByteArray() << Env() << QStringList() << "tiles"
            << "https://tile.openstreetmap.org";
        QTest::newRow("nothing anywhere: public nominatim")
            << QByteArray() << Env() << QStringList() << "nominatim"
            << "https://nominatim.openstreetmap.org";
        QTest::newRow("nothing anywhere: public photon")
            << QByteArray() << Env() << QStringList() << "photon"
            << "https://photon.komoot.io";
        QTest::newRow("nothing anywhere: public overpass")
            << QByteArray() << Env() << QStringList() << "overpass"
            << "https://overpass-api.de";
        QTest::newRow("nothing anywhere: public web map")
            << QByteArray() << Env() << QStringList() << "web"
            << "https://www.openstreetmap.org";
        QTest::newRow("file only") << fileWithBackend << Env() << QStringList() << "backend"
                                   << "http://file.example:8000";
        QTest::newRow("file key") << fileWithBackend << Env() << QStringList() << "key"
                                  << "file_key";
        QTest::newRow("file tile address loses its trailing slash")
            << fileWithBackend << Env() << QStringList() << "tiles"
            << "https://tiles.file.example";
        QTest::newRow("environment beats file")
            << fileWithBackend << Env{{"LYKORO_BACKEND_URL", "https://env.example"}}
            << QStringList() << "backend"
            << "https://env.example";
        QTest::newRow("file still gives what environment leaves out")
            << fileWithBackend << Env{{"LYKORO_BACKEND_URL", "https://env.example"}}
            << QStringList() << "key"
            << "file_key";
        QTest::newRow("option beats environment and file")
            << fileWithBackend << Env{{"LYKORO_BACKEND_URL", "https://env.example"}}
            << QStringList{"--backend-url", "https://arg.example"} << "backend"
            << "https://arg.example";
        QTest::newRow("option with = form")
            << QByteArray() << Env()
            << QStringList{"--nominatim-url=http://127.0.0.1:9/nom/", "--photon-url",
                   "http://127.0.0.1:9/ph"}
            << "nominatim"
            << "http://127.0.0.1:9/nom";
        QTest::newRow("empty environment value counts as not given")
            << fileWithBackend << Env{{"LYKORO_BACKEND_URL", ""}} << QStringList() << "backend"
            << "http://file.example:8000";
        QTest::newRow("values are trimmed")
            << QByteArray() << Env{{"LYKORO_OVERPASS_URL", "  http://over.example/api  "}}
            << QStringList() << "overpass"
            << "http://over.example/api";
        QTest::newRow("environment key and address")
            << QByteArray()
            << Env{{"LYKORO_BACKEND_URL", "http://127.0.0.1:54321"},
                   {"LYKORO_PUBLISHABLE_KEY", "sb_publishable_abc"}}
            << QStringList() << "key"
            << "sb_publishable_abc";
        QTest::newRow("data folder from option")
            << QByteArray() << Env{{"LYKORO_DATA_DIR", "/env/data"}}
            << QStringList{"--data-dir", "/arg/data"} << "data"
            << "/arg/data";
        QTest::newRow("toolkit options are left to the toolkit")
            << QByteArray() << Env()
            << QStringList{"-platform", "offscreen", "--tile-url", "http://t.example", "-reverse"}
            << "tiles"
            << "http://t.example";
        QTest::newRow("web map and tiles from environment")
            << QByteArray() << Env{{"LYKORO_OSM_WEB_URL", "http://web.example"}} << QStringList()
            << "web"
            << "http://web.example";
    }

    void priority()
    {
        QFETCH(QByteArray, file);
        QFETCH(Environment, env);
        QFETCH(QStringList, args);
        QFETCH(QString, fieldName);
        QFETCH(QString, expected);

        SettingsSources sources;
        sources.configFile = file.isNull() ? m_dir.filePath(QStringLiteral("absent.conf"))
                                           : writeFile(QStringLiteral("lykoro.conf"), file);
        sources.environment = env;
        sources.arguments = QStringList{QStringLiteral("lykoro")} + args;
        const SettingsOutcome outcome = readSettings(sources);
        QVERIFY2(outcome.kind == SettingsOutcome::Kind::Run, qPrintable(outcome.text));
        QCOMPARE(field(outcome.settings, fieldName), expected);
    }

    void errors_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Environment>("env");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expectedText");

        using Env = QMap<QString, QString>;
        const QByteArray fileBackend = "[backend]\nurl=http://file.example\npublishable_key=k\n";

        QTest::newRow("no scheme")
            << QByteArray() << Env() << QStringList{"--tile-url", "tile.example.org"}
            << "option --tile-url: \"tile.example.org\" is not an http:// "
               "or https:// address";
        QTest::newRow("ftp scheme")
            << QByteArray() << Env{{"LYKORO_NOMINATIM_URL", "ftp://nominatim.example"}}
            << QStringList()
            << "environment variable LYKORO_NOMINATIM_URL: \"ftp://nominatim.example\" is not an "
               "http:// or https:// address";
        QTest::newRow("no host") << QByteArray() << Env() << QStringList{"--photon-url", "http://"}
                                 << "option --photon-url: \"http://\" names no host";
        QTest::newRow("broken address")
            << QByteArray() << Env() << QStringList{"--overpass-url", "http://exa mple.org"}
            << "option --overpass-url: \"http://exa mple.org\" is not a valid address";
        QTest::newRow("query in base address")
            << QByteArray() << Env() << QStringList{"--osm-web-url", "https://osm.example/?a=b"}
            << "carries a query or fragment";
        QTest::newRow("bad address in the file names the key and the file")
            << QByteArray("[maps]\nnominatim_url=nominatim\n") << Env() << QStringList()
            << "maps/nominatim_url in settings file";
        QTest::newRow("bad file value is judged even when an option would not replace it")
            << QByteArray("[backend]\nurl=localhost:8000\npublishable_key=k\n") << Env()
            << QStringList() << "is not an http:// or https:// address";
        QTest::newRow("backend without key")
            << QByteArray() << Env{{"LYKORO_BACKEND_URL", "https://x.supabase.co"}} << QStringList()
            << "a backend address is set but no publishable key";
        QTest::newRow("key without backend")
            << QByteArray() << Env() << QStringList{"--publishable-key", "abc"}
            << "a publishable key is set but no backend address";
        QTest::newRow("key with a line break is refused and not repeated")
            << fileBackend << Env{{"LYKORO_PUBLISHABLE_KEY", "abc\ndef"}} << QStringList()
            << "environment variable LYKORO_PUBLISHABLE_KEY: the value holds characters other "
               "than visible ASCII";
        QTest::newRow("unknown option")
            << QByteArray() << Env() << QStringList{"--backend"} << "Unknown option 'backend'.";
        QTest::newRow("option without value") << QByteArray() << Env() << QStringList{"--tile-url"}
                                              << "Missing value after '--tile-url'.";
        QTest::newRow("stray argument")
            << QByteArray() << Env() << QStringList{"hello"} << "unexpected argument \"hello\"";
        QTest::newRow("comma in a file value")
            << QByteArray("[maps]\ntile_url=https://a.example/x,y\n") << Env() << QStringList()
            << "quote a value that holds a comma";
        QTest::newRow("named settings file missing")
            << QByteArray() << Env{{"LYKORO_CONFIG", "/nonexistent/lykoro.conf"}} << QStringList()
            << "settings file \"/nonexistent/lykoro.conf\" does not exist";
    }

    void errors()
    {
        QFETCH(QByteArray, file);
        QFETCH(Environment, env);
        QFETCH(QStringList, args);
        QFETCH(QString, expectedText);

        SettingsSources sources;
        sources.configFile = file.isNull() ? m_dir.filePath(QStringLiteral("absent.conf"))
                                           : writeFile(QStringLiteral("bad.conf"), file);
        sources.environment = env;
        sources.arguments = QStringList{QStringLiteral("lykoro")} + args;
        const SettingsOutcome outcome = readSettings(sources);
        QCOMPARE(outcome.kind, SettingsOutcome::Kind::Failed);
        QVERIFY2(outcome.text.contains(expectedText), qPrintable(outcome.text));
        // Keys never appear in messages.
        QVERIFY(!outcome.text.contains(QStringLiteral("abc\ndef")));
    }

    void configFileNamedByOptionBeatsEnvironment()
    {
        const QString a
            = writeFile(QStringLiteral("a.conf"), "[maps]\ntile_url=http://a.example\n");
        const QString b
            = writeFile(QStringLiteral("b.conf"), "[maps]\ntile_url=http://b.example\n");
        SettingsSources sources;
        sources.configFile = m_dir.filePath(QStringLiteral("absent.conf"));
        sources.environment = {{QStringLiteral("LYKORO_CONFIG"), a}};
        sources.arguments = {QStringLiteral("lykoro"), QStringLiteral("--config"), b};
        SettingsOutcome outcome = readSettings(sources);
        QVERIFY2(outcome.kind == SettingsOutcome::Kind::Run, qPrintable(outcome.text));
        QCOMPARE(outcome.settings.tileUrl, QUrl(QStringLiteral("http://b.example")));

        sources.arguments = {QStringLiteral("lykoro")};
        outcome = readSettings(sources);
        QCOMPARE(outcome.settings.tileUrl, QUrl(QStringLiteral("http://a.example")));
    }

    void helpListsEverySetting()
    {
        SettingsSources sources;
        sources.arguments = {QStringLiteral("lykoro"), QStringLiteral("--help")};
        const SettingsOutcome outcome = readSettings(sources);
        QCOMPARE(outcome.kind, SettingsOutcome::Kind::Help);
        QVERIFY(!knownSettings().isEmpty());
        for (const SettingDescription &d : knownSettings()) {
            QVERIFY2(outcome.text.contains(QStringLiteral("--") + d.option), qPrintable(d.option));
            QVERIFY2(
                outcome.text.contains(d.environmentVariable), qPrintable(d.environmentVariable));
            QVERIFY2(outcome.text.contains(d.fileKey), qPrintable(d.fileKey));
        }
        QVERIFY(outcome.text.contains(QStringLiteral("--config")));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
