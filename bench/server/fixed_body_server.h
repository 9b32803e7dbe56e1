#pragma once

#include <QByteArray>
#include <QUrl>

class QThread;

namespace lykoro::server {
class HttpFrontend;
}

namespace benchserver {

// The reference of the server figures: the local server's own HTTP listener (the same class,
// on a thread of its own, on 127.0.0.1) that answers every request with one fixed JSON body and
// does nothing else. What the real server takes beyond it is the work of its routes.
class FixedBodyServer {
public:
    FixedBodyServer();
    ~FixedBodyServer();
    FixedBodyServer(const FixedBodyServer &) = delete;
    FixedBodyServer &operator=(const FixedBodyServer &) = delete;

    bool isRunning() const { return m_url.isValid(); }
    // Any path of this address answers the body.
    QUrl url() const { return m_url; }
    // Waits until the listener uses the new body.
    void setBody(const QByteArray &body);

private:
    QThread *m_thread = nullptr;
    lykoro::server::HttpFrontend *m_http = nullptr; // lives on m_thread
    QByteArray m_body; // read and written on m_thread only
    QUrl m_url;
};

} // namespace benchserver
