#include "settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QProcessEnvironment>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

namespace lykoro {

namespace {

enum class ValueKind { Address, Key, Folder, Switch, Position, ReadableFile };

struct Entry {
    SettingDescription description;
    ValueKind kind;
    // Where the checked value goes.
    void (*store)(SettingsOutcome &, const QString &);
};

// A switch's value: "1", "true", "yes", "on" or their opposites, in any case.
std::optional<bool> switchValue(const QString &text)
{
    const QString value = text.trimmed().toLower();
    for (const char *yes : {"1", "true", "yes", "on"}) {
        if (value == QLatin1String(yes))
            return true;
    }
    for (const char *no : {"0", "false", "no", "off"}) {
        if (value == QLatin1String(no))
            return false;
    }
    return std::nullopt;
}

// "LAT,LON" in degrees, with a point for decimals; nothing when it is not two numbers in range.
std::optional<FixedPosition> positionValue(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    bool latOk = false;
    bool lonOk = false;
    const double lat = QLocale::c().toDouble(parts[0].trimmed(), &latOk);
    const double lon = QLocale::c().toDouble(parts[1].trimmed(), &lonOk);
    // The comparisons are false for NaN too.
    if (!latOk || !lonOk || !(lat >= -90 && lat <= 90) || !(lon >= -180 && lon <= 180))
        return std::nullopt;
    return FixedPosition{lat, lon};
}

QUrl addressOf(const QString &text)
{
    QUrl url(text, QUrl::StrictMode);
    // A base address ends without a slash: paths are appended to it.
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path);
    return url;
}

const QList<Entry> &entries()
{
    static const QList<Entry> list = {
        {{QStringLiteral("backend/url"), QStringLiteral("LYKORO_BACKEND_URL"),
             QStringLiteral("backend-url"), QStringLiteral("address"),
             QStringLiteral("Base address of the Supabase project (none: run the local server).")},
            ValueKind::Address,
            [](SettingsOutcome &o, const QString &v) { o.settings.backendUrl = addressOf(v); }},
        {{QStringLiteral("backend/publishable_key"), QStringLiteral("LYKORO_PUBLISHABLE_KEY"),
             QStringLiteral("publishable-key"), QStringLiteral("key"),
             QStringLiteral("Publishable API key of the Supabase project.")},
            ValueKind::Key,
            [](SettingsOutcome &o, const QString &v) { o.settings.publishableKey = v; }},
        {{QStringLiteral("maps/nominatim_url"), QStringLiteral("LYKORO_NOMINATIM_URL"),
             QStringLiteral("nominatim-url"), QStringLiteral("address"),
             QStringLiteral("Base address of the Nominatim geocoding service.")},
            ValueKind::Address,
            [](SettingsOutcome &o, const QString &v) { o.settings.nominatimUrl = addressOf(v); }},
        {{QStringLiteral("maps/photon_url"), QStringLiteral("LYKORO_PHOTON_URL"),
             QStringLiteral("photon-url"), QStringLiteral("address"),
             QStringLiteral("Base address of the Photon geocoding service.")},
            ValueKind::Address,
            [](SettingsOutcome &o, const QString &v) { o.settings.photonUrl = addressOf(v); }},
        {{QStringLiteral("maps/overpass_url"), QStringLiteral("LYKORO_OVERPASS_URL"),
             QStringLiteral("overpass-url"), QStringLiteral("address"),
             QStringLiteral("Base address of the Overpass API.")},
            ValueKind::Address,
            [](SettingsOutcome &o, const QString &v) { o.settings.overpassUrl = addressOf(v); }},
        {{QStringLiteral("maps/osm_web_url"), QStringLiteral("LYKORO_OSM_WEB_URL"),
             QStringLiteral("osm-web-url"), QStringLiteral("address"),
             QStringLiteral("Base address of the OpenStreetMap web map.")},
            ValueKind::Address,
            [](SettingsOutcome &o, const QString &v) { o.settings.osmWebUrl = addressOf(v); }},
        {{QStringLiteral("maps/tile_url"), QStringLiteral("LYKORO_TILE_URL"),
             QStringLiteral("tile-url"), QStringLiteral("address"),
             QStringLiteral("Base address of the OpenStreetMap tile server.")},
            ValueKind::Address,
            [](SettingsOutcome &o, const QString &v) { o.settings.tileUrl = addressOf(v); }},
        {{QStringLiteral("local_server/data_dir"), QStringLiteral("LYKORO_DATA_DIR"),
             QStringLiteral("data-dir"), QStringLiteral("folder"),
             QStringLiteral("Data folder of the local server (default: the user's data folder).")},
            ValueKind::Folder,
            [](SettingsOutcome &o, const QString &v) { o.settings.localDataDir = v; }},
        {{QStringLiteral("location/position"), QStringLiteral("LYKORO_POSITION"),
             QStringLiteral("position"), QStringLiteral("lat,lon"),
             QStringLiteral("A fixed device position in degrees, e.g. 59.3293,18.0686, for a "
                            "desktop without a location service (quote it in the file).")},
            ValueKind::Position,
            [](SettingsOutcome &o, const QString &v) {
                o.settings.fixedPosition = positionValue(v);
            }},
        {{QStringLiteral("location/nmea_file"), QStringLiteral("LYKORO_NMEA_FILE"),
             QStringLiteral("nmea-file"), QStringLiteral("file"),
             QStringLiteral("An NMEA log played back as the device position.")},
            ValueKind::ReadableFile,
            [](SettingsOutcome &o, const QString &v) { o.settings.nmeaFile = v; }},
        {{QStringLiteral("logging/verbose"), QStringLiteral("LYKORO_VERBOSE"),
             QStringLiteral("verbose"), QString(),
             QStringLiteral("Write Lykoro's debug log lines too (1 or 0 in the file and the "
                            "environment).")},
            ValueKind::Switch,
            [](SettingsOutcome &o, const QString &v) {
                o.verbose = switchValue(v).value_or(false);
            }},
    };
    return list;
}

// Empty when the value is acceptable, else why not.
QString problemWith(ValueKind kind, const QString &value)
{
    switch (kind) {
    case ValueKind::Address: {
        const QUrl url(value, QUrl::StrictMode);
        if (!url.isValid())
            return QStringLiteral("is not a valid address");
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return QStringLiteral("is not an http:// or https:// address");
        if (url.host().isEmpty())
            return QStringLiteral("names no host");
        if (url.hasQuery() || url.hasFragment())
            return QStringLiteral("carries a query or fragment, which a base address cannot have");
        if (!url.userInfo().isEmpty())
            return QStringLiteral(
                "carries a user name or password, which a base address cannot have");
        return {};
    }
    case ValueKind::Key:
        for (const QChar c : value) {
            if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
                return QStringLiteral("holds characters other than visible ASCII");
        }
        return {};
    case ValueKind::Folder:
        return {};
    case ValueKind::Switch:
        if (!switchValue(value))
            return QStringLiteral("is not 1 or 0 (or true or false)");
        return {};
    case ValueKind::Position:
        if (!positionValue(value))
            return QStringLiteral("is not a position LAT,LON (latitude from -90 to 90, longitude "
                                  "from -180 to 180, in degrees with a decimal point)");
        return {};
    case ValueKind::ReadableFile: {
        const QFileInfo info(value);
        if (!info.exists())
            return QStringLiteral("does not exist");
        if (!info.isFile() || !info.isReadable())
            return QStringLiteral("is not a readable file");
        return {};
    }
    }
    return {};
}

// "maps/tile_url" as it is written in the file: "[maps] tile_url".
QString sectionKey(const QString &fileKey)
{
    const qsizetype slash = fileKey.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return fileKey;
    return QStringLiteral("[%1] %2").arg(fileKey.left(slash), fileKey.mid(slash + 1));
}

// Where a value from the settings file came from: the file's path, then the key as written in
// it.
QString fileOrigin(const QString &path, const QString &fileKey)
{
    return QStringLiteral("%1: %2").arg(
        QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), sectionKey(fileKey));
}

