#pragma once

#include <QString>

namespace lykoro::server {

// What one realtime socket may hold on the server. Tests shorten the times and shrink the sizes.
struct RealtimeLimits {
    int maxChannels = 100; // joined channels per socket
    // Bytes a socket may have waiting to be sent; a subscriber that falls further behind is
    // closed, so one that stops reading cannot make the server hold its changes without end.
    qint64 maxPendingBytes = 8LL * 1024 * 1024;
    // A socket that sends nothing (not even a heartbeat) for this long is closed.
    int idleTimeoutMs = 60000;
    // A closed subscriber that does not take its last frames within this time is cut off.
    int closeGraceMs = 5000;
};

// How a LocalServer is started. Everything else (keys, database) lives in the data folder.
struct ServerOptions {
    QString dataDir; // created when missing
    QString host = QStringLiteral("127.0.0.1"); // address to listen on
    quint16 port = 0; // 0: any free port
    // With port 0: listen on the port this folder's server used last time when it is free, so
    // that addresses stored in rows (public photo addresses) stay valid from run to run.
    bool keepPort = false;
    qint64 maxUploadBytes = 50LL * 1024 * 1024; // storage uploads
    qint64 maxRequestBytes = 4LL * 1024 * 1024; // JSON bodies of /rest and /auth
    // Most rows one table read answers with, as a hosted project's "max rows" setting: a longer
    // result is cut short silently, and Content-Range tells the range sent. 0: no cap.
    qint64 maxRows = 1000;
    bool printCodes = true; // one line per one-time code on stdout

    // Connections. A request line and headers longer than this are refused (431).
    qsizetype maxHeadBytes = 32 * 1024;
    // An unfinished request is closed when its head takes longer than this from its first byte,
    // or when its body stops moving for this long (408).
    int requestTimeoutMs = 10000;
    // A kept-alive connection with no request is closed after this long.
    int idleTimeoutMs = 60000;
    // Connections open at once, in total and from one address; more are closed when accepted.
    // The total is lowered to what the process's file limit allows.
    int maxConnections = 1024;
    int maxConnectionsPerPeer = 128;

    // A refresh token presented again this soon after it was exchanged gets the same new session
    // (a retry whose answer was lost); later it counts as stolen and ends the session.
    int refreshReuseSeconds = 10;
    // Sign-in codes one client address may ask for in five minutes (any addresses); 0: no limit.
    int codeRequestsPerAddress = 30;
    RealtimeLimits realtime;
};

} // namespace lykoro::server
