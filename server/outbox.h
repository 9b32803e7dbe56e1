#pragma once

#include <QString>

namespace lykoro::server {

// The mail that is not sent: every one-time code becomes one file in the outbox folder of the
// data folder (readable by the owner only), named so that names sort by the time of sending.
class Outbox {
public:
    explicit Outbox(QString folder);

    bool prepare(QString *error); // creates the folder when missing
    bool deliver(const QString &email, const QString &code, qint64 nowMicros, int validMinutes,
        QString *error);

    // The code of the newest message to `email` in `folder`, or an empty string.
    static QString latestCode(const QString &folder, const QString &email);

private:
    QString m_folder;
    int m_sequence = 0;
};

} // namespace lykoro::server
