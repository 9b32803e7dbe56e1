#pragma once

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lykoro {

// Times and tag colours for the views: Fmt.full(date), Fmt.ago(date), Fmt.tagColor(tag).
// Measured against the system clock. A formatting failure (no Stockholm zone) gives the empty
// text instead of reaching the QML engine.
class FormatBridge : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Fmt)
    QML_SINGLETON

public:
    explicit FormatBridge(QObject *parent = nullptr);

    Q_INVOKABLE QString full(const QDateTime &date) const;
    Q_INVOKABLE QString ago(const QDateTime &date) const;
    Q_INVOKABLE QColor tagColor(const QString &tag) const;
};

} // namespace lykoro
