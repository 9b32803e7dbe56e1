/*
 * Tests readSettings, which merges deployment settings from a settings file, an environment map
 * and a command line into one SettingsOutcome. Each row fills a SettingsSources with a file path,
 * an environment map and arguments headed by a program name. It then checks the outcome's kind
 * (Run, Failed or Help) and either the parsed DeploymentSettings fields, the verbose flag or the
 * exact message text. Settings files are written into one temporary folder per test object. A null
 * QByteArray in a data row means no file is written, and the path points at a file that never
 * exists.
 */
#include "settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lykoro;

using Environment = QMap<QString, QString>;

// QTest::addColumn and QFETCH need a registered metatype for the column type, so the optional
// position can travel through the data table only with this declaration.
Q_DECLARE_METATYPE(std::optional<lykoro::FixedPosition>)

// Reading the deployment settings: priority of file < environment < command line, the checks
// on each value with the place each bad value came from, the debug switch, and the help text.
class TestSettings : public QObject {
    Q_OBJECT

private:
    // One folder serves every row. Rows in the same function reuse a file name, and writeFile
    // truncates, so a row never sees an earlier row's content. The folder and its files go away
    // with the test object.
    QTemporaryDir m_dir;

    // Returns the full path of the written file, so the caller can hand it to SettingsSources and
    // place it in expected messages. A file that cannot be opened ends the whole run through
    // qFatal rather than failing a single row.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        f.write(content);
        return path;
    }

    // Maps the short names used in priority_data to DeploymentSettings members. URLs are turned
    // into strings so every expected value is a plain QString; an unset QUrl gives an empty
    // string, which is what the "no backend" row expects. An unknown name aborts the run, so a
    // misspelt row cannot pass silently.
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
    // Without a valid folder every writeFile call would abort, so this fails early with a clearer
    // cause.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void priority_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Environment>("env");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("expected");

        using Env = QMap<QString, QString>;
        // The file carries both the backend address and the key, because errors_data shows that
        // either one alone is refused; the trailing slash on the tile address is there to show it
        // being dropped.
        const QByteArray fileWithBackend = "[backend]\nurl=http://file.example:8000\n"
                                           "publishable_key=file_key\n"
                                           "[maps]\ntile_url=https://tiles.file.example/\n";

        // With no source at all, run is still the outcome: the backend stays unset and every map
        // service falls back to a public default.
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
        // Sources are merged per setting, not per source: the environment replaces only the
        // address, and the key still comes from the file.
        QTest::newRow("file still gives what environment leaves out")
            << fileWithBackend << Env{{"LYKORO_BACKEND_URL", "https://env.example"}}
            << QStringList() << "key"
            << "file_key";
        QTest::newRow("option beats environment and file")
            << fileWithBackend << Env{{"LYKORO_BACKEND_URL", "https://env.example"}}
            << QStringList{"--backend-url", "https://arg.example"} << "backend"
            << "https://arg.example";
        // Both the "--name=value" and the "--name value" forms are accepted in one command line;
        // only the nominatim value is checked, and its trailing slash is dropped as well.
        QTest::newRow("option with = form")
            << QByteArray() << Env()
            << QStringList{"--nominatim-url=http://127.0.0.1:9/nom/", "--photon-url",
                   "http://127.0.0.1:9/ph"}
            << "nominatim"
            << "http://127.0.0.1:9/nom";
        // An empty variable counts as not given, so the file's address stands instead of an empty
        // one.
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
        // The toolkit's own options, including "-platform" with its value, are passed over rather
        // than reported as unknown options or stray arguments; only --tile-url is read.
        QTest::newRow("toolkit options are left to the toolkit")
            << QByteArray() << Env()
            << QStringList{"-platform", "offscreen", "--tile-url", "http://t.example", "-reverse"}
            << "tiles"
            << "http://t.example";
        // A bad file value is not judged when a later source replaces it; errors_data has the
        // opposite row, where the same kind of value stands alone and fails.
        QTest::newRow("a bad file value replaced by a good environment value")
            << QByteArray("[maps]\ntile_url=tiles\n")
            << Env{{"LYKORO_TILE_URL", "http://t.example"}} << QStringList() << "tiles"
            << "http://t.example";
        // A section the reader does not know, here [window] with a byte-array value, is left
        // alone; a misspelt key inside a known section fails instead, as errors_data shows.
        QTest::newRow("sections the program does not use are left alone")
            << QByteArray("[window]\ngeometry=@ByteArray(x)\n[maps]\ntile_url=http://t.example\n")
            << Env() << QStringList() << "tiles"
            << "http://t.example";
        QTest::newRow("web map and tiles from environment")
            << QByteArray() << Env{{"LYKORO_OSM_WEB_URL", "http://web.example"}} << QStringList()
            << "web"
            << "http://web.example";
    }

    // A null file row points configFile at absent.conf, which is never written, so a missing
    // default settings file must count as no file. A file named by LYKORO_CONFIG or --config that
    // is missing fails instead. QVERIFY2 shows the outcome text when the read did not end in Run.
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
        // The first entry stands for the program name, so the parser sees the row's arguments as
        // options.
        sources.arguments = QStringList{QStringLiteral("lykoro")} + args;
        const SettingsOutcome outcome = readSettings(sources);
        QVERIFY2(outcome.kind == SettingsOutcome::Kind::Run, qPrintable(outcome.text));
        QCOMPARE(field(outcome.settings, fieldName), expected);
    }

    // "%LOG%" is a placeholder for the path of a real NMEA file written at run time, because a
    // named NMEA file has to exist (see "NMEA file missing" in errors_data). Rows without a
    // position expect an empty optional.
    void location_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Environment>("env");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<std::optional<FixedPosition>>("position");
        QTest::addColumn<QString>("nmeaFile");

        using Env = QMap<QString, QString>;
        QTest::newRow("none") << QByteArray() << Env() << QStringList()
                              << std::optional<FixedPosition>() << QString();
        QTest::newRow("option") << QByteArray() << Env()
                                << QStringList{"--position", "59.3293,18.0686"}
                                << std::optional(FixedPosition{59.3293, 18.0686}) << QString();
        // Blanks around each number and around the comma are trimmed, a minus sign is accepted,
        // and a whole number such as -70 is a valid longitude.
        QTest::newRow("spaces and signs")
            << QByteArray() << Env() << QStringList{"--position", " -33.8688 , -70 "}
            << std::optional(FixedPosition{-33.8688, -70}) << QString();
        // The ranges include their ends: latitude -90 and longitude 180 are accepted, while 90.5
        // and -180.01 fail in errors_data.
        QTest::newRow("the edges")
            << QByteArray() << Env{{"LYKORO_POSITION", "-90,180"}} << QStringList()
            << std::optional(FixedPosition{-90, 180}) << QString();
        // In the file the pair must be quoted; the same value without quotes fails with "quote a
        // value that holds a comma".
        QTest::newRow("quoted in the file")
            << QByteArray("[location]\nposition=\"57.6349,18.2948\"\n") << Env() << QStringList()
            << std::optional(FixedPosition{57.6349, 18.2948}) << QString();
        QTest::newRow("option beats the environment")
            << QByteArray() << Env{{"LYKORO_POSITION", "1,2"}} << QStringList{"--position", "3,4"}
            << std::optional(FixedPosition{3, 4}) << QString();
        // Giving an NMEA file leaves the fixed position empty.
        QTest::newRow("NMEA file from the file")
            << QByteArray("[location]\nnmea_file=%LOG%\n") << Env() << QStringList()
            << std::optional<FixedPosition>() << "%LOG%";
        QTest::newRow("NMEA file from the environment")
            << QByteArray() << Env{{"LYKORO_NMEA_FILE", "%LOG%"}} << QStringList()
            << std::optional<FixedPosition>() << "%LOG%";
    }

    // QCOMPARE on the optional compares the parsed doubles exactly, so "59.3293" must parse to the
    // same double as the literal in the row.
    void location()
    {
        QFETCH(QByteArray, file);
        QFETCH(Environment, env);
        QFETCH(QStringList, args);
        QFETCH(std::optional<FixedPosition>, position);
        QFETCH(QString, nmeaFile);
        // The log is written before the placeholders are replaced, so the path handed to
        // readSettings names a file that exists.
        const QString log = writeFile(QStringLiteral("track.nmea"), "$GPGGA\r\n");
        file.replace("%LOG%", log.toUtf8());
        // Iterating a QMap by non-const reference changes its values in place; keys such as
        // LYKORO_NMEA_FILE stay as they are.
        for (QString &value : env)
            value.replace(QStringLiteral("%LOG%"), log);
        nmeaFile.replace(QStringLiteral("%LOG%"), log);

        SettingsSources sources;
        sources.configFile = file.isNull() ? m_dir.filePath(QStringLiteral("absent.conf"))
                                           : writeFile(QStringLiteral("location.conf"), file);
        sources.environment = env;
        sources.arguments = QStringList{QStringLiteral("lykoro")} + args;
        const SettingsOutcome outcome = readSettings(sources);
        QVERIFY2(outcome.kind == SettingsOutcome::Kind::Run, qPrintable(outcome.text));
        QCOMPARE(outcome.settings.fixedPosition, position);
        QCOMPARE(outcome.settings.nmeaFile, nmeaFile);
    }

    // Every failure names where the bad value came from: the settings file with its path and
    // the key as written in it, the environment variable, or the option. "%FILE%" stands for the
    // settings file's path and "%DIR%" for a folder.
    void errors_data()
    {
        // Columns: file content, environment, options after the program name, and the single
        // message expected from a Failed outcome, compared whole.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Environment>("env");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expectedText");

        using Env = QMap<QString, QString>;
        // A valid address and key pair, so the row that uses it fails only because of the key's
        // characters.
        const QByteArray fileBackend = "[backend]\nurl=http://file.example\npublishable_key=k\n";
        // The pair messages name only the origin of the half that was given, followed by this
        // shared text on how to supply the other half.
        const QString giveKey = QStringLiteral(
            "a backend address is set but no publishable key (give one with [backend] "
            "publishable_key in the settings file, LYKORO_PUBLISHABLE_KEY or --publishable-key)");
        const QString badPosition = QStringLiteral(
            "is not a position LAT,LON (latitude from -90 to 90, longitude from -180 to 180, in "
            "degrees with a decimal point)");
        const QString giveAddress = QStringLiteral(
            "a publishable key is set but no backend address (give one with [backend] url in "
            "the settings file, LYKORO_BACKEND_URL or --backend-url)");

        // Bad addresses, from each of the three places.
        QTest::newRow("option: no scheme")
            << QByteArray() << Env() << QStringList{"--tile-url", "tile.example.org"}
            << "option --tile-url: \"tile.example.org\" is not an http:// or https:// address";
        // Only http and https are accepted; an ftp address fails with the same message as an
        // address without any scheme.
        QTest::newRow("environment: ftp scheme")
            << QByteArray() << Env{{"LYKORO_NOMINATIM_URL", "ftp://nominatim.example"}}
            << QStringList()
            << "environment variable LYKORO_NOMINATIM_URL: \"ftp://nominatim.example\" is not an "
               "http:// or https:// address";
        QTest::newRow("option: no host")
            << QByteArray() << Env() << QStringList{"--photon-url", "http://"}
            << "option --photon-url: \"http://\" names no host";
        QTest::newRow("option: broken address")
            << QByteArray() << Env() << QStringList{"--overpass-url", "http://exa mple.org"}
            << "option --overpass-url: \"http://exa mple.org\" is not a valid address";
        // A base address may carry neither a query, a fragment nor a user name or password, since
        // the services build their own paths onto it.
        QTest::newRow("option: query in base address")
            << QByteArray() << Env() << QStringList{"--osm-web-url", "https://osm.example/?a=b"}
            << "option --osm-web-url: \"https://osm.example/?a=b\" carries a query or fragment, "
               "which a base address cannot have";
        QTest::newRow("environment: user in base address")
            << QByteArray() << Env{{"LYKORO_TILE_URL", "https://me:pw@tiles.example"}}
            << QStringList()
            << "environment variable LYKORO_TILE_URL: \"https://me:pw@tiles.example\" carries a "
               "user name or password, which a base address cannot have";
        // A file error starts with the file's path, then the section in brackets and the key as
        // written in the file, e.g. "[maps] nominatim_url".
        QTest::newRow("file: names the file and the key as written in it")
            << QByteArray("[maps]\nnominatim_url=nominatim\n") << Env() << QStringList()
            << "%FILE%: [maps] nominatim_url: \"nominatim\" is not an http:// or https:// address";
        QTest::newRow("file: bad value judged when nothing replaces it")
            << QByteArray("[backend]\nurl=localhost:8000\npublishable_key=k\n") << Env()
            << QStringList()
            << "%FILE%: [backend] url: \"localhost:8000\" is not an http:// or https:// address";
        // An unquoted comma in a file value is refused, whatever the setting.
        QTest::newRow("file: comma in a value")
            << QByteArray("[maps]\ntile_url=https://a.example/x,y\n") << Env() << QStringList()
            << "%FILE%: [maps] tile_url: quote a value that holds a comma";

        // Keys, never repeated back.
        QTest::newRow("environment: key with a line break")
            << fileBackend << Env{{"LYKORO_PUBLISHABLE_KEY", "abc\ndef"}} << QStringList()
            << "environment variable LYKORO_PUBLISHABLE_KEY: the value holds characters other "
               "than visible ASCII";
        // The quotes carry the space into the value, so it reaches the character check; the
        // message describes the fault without repeating the key.
        QTest::newRow("file: key with a space")
            << QByteArray("[backend]\nurl=http://file.example\npublishable_key=\"abc def\"\n")
            << Env() << QStringList()
            << "%FILE%: [backend] publishable_key: the value holds characters other than visible "
               "ASCII";

        // The address and the key come as a pair: the one given is named by its origin.
        QTest::newRow("environment: backend without key")
            << QByteArray() << Env{{"LYKORO_BACKEND_URL", "https://x.supabase.co"}} << QStringList()
            << "environment variable LYKORO_BACKEND_URL: " + giveKey;
        QTest::newRow("file: backend without key")
            << QByteArray("[backend]\nurl=https://x.supabase.co\n") << Env() << QStringList()
            << "%FILE%: [backend] url: " + giveKey;
        QTest::newRow("option: key without backend")
            << QByteArray() << Env() << QStringList{"--publishable-key", "abc"}
            << "option --publishable-key: " + giveAddress;
        QTest::newRow("file: key without backend")
            << QByteArray("[backend]\npublishable_key=abc\n") << Env() << QStringList()
            << "%FILE%: [backend] publishable_key: " + giveAddress;

        // Keys in the file that would otherwise be ignored without a word.
        QTest::newRow("file: misspelt key in a known section")
            << QByteArray("[maps]\ntile_ulr=https://t.example\n") << Env() << QStringList()
            << "%FILE%: [maps] tile_ulr is not a setting (known in [maps]: nominatim_url, "
               "photon_url, overpass_url, osm_web_url, tile_url)";
        // A known key with no section above it is reported with the section it belongs under,
        // instead of being ignored.
        QTest::newRow("file: known name before any section")
            << QByteArray("tile_url=https://t.example\n") << Env() << QStringList()
            << "%FILE%: tile_url must stand under [maps]";

        // The switch for debug lines.
        QTest::newRow("environment: verbose neither on nor off")
            << QByteArray() << Env{{"LYKORO_VERBOSE", "maybe"}} << QStringList()
            << "environment variable LYKORO_VERBOSE: \"maybe\" is not 1 or 0 (or true or false)";
        QTest::newRow("file: verbose neither on nor off")
            << QByteArray("[logging]\nverbose=loud\n") << Env() << QStringList()
            << "%FILE%: [logging] verbose: \"loud\" is not 1 or 0 (or true or false)";
        // --verbose is a switch: a value after it fails with the parser's own message, prefixed
        // "command line:".
        QTest::newRow("option: verbose takes no value")
            << QByteArray() << Env() << QStringList{"--verbose=1"}
            << "command line: Unexpected value after '--verbose'.";

        // The command line itself and the settings file.
        QTest::newRow("unknown option") << QByteArray() << Env() << QStringList{"--backend"}
                                        << "command line: Unknown option 'backend'.";
        QTest::newRow("option without value") << QByteArray() << Env() << QStringList{"--tile-url"}
                                              << "command line: Missing value after '--tile-url'.";
        QTest::newRow("stray argument") << QByteArray() << Env() << QStringList{"hello"}
                                        << "command line: unexpected argument \"hello\"";
        // A settings file named by LYKORO_CONFIG must exist, unlike the default path that
        // priority() leaves unwritten.
        QTest::newRow("settings file named by environment missing")
            << QByteArray() << Env{{"LYKORO_CONFIG", "/nonexistent/lykoro.conf"}} << QStringList()
            << "settings file \"/nonexistent/lykoro.conf\" (named by environment variable "
               "LYKORO_CONFIG) does not exist";
        // When --config and LYKORO_CONFIG both name missing files, only the option's path and
        // origin are reported.
        QTest::newRow("settings file named by option missing")
            << QByteArray() << Env{{"LYKORO_CONFIG", "/nonexistent/lykoro.conf"}}
            << QStringList{"--config", "/nonexistent/other.conf"}
            << "settings file \"/nonexistent/other.conf\" (named by option --config) does not "
               "exist";
        // A fixed position and an NMEA log.
        QTest::newRow("position: one number")
            << QByteArray() << Env() << QStringList{"--position", "59.3"}
            << "option --position: \"59.3\" " + badPosition;
        QTest::newRow("position: three numbers")
            << QByteArray() << Env{{"LYKORO_POSITION", "59.3,18.0,4"}} << QStringList()
            << "environment variable LYKORO_POSITION: \"59.3,18.0,4\" " + badPosition;
        QTest::newRow("position: not a number")
            << QByteArray() << Env() << QStringList{"--position", "north,18.0"}
            << "option --position: \"north,18.0\" " + badPosition;
        // A decimal comma is refused; only a decimal point is read as the fraction separator.
        QTest::newRow("position: decimal comma")
            << QByteArray() << Env() << QStringList{"--position", "59,3;18,0"}
            << "option --position: \"59,3;18,0\" " + badPosition;
        QTest::newRow("position: latitude past the pole")
            << QByteArray() << Env() << QStringList{"--position", "90.5,18.0"}
            << "option --position: \"90.5,18.0\" " + badPosition;
        QTest::newRow("position: longitude out of range")
            << QByteArray() << Env() << QStringList{"--position", "59.3,-180.01"}
            << "option --position: \"59.3,-180.01\" " + badPosition;
        // "nan" is refused because the value must be a finite number inside the ranges.
        QTest::newRow("position: not finite")
            << QByteArray() << Env() << QStringList{"--position", "nan,18.0"}
            << "option --position: \"nan,18.0\" " + badPosition;
        QTest::newRow("position in the file, unquoted")
            << QByteArray("[location]\nposition=59.3,18.0\n") << Env() << QStringList()
            << "%FILE%: [location] position: quote a value that holds a comma";
        QTest::newRow("NMEA file missing")
            << QByteArray() << Env() << QStringList{"--nmea-file", "/nonexistent/track.nmea"}
            << "option --nmea-file: \"/nonexistent/track.nmea\" does not exist";
        // "%DIR%" is replaced with the test folder's path both in the arguments and in the
        // expected text, so a folder can stand where a file is wanted.
        QTest::newRow("NMEA file is a folder")
            << QByteArray() << Env() << QStringList{"--nmea-file", "%DIR%"}
            << "option --nmea-file: \"%DIR%\" is not a readable file";
        QTest::newRow("settings file that is a folder")
            << QByteArray() << Env() << QStringList{"--config", "%DIR%"}
            << "settings file \"%DIR%\" (named by option --config) cannot be read";
    }

    // Unlike the other tests, the arguments are copied one by one so "%DIR%" can be replaced; the
    // environment is passed unchanged. "%FILE%" becomes sources.configFile, which is the bad.conf
    // path in every row that names the file.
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
        sources.arguments = QStringList{QStringLiteral("lykoro")};
        // std::as_const keeps the range loop from detaching the local QStringList.
        for (const QString &arg : std::as_const(args))
            sources.arguments.append(QString(arg).replace(QStringLiteral("%DIR%"), m_dir.path()));
        const SettingsOutcome outcome = readSettings(sources);
        QCOMPARE(outcome.kind, SettingsOutcome::Kind::Failed);
        QCOMPARE(outcome.text,
            QString(expectedText)
                .replace(QStringLiteral("%FILE%"), sources.configFile)
                .replace(QStringLiteral("%DIR%"), m_dir.path()));
        // Keys never appear in messages.
        QVERIFY(!outcome.text.contains(QStringLiteral("abc\ndef")));
        QVERIFY(!outcome.text.contains(QStringLiteral("abc def")));
    }

    // Debug lines: off unless switched on; a later source wins as for every setting.
    void verbose_data()
    {
        // Columns: file content, environment, options and the expected verbose flag.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Environment>("env");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("expected");

        using Env = QMap<QString, QString>;
        QTest::newRow("off by default") << QByteArray() << Env() << QStringList() << false;
        QTest::newRow("option") << QByteArray() << Env() << QStringList{"--verbose"} << true;
        // Upper-case TRUE counts as on, and the rows below also expect yes, on and off to be read,
        // both from the file and from the environment.
        QTest::newRow("environment 1")
            << QByteArray() << Env{{"LYKORO_VERBOSE", "1"}} << QStringList() << true;
        QTest::newRow("environment TRUE")
            << QByteArray() << Env{{"LYKORO_VERBOSE", "TRUE"}} << QStringList() << true;
        QTest::newRow("environment 0")
            << QByteArray() << Env{{"LYKORO_VERBOSE", "0"}} << QStringList() << false;
        QTest::newRow("file") << QByteArray("[logging]\nverbose=yes\n") << Env() << QStringList()
                              << true;
        QTest::newRow("environment off beats file on")
            << QByteArray("[logging]\nverbose=on\n") << Env{{"LYKORO_VERBOSE", "off"}}
            << QStringList() << false;
        // The option wins over an environment "false", just as later sources win for every other
        // setting.
        QTest::newRow("option beats environment off")
            << QByteArray() << Env{{"LYKORO_VERBOSE", "false"}} << QStringList{"--verbose"} << true;
    }

    // Only a Run outcome carries a meaningful verbose flag, so the kind is checked first.
    void verbose()
    {
        QFETCH(QByteArray, file);
        QFETCH(Environment, env);
        QFETCH(QStringList, args);
        QFETCH(bool, expected);

        SettingsSources sources;
        sources.configFile = file.isNull() ? m_dir.filePath(QStringLiteral("absent.conf"))
                                           : writeFile(QStringLiteral("verbose.conf"), file);
        sources.environment = env;
        sources.arguments = QStringList{QStringLiteral("lykoro")} + args;
        const SettingsOutcome outcome = readSettings(sources);
        QVERIFY2(outcome.kind == SettingsOutcome::Kind::Run, qPrintable(outcome.text));
        QCOMPARE(outcome.verbose, expected);
    }

    // The settings file itself is chosen by the same priority: --config beats LYKORO_CONFIG, and
    // both beat sources.configFile. Each file gives a different tile address, so the result shows
    // which one was read; the default path names no file, so neither result can come from it.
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

        // With the option removed, the environment still names a.conf, so the second read picks up
        // its address.
        sources.arguments = {QStringLiteral("lykoro")};
        outcome = readSettings(sources);
        QCOMPARE(outcome.settings.tileUrl, QUrl(QStringLiteral("http://a.example")));
    }

    // --help ends in Help rather than Run, with the help text in outcome.text. Every entry of
    // knownSettings must appear there as its option with two dashes, its environment variable and
    // its file key.
    void helpListsEverySetting()
    {
        SettingsSources sources;
        sources.arguments = {QStringLiteral("lykoro"), QStringLiteral("--help")};
        const SettingsOutcome outcome = readSettings(sources);
        QCOMPARE(outcome.kind, SettingsOutcome::Kind::Help);
        // Without this check an empty knownSettings would let the loop below pass without testing
        // anything.
        QVERIFY(!knownSettings().isEmpty());
        for (const SettingDescription &d : knownSettings()) {
            QVERIFY2(outcome.text.contains(QStringLiteral("--") + d.option), qPrintable(d.option));
            QVERIFY2(
                outcome.text.contains(d.environmentVariable), qPrintable(d.environmentVariable));
            QVERIFY2(outcome.text.contains(d.fileKey), qPrintable(d.fileKey));
        }
        // The loop covers only the knownSettings entries, so --config is checked on its own.
        QVERIFY(outcome.text.contains(QStringLiteral("--config")));
    }
};

// The settings reader needs no GUI, so a core application is enough; the moc include is needed
// because the Q_OBJECT test class is declared in this file.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
