#pragma once

#include "marker_clusters.h"
#include "models/post.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace lykoro {

class ServiceRegistry;

// The markers of the map: one row per lone pin or per group of pins that would overlap.
// Roles: kind ("pin" or "cluster"), latitude, longitude, post (the Post of a pin), count.
class MapMarkerModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { KindRole = Qt::UserRole + 1, LatitudeRole, LongitudeRole, PostRole, CountRole };

    struct Row {
        QList<int> members; // indices into the pinned posts
        double latitude = 0;
        double longitude = 0;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Row> &rows() const { return m_rows; }
    const QList<Post> &pinned() const { return m_pinned; }
    // Replaces everything; false (and nothing signalled) when the rows stay the same.
    bool reset(QList<Post> pinned, QList<Row> rows);

private:
    QList<Post> m_pinned;
    QList<Row> m_rows;
};

// The map of discoveries: the posts that carry both coordinates as pins, the device position,
// and the camera the map opens with. Posts and position are asked for at the same time; a
// failed post read shows the map without pins and without the position, and no message. Pins
// that would overlap at the map's zoom are drawn as one group with their number; clicking a
// group zooms in until they stand apart. Every step after a wait checks that the controller
// still exists.
class MapController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasOwnPosition READ hasOwnPosition NOTIFY ownPositionChanged)
    Q_PROPERTY(double ownLatitude READ ownLatitude NOTIFY ownPositionChanged)
    Q_PROPERTY(double ownLongitude READ ownLongitude NOTIFY ownPositionChanged)
    // Where the map opens: the own position at 14, else central Stockholm at 6.
    Q_PROPERTY(double startLatitude READ startLatitude NOTIFY ownPositionChanged)
    Q_PROPERTY(double startLongitude READ startLongitude NOTIFY ownPositionChanged)
    Q_PROPERTY(double startZoom READ startZoom NOTIFY ownPositionChanged)
    Q_PROPERTY(int pinCount READ pinCount NOTIFY postsChanged)
    Q_PROPERTY(QAbstractItemModel *markers READ markers CONSTANT)
    Q_PROPERTY(double maximumZoomLevel READ maximumZoomLevel CONSTANT)
    Q_PROPERTY(double pinSize READ pinSize CONSTANT)

public:
    static constexpr double defaultLatitude = 59.3293;
    static constexpr double defaultLongitude = 18.0686;
    static constexpr double defaultZoom = 6;
    static constexpr double ownPositionZoom = 14;
    static constexpr double recenterZoom = 15;
    static constexpr double maxZoom = 20;
    static constexpr double markerSize = 40;

    explicit MapController(QObject *parent = nullptr);
    explicit MapController(ServiceRegistry &services, QObject *parent = nullptr);
    ~MapController() override;

    bool loading() const { return m_loading; }
    bool hasOwnPosition() const { return m_own.has_value(); }
    double ownLatitude() const { return m_own ? m_own->first : qQNaN(); }
    double ownLongitude() const { return m_own ? m_own->second : qQNaN(); }
    double startLatitude() const { return m_own ? m_own->first : defaultLatitude; }
    double startLongitude() const { return m_own ? m_own->second : defaultLongitude; }
    double startZoom() const { return m_own ? ownPositionZoom : defaultZoom; }
    int pinCount() const { return int(m_pinned.size()); }
    QAbstractItemModel *markers() { return &m_markers; }
    const MapMarkerModel &markerModel() const { return m_markers; }
    double maximumZoomLevel() const { return maxZoom; }
    double pinSize() const { return markerSize; }
    const QList<Post> &posts() const { return m_posts; }

    // Groups the pins for the map's zoom (nothing changes while the groups stay the same).
    Q_INVOKABLE void setViewZoom(double zoom);
    // Where to look to see a group's members apart: { latitude, longitude, zoom }, for a view
    // of the given size; empty for a row that is no group.
    Q_INVOKABLE QVariantMap clusterTarget(int row, double viewWidth, double viewHeight) const;

    // Reads posts and position; started once when the screen is made.
    Q_INVOKABLE void load();
    // Asks for the position again and moves the map there.
    Q_INVOKABLE void recenter();
    QCoro::Task<> loadTask();
    QCoro::Task<> recenterTask();

    void classBegin() override;
    void componentComplete() override { load(); }

Q_SIGNALS:
    void loadingChanged();
    void ownPositionChanged();
    void postsChanged();
    // The map, if shown, moves there at once.
    void moveCamera(double latitude, double longitude, double zoom);
    // "Min plats" found no position.
    void positionUnavailable();

private:
    friend class SceneState;

    void setLoading(bool loading);
    void setPosts(QList<Post> posts);
    void setOwnPosition(double latitude, double longitude);
    void recluster();

    QPointer<ServiceRegistry> m_services;
    bool m_loading = true;
    bool m_loadStarted = false;
    QList<Post> m_posts;
    QList<Post> m_pinned;
    std::optional<std::pair<double, double>> m_own;
    double m_viewZoom = defaultZoom;
    MapMarkerModel m_markers;
};

} // namespace lykoro
