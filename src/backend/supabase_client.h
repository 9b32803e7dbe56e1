#pragma once

#include "auth_client.h"
#include "backend_settings.h"
#include "client_timing.h"
#include "rest_query.h"
#include "session_store.h"
#include "storage_client.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <memory>

namespace lykoro {

class RealtimeClient;
class LiveQuery;
struct LiveQueryShape;

// One HTTP call to the backend, relative to the base address.
struct BackendRequest {
    QByteArray verb = "GET";
    QString path; // e.g. "/rest/v1/posts" (already encoded where needed)
    QString query; // encoded query string without '?', may be empty
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// A successful answer (2xx).
struct BackendReply {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// The one client of the backend for the whole run, built from the deployment settings.
// Every request carries `apikey` and `Authorization: Bearer <access token, or the key when
// signed out>`. All calls are made on the thread that owns the client and never block it.
class SupabaseClient : public QObject {
    Q_OBJECT

public:
    // `timing`: the clock and time limits (the defaults suit a hosted backend).
    SupabaseClient(BackendSettings settings, std::unique_ptr<SessionStore> store,
        ClientTiming timing = {}, QObject *parent = nullptr);
    ~SupabaseClient() override;

    // Restores a stored session and starts its automatic refresh. Never throws.
    QCoro::Task<> initialize();

    RestQuery from(QString table);
    AuthClient &auth() { return *m_auth; }
    StorageClient &storage() { return *m_storage; }
    RealtimeClient &realtime();
    // A live, sorted, limited list of rows of shape.table; fetches go through from(). The caller
    // (or `parent`) owns it; deleting it ends it.
    LiveQuery *liveQuery(LiveQueryShape shape, QObject *parent);

    // The read a live query makes: its filter, order (rows without a value last) and limit.
    RestQuery liveQueryRead(const LiveQueryShape &shape);

    QUrl baseUrl() const { return m_settings.baseUrl; }
    QString publishableKey() const { return m_settings.publishableKey; }
    SessionStore &sessionStore() { return *m_store; }
    QNetworkAccessManager &network() { return m_network; }
    const ClientTiming &timing() const { return m_timing; }

    // Sends a request with the user's access token (or the key when signed out). A token that
    // runs out soon is refreshed first; when the server still rejects the token as expired, the
    // token is refreshed and the request sent once more. Throws lykoro::Error on a non-2xx answer
    // with the server's message, status and code, and on a network failure (no answer, no answer
    // in time, an answer cut short) with status 0 and a text for the user (networkFailure()).
    QCoro::Task<BackendReply> send(BackendRequest request);
    // Sends a request with the given bearer, without any token handling.
    QCoro::Task<BackendReply> sendWithBearer(BackendRequest request, QString bearer);

private:
    void checkThread() const;

    BackendSettings m_settings;
    ClientTiming m_timing;
    std::unique_ptr<SessionStore> m_store;
    QNetworkAccessManager m_network;
    std::unique_ptr<AuthClient> m_auth;
    std::unique_ptr<StorageClient> m_storage;
    RealtimeClient *m_realtime = nullptr; // created on first use, a child of this client
};

} // namespace lykoro
