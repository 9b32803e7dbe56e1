/*
 * Turns tile keys into fetch jobs. NetworkTileSource builds a URL from its base and the key, and
 * hands back either a job wrapping the network reply or one that fails straight away. A network
 * job waits for the reply and rejects errors and HTTP statuses of 300 or more. It then decodes the
 * bytes on a worker thread and reports ready or failed once the watcher finishes. The job holds
 * the reply until it finishes; destroying the job earlier aborts the reply.
 */
#include "tile_source.h"

#include "outside_network.h"

#include <QFutureWatcher>
#include <QNetworkReply>
#include <QtConcurrent/QtConcurrentRun>

namespace lykoro {

namespace {

// A fetch over the network; the reply and any decoding in progress go with the job.
class NetworkTileJob : public TileJob {
public:
    NetworkTileJob(mercator::TileKey key, QNetworkReply *reply, QObject *parent)
        : TileJob(key, parent)
        , m_reply(reply)
    {
        connect(reply, &QNetworkReply::finished, this, &NetworkTileJob::onFinished);
    }

    ~NetworkTileJob() override
    {
        if (m_reply) {
            // Disconnecting first keeps the finished signal that abort() emits from reaching
            // onFinished on a job already being destroyed.
            m_reply->disconnect(this);
            m_reply->abort();
            m_reply->deleteLater();
        }
    }

private:
    void onFinished()
    {
        QNetworkReply *reply = m_reply;
        // With m_reply cleared, the destructor no longer aborts a reply that has finished;
        // deleteLater keeps it readable for the rest of this call.
        m_reply = nullptr;
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A missing status attribute reads as 0 and passes, but a 304 or 404 counts as a failure.
        if (reply->error() != QNetworkReply::NoError || status >= 300) {
            Q_EMIT failed();
            return;
        }
        // The watcher is a child of the job, so deleting the job mid-decode deletes the watcher
        // too; the lambda then never runs and the decoded image is dropped.
        auto *watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher] {
            const QImage image = watcher->result();
            watcher->deleteLater();
            if (image.isNull())
                Q_EMIT failed();
            else
                Q_EMIT ready(image);
        });
        watcher->setFuture(QtConcurrent::run(decodeTile, reply->readAll()));
    }

    QPointer<QNetworkReply> m_reply;
};

// A job that fails as soon as the caller can hear it.
class FailedTileJob : public TileJob {
public:
    FailedTileJob(mercator::TileKey key, QObject *parent)
        : TileJob(key, parent)
    {
        // Queued so that failed() arrives after fetch() has returned and the caller has connected
        // to the job.
        QMetaObject::invokeMethod(this, &TileJob::failed, Qt::QueuedConnection);
    }
};

} // namespace

QImage decodeTile(const QByteArray &bytes)
{
    QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return image;
    return image.convertToFormat(
        image.hasAlphaChannel() ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888);
}

NetworkTileSource::NetworkTileSource(OutsideNetwork &network, QUrl base, QObject *parent)
    : TileSource(parent)
    , m_network(&network)
    , m_base(std::move(base))
{
}

QUrl NetworkTileSource::tileUrl(mercator::TileKey key) const
{
    QUrl url = m_base;
    QString path = url.path();
    // Trailing slashes are stripped, so a base path "/tiles//" and key z 3, x 4, y 5 give
    // "/tiles/3/4/5.png".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/%1/%2/%3.png").arg(key.z).arg(key.x).arg(key.y));
    return url;
}

TileJob *NetworkTileSource::fetch(mercator::TileKey key, QObject *parent)
{
    const QUrl url = tileUrl(key);
    // A relative or empty base has no scheme and yields a failing job instead of a request.
    if (!m_network || !url.isValid() || url.scheme().isEmpty())
        return new FailedTileJob(key, parent);
    return new NetworkTileJob(key, m_network->get(OutsideService::MapTiles, url), parent);
}

} // namespace lykoro
