#pragma once

#include <QDateTime>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace lykoro::seed {

// One demo user: the address it signs in with and the display name it claims.
struct DemoUser {
    QString email;
    QString name;
};

struct DemoComment {
    int author = 0; // index into DemoPlan::users
    QString body;
    QDateTime createdAt; // UTC, after the post's
};

// One discovery as it will be published. Text fields left empty are stored as null.
struct DemoPost {
    int author = 0; // index into DemoPlan::users
    bool video = false;
    QSize size; // of the full photo (or of the video's frames)
    QString label; // drawn into the picture, so every picture differs
    QString caption;
    QStringList tags;
    QString place;
    std::optional<double> latitude;
    std::optional<double> longitude;
    QDateTime createdAt; // UTC
    QList<int> likedBy; // user indexes
    QList<DemoComment> comments;
};

// What demo seeding publishes: users and posts, made from a fixed random seed so that two runs
// with the same count are alike (times are counted back from `now`).
struct DemoPlan {
    QList<DemoUser> users;
    QList<DemoPost> posts;
};

DemoPlan makeDemoPlan(int postCount, const QDateTime &now, quint32 seed = 20240501);

} // namespace lykoro::seed
