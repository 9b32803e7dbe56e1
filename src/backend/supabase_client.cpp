#include "supabase_client.h"

#include "error.h"
#include "live_query.h"
#include "logging.h"
#include "network_failure.h"
#include "realtime_client.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QThread>
#include <memory>

namespace lykoro {

namespace {

struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// The failure an error answer describes: the server's message (first of the fields the backend
// services use), its code, and the HTTP status.
Error errorFromAnswer(int status, const QByteArray &body)
{
    QString message;
    QString code;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) {
        const QJsonObject object = doc.object();
        for (const char *key : {"msg", "message", "error_description", "error"}) {
            const QJsonValue value = object.value(QLatin1String(key));
            if (value.isString() && !value.toString().isEmpty()) {
                message = value.toString();
                break;
            }
        }
        const QJsonValue codeValue = object.value(QLatin1String("code"));
        if (codeValue.isString())
            code = codeValue.toString();
        else if (object.value(QLatin1String("error_code")).isString())
            code = object.value(QLatin1String("error_code")).toString();
    } else {
        message = QString::fromUtf8(body).trimmed();
    }
    if (message.isEmpty())
        message = QStringLiteral("Servern svarade med felkod %1").arg(status);
    return Error(message, status, code);
}

// Failures below HTTP: no connection, no answer in time, a secure connection that could not be
// set up, a proxy that failed. (Errors from 200 on describe HTTP answers, which carry a status.)
bool isNetworkLevel(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// Whether a failure of a request sent with the user's token means that token was refused.
bool isTokenRejection(const Error &error)
{
    if (error.status() == 401)
        return true;
    const QString &code = error.code();
    if (code == QLatin1String("PGRST301") || code == QLatin1String("PGRST303")
        || code == QLatin1String("bad_jwt") || code == QLatin1String("InvalidJWT"))
        return true;
    return error.text().contains(QLatin1String("jwt"), Qt::CaseInsensitive)
        && error.text().contains(QLatin1String("expired"), Qt::CaseInsensitive);
}

} // namespace

SupabaseClient::SupabaseClient(BackendSettings settings, std::unique_ptr<SessionStore> store,
    ClientTiming timing, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_timing(std::move(timing))
    , m_store(std::move(store))
{
    if (!m_store)
        m_store = makeSessionStore();
    m_network.setTransferTimeout(m_timing.transferTimeoutMs);
    m_auth = std::make_unique<AuthClient>(*this, *m_store, m_timing.auth, m_timing.clock);
    m_storage = std::make_unique<StorageClient>(*this);
}

SupabaseClient::~SupabaseClient() = default;

QCoro::Task<> SupabaseClient::initialize()
{
    co_await m_auth->initialize();
}

RestQuery SupabaseClient::from(QString table)
{
    return RestQuery(this, std::move(table));
}

QCoro::Task<BackendReply> SupabaseClient::send(BackendRequest request)
{
    checkThread();
    const QString bearer = co_await m_auth->bearerForRequest();
    const bool withUserToken = bearer != m_settings.publishableKey;
    bool refused = false;
    try {
        co_return co_await sendWithBearer(request, bearer);
    } catch (const Error &error) {
        if (!withUserToken || !isTokenRejection(error))
            throw;
        refused = true;
    }
    Q_ASSERT(refused);
    qCDebug(lcBackend).noquote() << request.verb << request.path
                                 << "refused the access token; refreshing it";
    // Refresh unless another request has already done so since this one was sent.
    const auto session = m_auth->currentSession();
    if (session && session->accessToken == bearer)
        co_await m_auth->refreshSession();
    const QString fresh = co_await m_auth->bearerForRequest();
    co_return co_await sendWithBearer(std::move(request), fresh);
}

void SupabaseClient::checkThread() const
{
    if (QThread::currentThread() != thread())
        throw Error(QStringLiteral("Backend requests must be made on the client's own thread"));
}

QCoro::Task<BackendReply> SupabaseClient::sendWithBearer(BackendRequest request, QString bearer)
{
    checkThread();

    QString base = m_settings.baseUrl.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QString address = base + request.path;
    if (!request.query.isEmpty())
        address += QLatin1Char('?') + request.query;
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty())
        throw Error(QStringLiteral("Ogiltig serveradress: %1").arg(base));

    QNetworkRequest networkRequest(url);
    networkRequest.setRawHeader("apikey", m_settings.publishableKey.toUtf8());
    networkRequest.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    for (const auto &[name, value] : std::as_const(request.headers))
        networkRequest.setRawHeader(name, value);

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        request.body.isEmpty() && request.verb == "GET"
            ? m_network.get(networkRequest)
            : m_network.sendCustomRequest(networkRequest, request.verb, request.body));
    // Kept beside the reply, which may outlive this frame until it is deleted.
    auto certificateRejected = std::make_shared<bool>(false);
    connect(reply.get(), &QNetworkReply::sslErrors, this,
        [certificateRejected](const QList<QSslError> &) { *certificateRejected = true; });
    co_await reply.get();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    // The path only: queries may hold filter values, and headers and bodies hold secrets.
    qCDebug(lcBackend).noquote() << request.verb << request.path << status << reply->error();
    // A reply given up on (time limit, lost connection) is closed: nothing to read, and an
    // answer cut short is no answer.
    if (status == 0 || isNetworkLevel(reply->error()) || !reply->isOpen())
        throw networkFailure(reply->error(), m_timing.transferTimeoutMs, *certificateRejected);
    const QByteArray body = reply->readAll();
    if (status < 200 || status > 299)
        throw errorFromAnswer(status, body);

    BackendReply answer;
    answer.status = status;
    answer.body = body;
    answer.headers = reply->rawHeaderPairs();
    co_return answer;
}

RealtimeClient &SupabaseClient::realtime()
{
    if (!m_realtime) {
        m_realtime = new RealtimeClient(
            m_settings.baseUrl, m_settings.publishableKey, m_timing.realtime, this);
        const auto session = m_auth->currentSession();
        m_realtime->setAccessToken(session ? session->accessToken : QString());
        connect(m_auth.get(), &AuthClient::accessTokenChanged, m_realtime,
            &RealtimeClient::setAccessToken);
    }
    return *m_realtime;
}

RestQuery SupabaseClient::liveQueryRead(const LiveQueryShape &shape)
{
    RestQuery query = from(shape.table).select();
    if (!shape.eqColumn.isEmpty())
        query = query.eq(shape.eqColumn, shape.eqValue);
    if (!shape.orderColumn.isEmpty())
        query = query.order(shape.orderColumn, !shape.descending, NullsOrder::Last);
    if (shape.limit > 0)
        query = query.limit(shape.limit);
    return query;
}

LiveQuery *SupabaseClient::liveQuery(LiveQueryShape shape, QObject *parent)
{
    const RestQuery read = liveQueryRead(shape);
    // Each read runs on its own copy of the query; the copy notices when the client is gone.
    LiveQuery::Fetch fetch = [read]() { return read.get(); };
    return new LiveQuery(std::move(shape), std::move(fetch), realtime(), parent);
}

} // namespace lykoro
