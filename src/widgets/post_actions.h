#pragma once

#include "models/post.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace lykoro {

class ServiceRegistry;

// What a post card does to its post without its owner: moving it to the trash. The result comes
// back as a signal; a card that is gone by then (its PostActions destroyed with it) hears
// nothing. A failure is logged and otherwise dropped: the post simply stays where it was.
class PostActions : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // Made by QML: the services come from the engine's registry.
    explicit PostActions(QObject *parent = nullptr);
    // Made by C++ with the services it uses.
    explicit PostActions(ServiceRegistry &services, QObject *parent = nullptr);

    // Whether a move is on its way; another one is not started meanwhile.
    bool busy() const { return m_busy; }

    // Starts moving `post` to the trash and returns at once.
    Q_INVOKABLE void moveToTrash(const lykoro::Post &post);
    // The same as a task, for callers that wait: true when the post was moved.
    QCoro::Task<bool> moveToTrashTask(Post post);

    void classBegin() override;
    void componentComplete() override { }

Q_SIGNALS:
    void busyChanged();
    // The post is in the trash now.
    void trashed();
    // The post could not be moved; `message` is for logs, not for people.
    void trashFailed(const QString &message);

private:
    void setBusy(bool busy);

    QPointer<ServiceRegistry> m_services;
    bool m_busy = false;
};

} // namespace lykoro
