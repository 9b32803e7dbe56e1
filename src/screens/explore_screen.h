#pragma once

#include "models/explore_place.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace lykoro {

class ExploreService;
class LocationHelper;
class ServiceRegistry;

// Looks for named places (sights, historic sites, natural features, parks) around a typed
// place or the device's own position, within a chosen radius, nearest first. Nothing is kept
// after the screen closes; nothing in the backend is touched. Every step after a wait checks
// that the screen is still open.
class ExploreController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The address field's text; the view writes what the user types.
    Q_PROPERTY(QString addressText READ addressText WRITE setAddressText NOTIFY addressTextChanged)
    // The search radius in kilometres: one of radiusChoices, 1 at the start.
    Q_PROPERTY(int radiusKm READ radiusKm WRITE setRadiusKm NOTIFY radiusKmChanged)
    Q_PROPERTY(QVariantList radiusChoices READ radiusChoices CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The status line; empty when none is shown.
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    // The readable name of the point searched around, when there is one.
    Q_PROPERTY(bool hasOrigin READ hasOrigin NOTIFY originChanged)
    Q_PROPERTY(QString originLabel READ originLabel NOTIFY originChanged)
    // One map per place, nearest first: name, detail ("{category} · {distance}", then a line
    // feed and the address when there is one), address ("" for none), lat, lon and mapUrl (the
    // web map's address as text).
    Q_PROPERTY(QVariantList results READ results NOTIFY resultsChanged)
    Q_PROPERTY(int resultCount READ resultCount NOTIFY resultsChanged)

public:
    static constexpr int radiusOptions[] = {1, 5, 10, 25};

    // Made by QML: the services come from the engine's registry.
    explicit ExploreController(QObject *parent = nullptr);
    // Made by C++ with the services it uses.
    explicit ExploreController(ServiceRegistry &services, QObject *parent = nullptr);
    ~ExploreController() override;

    // "999 m" below a kilometre (whole metres, halves away from zero), else "1.0 km" with one
    // decimal.
    static QString distanceText(double metres);

    QString addressText() const { return m_addressText; }
    void setAddressText(const QString &text);
    int radiusKm() const { return m_radiusKm; }
    // Takes only one of the offered radii; anything else is refused and changes nothing.
    void setRadiusKm(int km);
    QVariantList radiusChoices() const;
    bool busy() const { return m_busy; }
    QString status() const { return m_status; }
    bool hasOrigin() const { return m_origin.has_value(); }
    QString originLabel() const { return m_origin.value_or(QString()); }
    QVariantList results() const;
    int resultCount() const { return int(m_results.size()); }
    const QList<ExplorePlace> &places() const { return m_results; }

    // The OpenStreetMap web map with a pin on the point, at zoom 17.
    Q_INVOKABLE QUrl mapUrl(double lat, double lon) const;

    // Searches around what the address field names.
    Q_INVOKABLE void search();
    // Searches around the device's position.
    Q_INVOKABLE void useMyLocation();
    // The screen has closed: answers that come after this change nothing.
    Q_INVOKABLE void close();

    // The same actions as tasks, for callers that wait for them.
    QCoro::Task<> searchTask();
    QCoro::Task<> useMyLocationTask();
    QCoro::Task<> runSearch(std::optional<QString> label, double lat, double lon);

    void classBegin() override;
    void componentComplete() override { }

Q_SIGNALS:
    void addressTextChanged();
    void radiusKmChanged();
    void busyChanged();
    void statusChanged();
    void originChanged();
    void resultsChanged();

private:
    // Still pictures of the screen set its state directly.
    friend class SceneState;

    ExploreService *exploreService() const;
    LocationHelper *locationHelper() const;
    bool closed() const { return m_closed; }

    void setBusy(bool busy);
    void setStatus(const QString &status);
    void setOrigin(std::optional<QString> origin);
    void setResults(QList<ExplorePlace> results);

    QPointer<ServiceRegistry> m_services;
    QString m_addressText;
    int m_radiusKm = 1;
    bool m_busy = false;
    bool m_closed = false;
    QString m_status;
    std::optional<QString> m_origin;
    QList<ExplorePlace> m_results;
};

} // namespace lykoro