// A key that looks meant for this program but is not one of its settings (a misspelt name in
// one of its sections, or a known name outside its section) would otherwise be ignored without
// a word: the text that says so, or an empty text. Sections this program does not use are left
// alone.
QString strayFileKey(QSettings &file, const QString &path)
{
    QSet<QString> known;
    QHash<QString, QStringList> namesBySection;
    QHash<QString, QString> sectionByName;
    for (const Entry &e : entries()) {
        const QString &key = e.description.fileKey;
        known.insert(key);
        const QString section = key.section(QLatin1Char('/'), 0, 0);
        const QString name = key.section(QLatin1Char('/'), 1);
        namesBySection[section].append(name);
        sectionByName.insert(name, section);
    }
    for (const QString &key : file.allKeys()) {
        if (known.contains(key))
            continue;
        if (!key.contains(QLatin1Char('/'))) {
            // Keys before the first section header.
            if (sectionByName.contains(key))
                return QStringLiteral("%1 must stand under [%2]")
                    .arg(fileOrigin(path, key), sectionByName.value(key));
            continue;
        }
        const QString section = key.section(QLatin1Char('/'), 0, 0);
        if (namesBySection.contains(section))
            return QStringLiteral("%1 is not a setting (known in [%2]: %3)")
                .arg(fileOrigin(path, key), section,
                    namesBySection.value(section).join(QStringLiteral(", ")));
    }
    return {};
}

