#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <functional>

class QTcpSocket;

namespace lykoro::test {

// One HTTP request as it crossed the wire.
struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query exactly as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const; // first value, name ignoring case
    QByteArray path() const
    {
        const qsizetype query = target.indexOf('?');
        return query < 0 ? target : target.left(query);
    }
};

// A TCP relay between a client and the real server that keeps a copy of every request the client
// sends, so tests can check what went over the wire. Answers come from the server untouched.
// It can also cut the line for chosen requests, as if the server had gone away.
class WireRecorder : public QObject {
    Q_OBJECT
public:
    explicit WireRecorder(QUrl upstream, QObject *parent = nullptr);

    // The address clients use instead of the server's.
    QUrl baseUrl() const;
    const QList<RecordedRequest> &requests() const { return m_requests; }
    // Requests whose path is `path`.
    QList<RecordedRequest> requestsTo(const QString &path) const;
    void clear() { m_requests.clear(); }

    // Requests whose target (path and query) `matches` accepts never reach the server: the
    // connection is dropped as soon as their request line arrives. An empty function cuts none.
    void cutRequestsTo(std::function<bool(const QByteArray &target)> matches)
    {
        m_cut = std::move(matches);
    }
    // How many requests were cut.
    int cutCount() const { return m_cutCount; }

private:
    void onNewConnection();
    void parse(QTcpSocket *client);
    bool mustCut(const QByteArray &buffer) const;

    QUrl m_upstream;
    // Declared before the listener: the connections (its children) still use them while they
    // close during destruction.
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<RecordedRequest> m_requests;
    std::function<bool(const QByteArray &)> m_cut;
    int m_cutCount = 0;
    QTcpServer m_listener;
};

} // namespace lykoro::test
