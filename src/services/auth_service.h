#pragma once

#include "auth_types.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <optional>

namespace lykoro {

class SupabaseClient;

// The program's view of the signed-in session. It keeps no session of its own: every getter asks
// the backend client. Each authentication event of the client makes it emit changed() once.
class AuthService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY changed)
    Q_PROPERTY(QString email READ emailText NOTIFY changed)

public:
    explicit AuthService(SupabaseClient &client, QObject *parent = nullptr);
    ~AuthService() override;

    bool isLoggedIn() const;
    std::optional<AuthSession> session() const;
    std::optional<AuthUser> user() const;
    std::optional<QString> email() const;
    QString emailText() const { return email().value_or(QString()); }

    // Asks for a one-time code for the address, trimmed and lower-cased.
    QCoro::Task<> requestOtp(QString email);
    // Verifies the trimmed code for the address (trimmed, lower-cased); completes once the
    // client holds the new session.
    QCoro::Task<> verifyOtp(QString email, QString code);
    // Signs this session out (locally first, then on the server).
    QCoro::Task<> signOut();

    // Stops listening to the client's events; no changed() follows.
    void dispose();

    static QString normalizeEmail(const QString &email);

Q_SIGNALS:
    void changed();

private:
    SupabaseClient &m_client;
    QMetaObject::Connection m_subscription;
};

} // namespace lykoro