QString describeValue(const Entry &entry, const QString &value)
{
    // Keys are not repeated back in messages.
    if (entry.kind == ValueKind::Key)
        return QStringLiteral("the value");
    return QLatin1Char('"') + value + QLatin1Char('"');
}

} // namespace

DeploymentSettings DeploymentSettings::defaults()
{
    DeploymentSettings s;
    s.nominatimUrl = QUrl(QStringLiteral("https://nominatim.openstreetmap.org"));
    s.photonUrl = QUrl(QStringLiteral("https://photon.komoot.io"));
    s.overpassUrl = QUrl(QStringLiteral("https://overpass-api.de"));
    s.osmWebUrl = QUrl(QStringLiteral("https://www.openstreetmap.org"));
    s.tileUrl = QUrl(QStringLiteral("https://tile.openstreetmap.org"));
    return s;
}

const QList<SettingDescription> &knownSettings()
{
    static const QList<SettingDescription> list = [] {
        QList<SettingDescription> out;
        for (const Entry &e : entries())
            out.append(e.description);
        return out;
    }();
    return list;
}

QString defaultConfigFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/lykoro/lykoro.conf");
}

QMap<QString, QString> processEnvironment()
{
    QMap<QString, QString> out;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys())
        out.insert(name, env.value(name));
    return out;
}

