#pragma once

#include <QString>
#include <exception>

namespace lykoro {

// The one failure type that travels through the client, the services and the screens.
// text() is what a screen shows after "Kunde inte ...: ": the backend's own message, or the
// network error's. Backend failures also carry the HTTP status and the backend's error code.
class Error : public std::exception {
public:
    explicit Error(QString text, int status = 0, QString code = {});

    const QString &text() const { return m_text; }
    int status() const { return m_status; }
    const QString &code() const { return m_code; }

    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    int m_status = 0;
    QString m_code;
    QByteArray m_utf8;
};

} // namespace lykoro
