// How failed backend requests read: failures to reach the server in the client's own words, and
// refusals by the backend in the server's.
#include "client_test_util.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace lykoro;
using namespace lykoro::test;

namespace {

// What a scripted peer does with a connection once a request has arrived.
enum class PeerMode { Silent, HangUp, PlainText, BareError };

// A TCP peer on 127.0.0.1 that misbehaves as told.
class Peer : public QObject {
public:
    explicit Peer(PeerMode mode)
        : m_mode(mode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            }
        });
    }

    QUrl url(const QString &scheme) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(m_server.serverPort()));
    }

private:
    void answer(QTcpSocket *socket)
    {
        socket->readAll();
        switch (m_mode) {
        case PeerMode::Silent:
            break;
        case PeerMode::HangUp:
            socket->close();
            break;
        case PeerMode::PlainText:
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]");
            break;
        case PeerMode::BareError:
            socket->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            break;
        }
    }

    PeerMode m_mode;
    QTcpServer m_server;
};

} // namespace

class TestNetworkFailures : public QObject {
    Q_OBJECT

private:
    TestServer m_server;

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_server.isRunning(), qPrintable(m_server.errorText())); }

    void failureText_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");

        QTest::newRow("refused port")
            << "refused"
            << "posts"
            << "Ingen anslutning till servern" << 0 << "connection_refused";
        QTest::newRow("server never answers")
            << "silent"
            << "posts"
            << "Servern svarade inte inom 300 ms" << 0 << "timeout";
        QTest::newRow("server hangs up")
            << "hang up"
            << "posts"
            << "Servern stängde anslutningen innan den svarade" << 0 << "connection_closed";
        QTest::newRow("no secure connection")
            << "not tls"
            << "posts"
            << "Ingen säker anslutning till servern kunde upprättas" << 0 << "tls";
        QTest::newRow("error status without a message")
            << "bare error"
            << "posts"
            << "Servern svarade med felkod 502" << 502 << "";
        QTest::newRow("backend refusal keeps its message")
            << "backend"
            << "no_such_table"
            << "Could not find the table 'public.no_such_table' in the schema cache" << 404
            << "PGRST205";
    }
    void failureText()
    {
        QFETCH(QString, target);
        QFETCH(QString, table);
        QFETCH(QString, text);
        QFETCH(int, status);
        QFETCH(QString, code);
        // A reply must not be read after it was given up on.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("device not open")));

        std::unique_ptr<Peer> peer;
        QUrl base;
        if (target == QLatin1String("refused")) {
            base = closedAddress();
        } else if (target == QLatin1String("backend")) {
            base = m_server.baseUrl();
        } else {
            const PeerMode mode = target == QLatin1String("silent") ? PeerMode::Silent
                : target == QLatin1String("hang up")                ? PeerMode::HangUp
                : target == QLatin1String("not tls")                ? PeerMode::PlainText
                                                                    : PeerMode::BareError;
            if (mode == PeerMode::PlainText && !QSslSocket::supportsSsl())
                QSKIP("no TLS support here");
            peer = std::make_unique<Peer>(mode);
            base = peer->url(
                mode == PeerMode::PlainText ? QStringLiteral("https") : QStringLiteral("http"));
        }
        ClientTiming timing;
        timing.transferTimeoutMs = 300;
        QTemporaryDir dir;
        auto client = makeClient(base, m_server.publishableKey(), dir.path(), timing);

        const std::optional<Error> failure = failureOf(client->from(table).select().get());
        QVERIFY(failure);
        QCOMPARE(failure->text(), text);
        QCOMPARE(failure->status(), status);
        QCOMPARE(failure->code(), code);
    }

    // The same words reach the user through every kind of request, here a code request.
    void codeRequestToAbsentServer()
    {
        QTemporaryDir dir;
        auto client = makeClient(closedAddress(), m_server.publishableKey(), dir.path());
        const auto failure
            = failureOf(client->auth().signInWithOtp(QStringLiteral("anna@example.com")));
        QVERIFY(failure);
        QCOMPARE(failure->text(), QStringLiteral("Ingen anslutning till servern"));
        QCOMPARE(failure->status(), 0);
    }
};

QTEST_GUILESS_MAIN(TestNetworkFailures)
#include "tst_network_failures.moc"
