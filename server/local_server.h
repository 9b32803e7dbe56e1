#pragma once

#include "server_clock.h"
#include "server_options.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

class QHttpServerRequest;
class QHttpServerResponse;

namespace lykoro::server {

struct HeadVerdict;
struct RequestHead;

// The local backend: one HTTP listener serving /rest/v1, /auth/v1, /storage/v1 and the realtime
// WebSocket, over a SQLite database and files in a data folder. Lives on one thread (the one
// that calls start()); every request is handled there.
class ChangeBus;
class RealtimeHub;

class LocalServer : public QObject {
    Q_OBJECT
public:
    explicit LocalServer(ServerOptions options = {}, QObject *parent = nullptr);
    ~LocalServer() override;

    // Opens the data folder (creating keys and tables on first use) and starts listening.
    // Returns false with a reason in `errorText` when that fails; nothing is left running then.
    bool start(QString *errorText = nullptr);
    // Stops listening, closes every connection and the database. Safe to call twice.
    void stop();
    bool isRunning() const;

    const ServerOptions &options() const { return m_options; }
    QUrl baseUrl() const; // e.g. http://127.0.0.1:54321 (valid while running)
    QString publishableKey() const; // valid once started
    // Committed row changes of the tables (valid while running; emitted on the server's thread).
    ChangeBus *changeBus() const;

    // Test hook: moves the server's clock forward (codes, tokens and insert times follow).
    // May be called from any thread.
    void advanceClock(qint64 seconds);

    // The realtime endpoint (valid while running; lives on the server's thread).
    RealtimeHub *realtimeHub() const;

Q_SIGNALS:
    // A one-time code was issued (and written to the outbox).
    void codeIssued(const QString &email, const QString &code);

private:
    QHttpServerResponse dispatch(const QHttpServerRequest &request);
    // Answers a request from its head when its body need not be read (see HttpGate).
    HeadVerdict checkHead(const RequestHead &head) const;

    struct Parts;
    ServerOptions m_options;
    ServerClock m_clock;
    std::unique_ptr<Parts> m_parts;
};

} // namespace lykoro::server
