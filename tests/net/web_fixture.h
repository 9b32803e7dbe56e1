#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <functional>

namespace lykoro::test {

// One request as the fixture received it; header names are lower-cased.
struct ReceivedRequest {
    QByteArray method;
    QByteArray target; // path and query
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
};

// What the fixture answers. A held answer is kept back until release() or releaseAll().
struct FixtureAnswer {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool hold = false;
    bool dropConnection = false; // close without an answer
};

// A small HTTP/1.1 server standing in for the public services: it records every request
// (headers included) and answers what the test's handler says, one request per connection.
class WebFixture : public QObject {
    Q_OBJECT
public:
    WebFixture();
    ~WebFixture() override;
    QUrl url(const QString &pathAndQuery) const;

    std::function<FixtureAnswer(const ReceivedRequest &)> handler;
    QList<ReceivedRequest> received;

    int heldCount() const { return int(m_held.size()); }
    // Sends the oldest held answer; false when none is held.
    bool releaseOldest();
    void releaseAll();

    static QByteArray httpDate(const QDateTime &instant);

Q_SIGNALS:
    void requestReceived();

private:
    struct Held {
        QPointer<QTcpSocket> socket;
        FixtureAnswer answer;
    };
    void readFrom(QTcpSocket *socket);
    static void write(QTcpSocket *socket, const FixtureAnswer &answer);

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Held> m_held;
};

} // namespace lykoro::test
