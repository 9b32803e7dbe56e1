#include "key_store.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace lykoro::server {

namespace {

constexpr auto kSecretFile = "jwt_secret";
constexpr auto kKeyFile = "publishable_key";
constexpr int kSecretBytes = 48;
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        bytes[i] = char(random->bounded(256));
    return bytes;
}

QString randomAlphanumeric(int count)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    out.reserve(count);
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        out.append(QLatin1Char(alphabet[random->bounded(int(sizeof(alphabet) - 1))]));
    return out;
}

bool readKeyFile(const QString &path, QByteArray *content, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *content = file.read(4096).trimmed();
    // Keep the file private even if its permissions were loosened by hand.
    if ((file.permissions() & ~(kOwnerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)) != 0)
        file.setPermissions(kOwnerOnly);
    return true;
}

} // namespace

bool openDataFolder(QString *dataDir, QString *error)
{
    QDir dir(*dataDir);
    if (!dir.exists()) {
        if (!dir.mkpath(QStringLiteral("."))) {
            if (error)
                *error = QStringLiteral("cannot create the data folder %1")
                             .arg(QDir::toNativeSeparators(*dataDir));
            return false;
        }
        QFile::setPermissions(dir.absolutePath(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    *dataDir = dir.absolutePath();
    return true;
}

bool writePrivateFile(const QString &path, const QByteArray &content, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)) {
        *error = QStringLiteral("cannot create %1: %2").arg(path, file.errorString());
        return false;
    }
    if (file.write(content) != content.size() || !file.flush()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        file.remove();
        return false;
    }
    return true;
}

bool loadOrCreateKeys(const QString &dataDir, ServerKeys *keys, QString *error)
{
    const QDir dir(dataDir);
    const QString secretPath = dir.filePath(QString::fromLatin1(kSecretFile));
    const QString keyPath = dir.filePath(QString::fromLatin1(kKeyFile));

    if (!QFile::exists(secretPath)
        && !writePrivateFile(secretPath, randomBytes(kSecretBytes).toBase64() + '\n', error))
        return false;
    if (!QFile::exists(keyPath)
        && !writePrivateFile(keyPath,
            (QStringLiteral("sb_publishable_") + randomAlphanumeric(31)).toLatin1() + '\n', error))
        return false;

    QByteArray secretText, keyText;
    if (!readKeyFile(secretPath, &secretText, error) || !readKeyFile(keyPath, &keyText, error))
        return false;
    const QByteArray secret = QByteArray::fromBase64(secretText);
    if (secret.size() < 32) {
        *error = QStringLiteral("%1 does not hold a signing secret").arg(secretPath);
        return false;
    }
    if (keyText.size() != 46 || !keyText.startsWith("sb_publishable_")) {
        *error = QStringLiteral("%1 does not hold a publishable key").arg(keyPath);
        return false;
    }
    keys->jwtSecret = secret;
    keys->publishableKey = QString::fromLatin1(keyText);
    return true;
}

} // namespace lykoro::server
