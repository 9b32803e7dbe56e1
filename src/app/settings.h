#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <variant>

namespace lykoro {

// A position given in the settings, in degrees (WGS 84).
struct FixedPosition {
    double lat = 0;
    double lon = 0;
    bool operator==(const FixedPosition &) const = default;
};

// Where this installation finds its backend and the public map services.
// An empty backendUrl means "no backend configured": the application then runs its own local
// server in-process.
struct DeploymentSettings {
    QUrl backendUrl;
    QString publishableKey;
    QUrl nominatimUrl;
    QUrl photonUrl;
    QUrl overpassUrl;
    QUrl osmWebUrl;
    QUrl tileUrl;
    // Data folder of the embedded local server; empty = the user's data folder.
    QString localDataDir;
    // Where the device position comes from when the platform's location service is not to be
    // used: a fixed position, else an NMEA log played back from a file (empty: none).
    std::optional<FixedPosition> fixedPosition;
    QString nmeaFile;

    bool hasBackend() const { return !backendUrl.isEmpty(); }

    // The public services used when nothing else is configured. No backend is built in.
    static DeploymentSettings defaults();
};

// Everything the settings are read from, in rising priority: the settings file, the
// environment, the command line. Kept as plain values so that reading can be tested.
struct SettingsSources {
    QString configFile; // used when neither --config nor LYKORO_CONFIG names one
    QMap<QString, QString> environment;
    QStringList arguments; // argv, the program name first
};

// What reading the settings came to: settings to start with, a text to print before
// leaving (help or version), or a failure whose text says which value is wrong and where it
// came from.
struct SettingsOutcome {
    enum class Kind { Run, Help, Version, Failed };
    Kind kind = Kind::Run;
    DeploymentSettings settings;
    // Whether the debug lines of the application's log categories are written.
    bool verbose = false;
    QString text;
};

// The settings this program knows, one row each: file key, environment variable, option.
struct SettingDescription {
    QString fileKey;
    QString environmentVariable;
    QString option;
    QString valueName;
    QString description;
};
const QList<SettingDescription> &knownSettings();

SettingsOutcome readSettings(const SettingsSources &sources);

// The default settings file: <user config folder>/lykoro/lykoro.conf.
QString defaultConfigFile();

// Reads the real process' environment into the form readSettings takes.
QMap<QString, QString> processEnvironment();

} // namespace lykoro
