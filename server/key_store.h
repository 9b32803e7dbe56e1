#pragma once

#include <QByteArray>
#include <QString>

namespace lykoro::server {

// The two secrets of a data folder: the token signing secret and the publishable API key. Both
// are made from the system's random source on first start and kept in files only the owner can
// read or write; later starts read them back.
struct ServerKeys {
    QByteArray jwtSecret;
    QString publishableKey; // "sb_publishable_" and 31 random letters and digits: 46 characters
};

// Loads the keys of `dataDir`, creating them when missing. Returns false with a reason when a
// key file cannot be written or holds something that is not a key.
bool loadOrCreateKeys(const QString &dataDir, ServerKeys *keys, QString *error);

// Makes `dataDir` absolute and creates it, open to its owner only, when missing. Returns false
// with a reason naming the folder when it cannot be created.
bool openDataFolder(QString *dataDir, QString *error);

// Creates `path` holding `content`, readable and writable by the owner only. Fails when it exists.
bool writePrivateFile(const QString &path, const QByteArray &content, QString *error);

} // namespace lykoro::server
