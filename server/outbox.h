#pragma once

#include <QString>

namespace lykoro::server {

// The mail that is not sent: every one-time code becomes one file in the outbox folder of the
// data folder (readable by the owner only), named so that names sort by the time of sending.
// Messages older than a day (their codes long expired) are removed as new ones are written.
class Outbox {
public:
    static constexpr qint64 kKeepMicros = 24LL * 3600 * 1000000;

    explicit Outbox(QString folder);

    bool prepare(QString *error); // creates the folder when missing
    bool deliver(const QString &email, const QString &code, qint64 nowMicros, int validMinutes,
        QString *error);
    // Removes the messages sent more than a day before `nowMicros`.
    void prune(qint64 nowMicros);

    // The code of the newest message to `email` in `folder`, or an empty string.
    static QString latestCode(const QString &folder, const QString &email);

private:
    QString m_folder;
    int m_sequence = 0;
};

} // namespace lykoro::server
