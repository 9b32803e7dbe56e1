/*
 * Writes each one-time sign-in code as a small owner-only text file in the outbox folder, and
 * reads the newest code back for a given address. prepare() must succeed before deliver() is used.
 * deliver() names each file by its send time in microseconds, zero-padded to 20 digits, plus a
 * six-digit sequence, so name order is send order, and it prunes old files before writing the new
 * one. prune() and latestCode() both rely on that ordering: prune stops at the first recent file,
 * and latestCode walks the names from newest to oldest.
 */
#include "outbox.h"

#include "key_store.h"
#include "server_clock.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace lykoro::server {

namespace {

const QString kCodeLinePrefix = QStringLiteral("Your one-time sign-in code: ");

} // namespace

Outbox::Outbox(QString folder)
    : m_folder(std::move(folder))
{
}

bool Outbox::prepare(QString *error)
{
    QDir dir(m_folder);
    if (dir.exists())
        return true;
    // An existing folder keeps its permissions as they are; only a newly created one is limited to
    // its owner.
    if (!dir.mkpath(QStringLiteral("."))) {
        *error = QStringLiteral("cannot create %1").arg(m_folder);
        return false;
    }
    QFile::setPermissions(
        m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

// The sequence wraps at 1,000,000 and keeps apart codes sent in the same microsecond; e.g. time
// 1700000000000000 with sequence 7 gives 00001700000000000000-000007.txt.
bool Outbox::deliver(
    const QString &email, const QString &code, qint64 nowMicros, int validMinutes, QString *error)
{
    // The name holds only digits: the address never becomes part of a path.
    const QString name = QStringLiteral("%1-%2.txt")
                             .arg(nowMicros, 20, 10, QLatin1Char('0'))
                             .arg(++m_sequence % 1000000, 6, 10, QLatin1Char('0'));
    const QString text = QStringLiteral("To: %1\nDate: %2\nSubject: Your sign-in code\n\n%3%4\n"
                                        "The code is valid for %5 minutes.\n")
                             .arg(email, formatAuthTimestamp(nowMicros), kCodeLinePrefix, code)
                             .arg(validMinutes);
    prune(nowMicros);
    return writePrivateFile(QDir(m_folder).filePath(name), text.toUtf8(), error);
}

void Outbox::prune(qint64 nowMicros)
{
    QDir dir(m_folder);
    // Only names of our own form: the time of sending, then a sequence number.
    static const QRegularExpression ours(QStringLiteral("^(\\d{20})-\\d{6}\\.txt$"));
    const QStringList names = dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = ours.match(name);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const qint64 sentAt = match.captured(1).toLongLong(&ok);
        // A name whose digits do not parse as qint64 also stops the scan, leaving it and every
        // later file in place.
        if (!ok || nowMicros - sentAt <= kKeepMicros)
            break; // sorted by time: the rest are newer
        dir.remove(name);
    }
}

QString Outbox::latestCode(const QString &folder, const QString &email)
{
    QDir dir(folder);
    QStringList names = dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    // The To line must match exactly, so it must already be lowercase and untrimmed-free in the
    // file; deliver writes the address as it was passed in.
    const QString wanted = QStringLiteral("To: ") + email.trimmed().toLower();
    // Reverse name order is newest first, so the first message to this address that has a code
    // line wins; unreadable files and other addresses are skipped.
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        QFile file(dir.filePath(*it));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (lines.isEmpty() || lines.first() != wanted)
            continue;
        for (const QString &line : lines) {
            if (line.startsWith(kCodeLinePrefix))
                return line.mid(kCodeLinePrefix.size()).trimmed();
        }
    }
    return {};
}

} // namespace lykoro::server
