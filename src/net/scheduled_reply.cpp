#include "scheduled_reply.h"

namespace lykoro {

namespace {
// The attributes a caller may read from a finished reply; the internal ones stay behind.
constexpr QNetworkRequest::Attribute passedOn[] = {
    QNetworkRequest::HttpStatusCodeAttribute,
    QNetworkRequest::HttpReasonPhraseAttribute,
    QNetworkRequest::RedirectionTargetAttribute,
    QNetworkRequest::ConnectionEncryptedAttribute,
    QNetworkRequest::SourceIsFromCacheAttribute,
    QNetworkRequest::HttpPipeliningWasUsedAttribute,
    QNetworkRequest::Http2WasUsedAttribute,
    QNetworkRequest::OriginalContentLengthAttribute,
};
} // namespace

ScheduledReply::ScheduledReply(QNetworkAccessManager *manager, RequestScheduler *scheduler,
    QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
    const QByteArray &body, QObject *parent)
    : QNetworkReply(parent)
    , m_manager(manager)
    , m_scheduler(scheduler)
    , m_body(body)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    // Data is read straight from the wire reply, which already buffers it.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

ScheduledReply::~ScheduledReply()
{
    if (m_wire) {
        disconnect(m_wire, nullptr, this, nullptr);
        delete m_wire;
    }
    if (m_scheduler) {
        if (m_state == State::Waiting)
            m_scheduler->withdraw(this);
        else if (m_state == State::Sent)
            m_scheduler->jobFinished(this);
    }
}

void ScheduledReply::schedule(const QString &lane, const LaneLimits &limits)
{
    if (m_state != State::Idle)
        return;
    m_state = State::Waiting;
    if (!m_scheduler) {
        startJob();
        return;
    }
    m_scheduler->submit(lane, limits, this);
}

void ScheduledReply::startJob()
{
    if (!m_manager) {
        m_state = State::Sent;
        finishAsCanceled();
        return;
    }
    m_state = State::Sent;
    QNetworkReply *wire = nullptr;
    switch (operation()) {
    case QNetworkAccessManager::GetOperation:
        wire = m_manager->get(request());
        break;
    case QNetworkAccessManager::HeadOperation:
        wire = m_manager->head(request());
        break;
    case QNetworkAccessManager::PostOperation:
        wire = m_manager->post(request(), m_body);
        break;
    case QNetworkAccessManager::PutOperation:
        wire = m_manager->put(request(), m_body);
        break;
    case QNetworkAccessManager::DeleteOperation:
        wire = m_manager->deleteResource(request());
        break;
    default:
        wire = m_manager->sendCustomRequest(request(),
            request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray(), m_body);
        break;
    }
    m_body.clear();
    m_wire = wire;
    wire->setParent(this);
    connect(wire, &QNetworkReply::metaDataChanged, this, [this] {
        copyMetaData();
        Q_EMIT metaDataChanged();
    });
    connect(wire, &QNetworkReply::readyRead, this, [this] { Q_EMIT readyRead(); });
    connect(wire, &QNetworkReply::downloadProgress, this, &QNetworkReply::downloadProgress);
    connect(wire, &QNetworkReply::uploadProgress, this, &QNetworkReply::uploadProgress);
    connect(wire, &QNetworkReply::redirected, this, &QNetworkReply::redirected);
    connect(wire, &QNetworkReply::finished, this, &ScheduledReply::finishWithWire);
    Q_EMIT sent();
    // A reply can be finished on return (a bad address is refused before any I/O).
    if (wire->isFinished() && m_state == State::Sent)
        finishWithWire();
}

void ScheduledReply::copyMetaData()
{
    if (!m_wire)
        return;
    setUrl(m_wire->url());
    for (const auto &pair : m_wire->rawHeaderPairs())
        setRawHeader(pair.first, pair.second);
    for (const auto attribute : passedOn) {
        const QVariant value = m_wire->attribute(attribute);
        if (value.isValid())
            setAttribute(attribute, value);
    }
}

void ScheduledReply::finishWithWire()
{
    if (m_state != State::Sent)
        return;
    m_state = State::Done;
    copyMetaData();
    // The place in the lane is given up before callers hear of the end, so that a caller who
    // queues its next request from the finished handler finds room.
    if (m_scheduler)
        m_scheduler->jobFinished(this);
    if (m_wire && m_wire->error() != QNetworkReply::NoError) {
        setError(m_wire->error(), m_wire->errorString());
        Q_EMIT errorOccurred(m_wire->error());
    }
    setFinished(true);
    Q_EMIT finished();
}

void ScheduledReply::finishAsCanceled()
{
    m_state = State::Done;
    setError(QNetworkReply::OperationCanceledError, tr("Operation canceled"));
    Q_EMIT errorOccurred(QNetworkReply::OperationCanceledError);
    setFinished(true);
    Q_EMIT finished();
}

void ScheduledReply::abort()
{
    switch (m_state) {
    case State::Idle:
    case State::Waiting:
        if (m_scheduler)
            m_scheduler->withdraw(this);
        finishAsCanceled();
        break;
    case State::Sent:
        // The wire reply finishes with OperationCanceledError, which is passed on.
        if (m_wire)
            m_wire->abort();
        break;
    case State::Done:
        break;
    }
}

void ScheduledReply::close()
{
    // A request that was never sent has nothing to finish; one on the wire is closed as
    // QNetworkReply::close() would (reading stops, the exchange may still end normally).
    if (m_state == State::Idle || m_state == State::Waiting)
        abort();
    else if (m_wire)
        m_wire->close();
    QNetworkReply::close();
}

qint64 ScheduledReply::bytesAvailable() const
{
    return QNetworkReply::bytesAvailable() + (m_wire ? m_wire->bytesAvailable() : 0);
}

qint64 ScheduledReply::readData(char *data, qint64 maxSize)
{
    if (!m_wire)
        return m_state == State::Done ? -1 : 0;
    const qint64 got = m_wire->read(data, maxSize);
    if (got == 0 && m_state == State::Done)
        return -1;
    return got;
}

} // namespace lykoro
