#include "place_services.h"

#include "explore_service.h"
#include "location_helper.h"

#include <QUrlQuery>

namespace lykoro::test {

namespace {

// The service a request is for, by the path the endpoints give each one.
QByteArray serviceOf(const QByteArray &target)
{
    for (const char *service : {"search", "reverse", "photon", "overpass"}) {
        const QByteArray key = QByteArray(service);
        if (target.startsWith(QByteArray("/nominatim/" + key))
            || target.startsWith(QByteArray("/" + key + "/")))
            return key;
    }
    return {};
}

} // namespace

PlaceServices::PlaceServices()
    : m_web(std::make_unique<WebFixture>())
    , m_time(std::make_shared<ManualTimeSource>())
{
    OutsideNetworkOptions options;
    options.cacheDirectory = m_cacheDir.path();
    m_network = std::make_unique<OutsideNetwork>(options);
    // Requests to the fixture start at once and side by side: the public services' pacing
    // is not what these tests look at.
    for (OutsideService service :
        {OutsideService::Nominatim, OutsideService::Photon, OutsideService::Overpass}) {
        ServicePolicy policy = m_network->policy(service);
        policy.maxPerHost = 8;
        policy.minStartIntervalMs = 0;
        m_network->setPolicy(service, policy);
    }

    m_web->handler = [this](const ReceivedRequest &request) {
        const auto found = m_answers.constFind(serviceOf(request.target));
        FixtureAnswer answer;
        if (found == m_answers.constEnd()) {
            answer.status = 404;
            return answer;
        }
        answer.status = found->status;
        answer.headers = {{"Content-Type", found->contentType}};
        answer.body = found->body;
        answer.hold = found->hold;
        answer.dropConnection = found->drop;
        return answer;
    };

    m_registry = std::make_unique<ServiceRegistry>();
    m_registry->provide(*m_network);
    const ExploreEndpoints endpoints{m_web->url(QStringLiteral("/nominatim")),
        m_web->url(QStringLiteral("/photon")), m_web->url(QStringLiteral("/overpass")),
        webMapBase()};
    m_registry->add<ExploreService>([this, endpoints](ServiceRegistry &r) {
        return std::make_unique<ExploreService>(r.get<OutsideNetwork>(), endpoints, m_time);
    });
    m_registry->add<LocationHelper>([this](ServiceRegistry &r) {
        return std::make_unique<LocationHelper>(r.get<OutsideNetwork>(),
            m_web->url(QStringLiteral("/nominatim")), std::make_unique<SetPositions>(m_position),
            m_time);
    });
}

PlaceServices::~PlaceServices()
{
    m_registry.reset();
    m_network.reset();
    m_web.reset();
}

void PlaceServices::setAnswer(const QByteArray &service, const Canned &answer)
{
    m_answers.insert(service, answer);
}

QList<ReceivedRequest> PlaceServices::receivedBy(const QByteArray &service) const
{
    QList<ReceivedRequest> out;
    for (const ReceivedRequest &request : m_web->received) {
        if (serviceOf(request.target) == service)
            out << request;
    }
    return out;
}

void PlaceServices::answer(const QString &service, int status, const QString &body, bool hold)
{
    Canned canned;
    canned.status = status;
    canned.body = body.toUtf8();
    canned.hold = hold;
    setAnswer(service.toUtf8(), canned);
}

void PlaceServices::clear()
{
    m_web->releaseAll();
    m_web->received.clear();
    m_answers.clear();
    m_position.reset();
}

int PlaceServices::requests(const QString &service) const
{
    return int(receivedBy(service.toUtf8()).size());
}

int PlaceServices::pending() const
{
    const QUrl host = m_web->url(QStringLiteral("/"));
    int count = 0;
    for (OutsideService service :
        {OutsideService::Nominatim, OutsideService::Photon, OutsideService::Overpass})
        count += m_network->inFlight(service, host) + m_network->waiting(service, host);
    return count;
}

QString PlaceServices::lastPlaceQuery() const
{
    const QList<ReceivedRequest> searches = receivedBy("overpass");
    if (searches.isEmpty())
        return {};
    QString form = QString::fromLatin1(searches.constLast().body);
    form.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrlQuery(form).queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded);
}

} // namespace lykoro::test
