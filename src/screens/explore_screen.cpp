#include "explore_screen.h"

#include "controller_services.h"
#include "explore_service.h"
#include "location_helper.h"
#include "logging.h"
#include "service_registry.h"

#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>

namespace lykoro {

namespace {

// A service from the registry, or null (logged) in a preview without services or a run
// where it cannot be built.
template <class T> T *serviceOf(ServiceRegistry *services, const char *what)
{
    if (!services || !services->has<T>()) {
        qCDebug(lcUi, "The explore screen has no %s (a preview): nothing is searched", what);
        return nullptr;
    }
    try {
        return &services->get<T>();
    } catch (const std::exception &e) {
        qCWarning(lcUi).noquote() << "The explore screen cannot use the" << what << ":"
                                  << logging::described(e);
        return nullptr;
    }
}

} // namespace

ExploreController::ExploreController(QObject *parent)
    : QObject(parent)
{
}

ExploreController::ExploreController(ServiceRegistry &services, QObject *parent)
    : QObject(parent)
    , m_services(&services)
{
}

ExploreController::~ExploreController() = default;

void ExploreController::classBegin()
{
    if (!m_services)
        m_services = registryOf(this);
}

QString ExploreController::distanceText(double metres)
{
    if (metres >= 1000)
        return QString::number(metres / 1000, 'f', 1) + QStringLiteral(" km");
    // std::round takes halves away from zero; 999.6 m stays in metres as "1000 m".
    return QString::number(std::llround(metres)) + QStringLiteral(" m");
}

void ExploreController::setAddressText(const QString &text)
{
    if (text == m_addressText)
        return;
    m_addressText = text;
    Q_EMIT addressTextChanged();
}

void ExploreController::setRadiusKm(int km)
{
    if (std::find(std::begin(radiusOptions), std::end(radiusOptions), km)
        == std::end(radiusOptions)) {
        qCWarning(lcUi) << "The explore screen offers no radius of" << km << "km";
        return;
    }
    if (km == m_radiusKm)
        return;
    m_radiusKm = km;
    Q_EMIT radiusKmChanged();
}

QVariantList ExploreController::radiusChoices() const
{
    QVariantList choices;
    for (int km : radiusOptions)
        choices << km;
    return choices;
}

QVariantList ExploreController::results() const
{
    QVariantList rows;
    rows.reserve(m_results.size());
    for (const ExplorePlace &place : m_results) {
        QString detail = place.category + QStringLiteral(" · ") + distanceText(place.distance);
        if (place.address)
            detail += QLatin1Char('\n') + *place.address;
        rows.append(QVariantMap{
            {QStringLiteral("name"), place.name},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("address"), place.address.value_or(QString())},
            {QStringLiteral("lat"), place.lat},
            {QStringLiteral("lon"), place.lon},
            {QStringLiteral("mapUrl"), mapUrl(place.lat, place.lon).toString(QUrl::FullyEncoded)},
        });
    }
    return rows;
}

QUrl ExploreController::mapUrl(double lat, double lon) const
{
    ExploreService *service = exploreService();
    return service ? service->webMapUrl(lat, lon) : QUrl();
}

ExploreService *ExploreController::exploreService() const
{
    return serviceOf<ExploreService>(m_services, "place finder");
}

LocationHelper *ExploreController::locationHelper() const
{
    return serviceOf<LocationHelper>(m_services, "location helper");
}

void ExploreController::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void ExploreController::setStatus(const QString &status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void ExploreController::setOrigin(std::optional<QString> origin)
{
    if (origin == m_origin)
        return;
    m_origin = std::move(origin);
    Q_EMIT originChanged();
}

void ExploreController::setResults(QList<ExplorePlace> results)
{
    m_results = std::move(results);
    Q_EMIT resultsChanged();
}

void ExploreController::search()
{
    searchTask();
}

void ExploreController::useMyLocation()
{
    useMyLocationTask();
}

void ExploreController::close()
{
    m_closed = true;
}

QCoro::Task<> ExploreController::searchTask()
{
    const QString text = m_addressText.trimmed();
    if (text.isEmpty()) {
        setStatus(QStringLiteral("Skriv en adress eller plats"));
        co_return;
    }
    ExploreService *service = exploreService();
    if (!service)
        co_return;
    const QPointer<ExploreController> self(this);
    setBusy(true);
    setStatus(QStringLiteral("Söker adress..."));
    setResults({});
    const std::optional<GeoPoint> point = co_await service->geocode(text);
    if (!self || closed())
        co_return;
    if (!point) {
        setBusy(false);
        setStatus(QStringLiteral("Hittade ingen sådan adress"));
        co_return;
    }
    co_await runSearch(point->label, point->lat, point->lon);
}

QCoro::Task<> ExploreController::useMyLocationTask()
{
    LocationHelper *helper = locationHelper();
    if (!helper)
        co_return;
    const QPointer<ExploreController> self(this);
    setBusy(true);
    const std::optional<PlaceResult> place = co_await helper->getCurrentPlace();
    if (!self || closed())
        co_return;
    if (!place) {
        setBusy(false);
        setStatus(QStringLiteral("Kunde inte hämta din plats"));
        co_return;
    }
    setAddressText(place->name.value_or(QString()));
    co_await runSearch(place->name, place->lat, place->lon);
}

QCoro::Task<> ExploreController::runSearch(std::optional<QString> label, double lat, double lon)
{
    ExploreService *service = exploreService();
    if (!service)
        co_return;
    // The radius this search asks for: its status names it even if a chip changes meanwhile.
    const int km = m_radiusKm;
    const QPointer<ExploreController> self(this);
    setBusy(true);
    setStatus(QStringLiteral("Letar platser inom %1 km...").arg(km));
    setOrigin(std::move(label));
    QList<ExplorePlace> places = co_await service->findPlaces(km * 1000, lat, lon);
    if (!self || closed())
        co_return;
    setBusy(false);
    const int count = int(places.size());
    setResults(std::move(places));
    setStatus(count == 0 ? QStringLiteral("Inga platser hittade inom %1 km").arg(km)
                         : QStringLiteral("%1 platser inom %2 km").arg(count).arg(km));
}

} // namespace lykoro
