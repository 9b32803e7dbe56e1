#pragma once

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lykoro {

// Times and tag colours for the views: Fmt.full(date), Fmt.ago(date), Fmt.agoAt(date, now),
// Fmt.tagColor(tag). ago() measures against the system clock, agoAt() against the given time
// (a view passes MinuteClock.now, so its text moves on each minute). A formatting failure (no
// Stockholm zone) gives the empty text instead of reaching the QML engine.
class FormatBridge : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Fmt)
    QML_SINGLETON

public:
    explicit FormatBridge(QObject *parent = nullptr);

    Q_INVOKABLE QString full(const QDateTime &date) const;
    Q_INVOKABLE QString ago(const QDateTime &date) const;
    Q_INVOKABLE QString agoAt(const QDateTime &date, const QDateTime &now) const;
    Q_INVOKABLE QColor tagColor(const QString &tag) const;
};

} // namespace lykoro