SettingsOutcome readSettings(const SettingsSources &sources)
{
    SettingsOutcome outcome;
    auto fail = [&outcome](const QString &text) {
        outcome.kind = SettingsOutcome::Kind::Failed;
        outcome.text = text;
        return outcome;
    };

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lykoro: share discoveries from nature and history.\n\n"
                       "Settings are read from the settings file, then from the environment, "
                       "then from these options; a later source wins.\n"
                       "Settings file (INI): %1 (keys below in brackets).\n"
                       "Without a backend address Lykoro runs its own local server; sign-in "
                       "codes then appear on this terminal.")
            .arg(defaultConfigFile()));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption configOption(QStringLiteral("config"),
        QStringLiteral("Settings file to read instead of the default one [env LYKORO_CONFIG]."),
        QStringLiteral("file"));
    parser.addOption(configOption);
    QList<QCommandLineOption> options;
    for (const Entry &e : entries()) {
        const SettingDescription &d = e.description;
        // A switch is an option without a value; everything else takes one.
        options.append(QCommandLineOption(d.option,
            d.description + QStringLiteral(" [%1, env %2]").arg(d.fileKey, d.environmentVariable),
            d.valueName));
        parser.addOption(options.last());
    }

    // The toolkit's own options (e.g. -platform offscreen) are taken by the GUI binding; they
    // are known here so that the settings can be read before it, without a display.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin",
             "qmljsdebugger", "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
             "display", "geometry", "style", "name", "title"}) {
        QCommandLineOption toolkitOption(
            QString::fromLatin1(name), QString(), QStringLiteral("value"));
        toolkitOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(toolkitOption);
    }
    for (const char *name : {"reverse", "nograb", "dograb", "sync"}) {
        QCommandLineOption toolkitFlag(QString::fromLatin1(name));
        toolkitFlag.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(toolkitFlag);
    }

    if (!parser.parse(sources.arguments))
        return fail(QStringLiteral("command line: ") + parser.errorText());
    if (parser.isSet(helpOption)) {
        outcome.kind = SettingsOutcome::Kind::Help;
        outcome.text = parser.helpText();
        return outcome;
    }
    if (parser.isSet(versionOption)) {
        outcome.kind = SettingsOutcome::Kind::Version;
        outcome.text = QCoreApplication::applicationName() + QLatin1Char(' ')
            + QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return outcome;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("command line: unexpected argument \"%1\"")
                        .arg(parser.positionalArguments().constFirst()));

    // The settings file: named by option, then environment, else the default place.
    QString configFile = sources.configFile;
    // Who named the file, for messages: empty for the default place.
    QString configNamedBy;
    if (const QString fromEnv = sources.environment.value(QStringLiteral("LYKORO_CONFIG"));
        !fromEnv.isEmpty()) {
        configFile = fromEnv;
        configNamedBy = QStringLiteral("environment variable LYKORO_CONFIG");
    }
    if (parser.isSet(configOption)) {
        configFile = parser.value(configOption);
        configNamedBy = QStringLiteral("option --config");
    }
    const QString fileNamedBy
        = configNamedBy.isEmpty() ? QString() : QStringLiteral(" (named by %1)").arg(configNamedBy);

    // Collect each setting's winning value and where it came from.
    struct Found {
        QString value;
        QString origin;
    };
    QList<std::optional<Found>> found(entries().size());

    if (!configFile.isEmpty()) {
        const QFileInfo info(configFile);
        if (!info.exists()) {
            if (!configNamedBy.isEmpty())
                return fail(QStringLiteral("settings file \"%1\"%2 does not exist")
                                .arg(configFile, fileNamedBy));
        } else {
            if (!info.isFile() || !info.isReadable())
                return fail(QStringLiteral("settings file \"%1\"%2 cannot be read")
                                .arg(configFile, fileNamedBy));
            QSettings file(configFile, QSettings::IniFormat);
            if (file.status() != QSettings::NoError)
                return fail(QStringLiteral("settings file \"%1\"%2 is not a valid INI file")
                                .arg(configFile, fileNamedBy));
            if (const QString stray = strayFileKey(file, configFile); !stray.isEmpty())
                return fail(stray);
            for (qsizetype i = 0; i < entries().size(); ++i) {
                const QString key = entries()[i].description.fileKey;
                if (!file.contains(key))
                    continue;
                const QString origin = fileOrigin(configFile, key);
                const QVariant raw = file.value(key);
                // A value with a comma is read back as a list; a setting is one text.
                if (raw.typeId() == QMetaType::QStringList)
                    return fail(QStringLiteral("%1: quote a value that holds a comma").arg(origin));
                const QString value = raw.toString().trimmed();
                if (!value.isEmpty())
                    found[i] = Found{value, origin};
            }
        }
    }
    for (qsizetype i = 0; i < entries().size(); ++i) {
        const QString name = entries()[i].description.environmentVariable;
        const QString value = sources.environment.value(name).trimmed();
        if (!value.isEmpty())
            found[i] = Found{value, QStringLiteral("environment variable %1").arg(name)};
    }
    for (qsizetype i = 0; i < entries().size(); ++i) {
        if (!parser.isSet(options[i]))
            continue;
        const QString value = options[i].valueName().isEmpty() ? QStringLiteral("1")
                                                               : parser.value(options[i]).trimmed();
        if (!value.isEmpty())
            found[i] = Found{value, QStringLiteral("option --%1").arg(options[i].names().first())};
    }

    SettingsOutcome read;
    read.settings = DeploymentSettings::defaults();
    for (qsizetype i = 0; i < entries().size(); ++i) {
        if (!found[i])
            continue;
        const Entry &entry = entries()[i];
        const QString problem = problemWith(entry.kind, found[i]->value);
        if (!problem.isEmpty())
            return fail(QStringLiteral("%1: %2 %3")
                            .arg(found[i]->origin, describeValue(entry, found[i]->value), problem));
        entry.store(read, found[i]->value);
    }

    // The address and the key come as a pair; the message names where the one given came from
    // and every place the missing one can be given.
    const auto originOf = [&](const QString &fileKey) {
        for (qsizetype i = 0; i < entries().size(); ++i) {
            if (entries()[i].description.fileKey == fileKey && found[i])
                return found[i]->origin;
        }
        return QString();
    };
    const auto placesFor = [](const QString &fileKey) {
        for (const Entry &e : entries()) {
            if (e.description.fileKey == fileKey)
                return QStringLiteral("%1 in the settings file, %2 or --%3")
                    .arg(sectionKey(fileKey), e.description.environmentVariable,
                        e.description.option);
        }
        return QString();
    };
    const QString backendKey = QStringLiteral("backend/url");
    const QString publishableKey = QStringLiteral("backend/publishable_key");
    if (read.settings.hasBackend() && read.settings.publishableKey.isEmpty())
        return fail(QStringLiteral("%1: a backend address is set but no publishable key (give "
                                   "one with %2)")
                        .arg(originOf(backendKey), placesFor(publishableKey)));
    if (!read.settings.hasBackend() && !read.settings.publishableKey.isEmpty())
        return fail(QStringLiteral("%1: a publishable key is set but no backend address (give "
                                   "one with %2)")
                        .arg(originOf(publishableKey), placesFor(backendKey)));

    outcome.settings = read.settings;
    outcome.verbose = read.verbose;
    return outcome;
}

} // namespace lykoro
