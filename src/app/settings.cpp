#include "settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>

namespace lykoro {

namespace {

enum class ValueKind { Address, Key, Folder };

struct Entry {
    SettingDescription description;
    ValueKind kind;
    // Where the checked value goes.
    void (*store)(DeploymentSettings &, const QString &);
};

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
            [](DeploymentSettings &s, const QString &v) { s.backendUrl = addressOf(v); }},
        {{QStringLiteral("backend/publishable_key"), QStringLiteral("LYKORO_PUBLISHABLE_KEY"),
             QStringLiteral("publishable-key"), QStringLiteral("key"),
             QStringLiteral("Publishable API key of the Supabase project.")},
            ValueKind::Key, [](DeploymentSettings &s, const QString &v) { s.publishableKey = v; }},
        {{QStringLiteral("maps/nominatim_url"), QStringLiteral("LYKORO_NOMINATIM_URL"),
             QStringLiteral("nominatim-url"), QStringLiteral("address"),
             QStringLiteral("Base address of the Nominatim geocoding service.")},
            ValueKind::Address,
            [](DeploymentSettings &s, const QString &v) { s.nominatimUrl = addressOf(v); }},
        {{QStringLiteral("maps/photon_url"), QStringLiteral("LYKORO_PHOTON_URL"),
             QStringLiteral("photon-url"), QStringLiteral("address"),
             QStringLiteral("Base address of the Photon geocoding service.")},
            ValueKind::Address,
            [](DeploymentSettings &s, const QString &v) { s.photonUrl = addressOf(v); }},
        {{QStringLiteral("maps/overpass_url"), QStringLiteral("LYKORO_OVERPASS_URL"),
             QStringLiteral("overpass-url"), QStringLiteral("address"),
             QStringLiteral("Base address of the Overpass API.")},
            ValueKind::Address,
            [](DeploymentSettings &s, const QString &v) { s.overpassUrl = addressOf(v); }},
        {{QStringLiteral("maps/osm_web_url"), QStringLiteral("LYKORO_OSM_WEB_URL"),
             QStringLiteral("osm-web-url"), QStringLiteral("address"),
             QStringLiteral("Base address of the OpenStreetMap web map.")},
            ValueKind::Address,
            [](DeploymentSettings &s, const QString &v) { s.osmWebUrl = addressOf(v); }},
        {{QStringLiteral("maps/tile_url"), QStringLiteral("LYKORO_TILE_URL"),
             QStringLiteral("tile-url"), QStringLiteral("address"),
             QStringLiteral("Base address of the OpenStreetMap tile server.")},
            ValueKind::Address,
            [](DeploymentSettings &s, const QString &v) { s.tileUrl = addressOf(v); }},
        {{QStringLiteral("local_server/data_dir"), QStringLiteral("LYKORO_DATA_DIR"),
             QStringLiteral("data-dir"), QStringLiteral("folder"),
             QStringLiteral("Data folder of the local server (default: the user's data folder).")},
            ValueKind::Folder, [](DeploymentSettings &s, const QString &v) { s.localDataDir = v; }},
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
        return fail(parser.errorText());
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
        return fail(QStringLiteral("unexpected argument \"%1\"")
                        .arg(parser.positionalArguments().constFirst()));

    // The settings file: named by option, then environment, else the default place.
    QString configFile = sources.configFile;
    bool configNamed = false;
    if (const QString fromEnv = sources.environment.value(QStringLiteral("LYKORO_CONFIG"));
        !fromEnv.isEmpty()) {
        configFile = fromEnv;
        configNamed = true;
    }
    if (parser.isSet(configOption)) {
        configFile = parser.value(configOption);
        configNamed = true;
    }

    // Collect each setting's winning value and where it came from.
    struct Found {
        QString value;
        QString origin;
    };
    QList<std::optional<Found>> found(entries().size());

    if (!configFile.isEmpty()) {
        const QFileInfo info(configFile);
        if (!info.exists()) {
            if (configNamed)
                return fail(QStringLiteral("settings file \"%1\" does not exist").arg(configFile));
        } else {
            if (!info.isFile() || !info.isReadable())
                return fail(QStringLiteral("settings file \"%1\" cannot be read").arg(configFile));
            QSettings file(configFile, QSettings::IniFormat);
            if (file.status() != QSettings::NoError)
                return fail(
                    QStringLiteral("settings file \"%1\" is not a valid INI file").arg(configFile));
            for (qsizetype i = 0; i < entries().size(); ++i) {
                const QString key = entries()[i].description.fileKey;
                if (!file.contains(key))
                    continue;
                const QVariant raw = file.value(key);
                // A value with a comma is read back as a list; a setting is one text.
                if (raw.typeId() == QMetaType::QStringList)
                    return fail(QStringLiteral("%1 in settings file \"%2\": quote a value that "
                                               "holds a comma")
                                    .arg(key, configFile));
                const QString value = raw.toString().trimmed();
                if (!value.isEmpty())
                    found[i] = Found{
                        value, QStringLiteral("%1 in settings file \"%2\"").arg(key, configFile)};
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
        const QString value = parser.value(options[i]).trimmed();
        if (!value.isEmpty())
            found[i] = Found{value, QStringLiteral("option --%1").arg(options[i].names().first())};
    }

    DeploymentSettings settings = DeploymentSettings::defaults();
    for (qsizetype i = 0; i < entries().size(); ++i) {
        if (!found[i])
            continue;
        const Entry &entry = entries()[i];
        const QString problem = problemWith(entry.kind, found[i]->value);
        if (!problem.isEmpty())
            return fail(QStringLiteral("%1: %2 %3")
                            .arg(found[i]->origin, describeValue(entry, found[i]->value), problem));
        entry.store(settings, found[i]->value);
    }

    if (settings.hasBackend() && settings.publishableKey.isEmpty())
        return fail(QStringLiteral("a backend address is set but no publishable key "
                                   "(LYKORO_PUBLISHABLE_KEY or --publishable-key)"));
    if (!settings.hasBackend() && !settings.publishableKey.isEmpty())
        return fail(QStringLiteral("a publishable key is set but no backend address "
                                   "(LYKORO_BACKEND_URL or --backend-url)"));

    outcome.settings = settings;
    return outcome;
}

} // namespace lykoro
