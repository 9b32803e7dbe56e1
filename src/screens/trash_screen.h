#pragma once

#include "models/post.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lykoro {

class ServiceRegistry;

// The signed-in user's discoveries in the trash, newest first, each to be restored or deleted
// for good. Every load shows the spinner until its answer is there; a failed load keeps the
// previous list. A failed restore or delete changes nothing and loads nothing. Every step that
// waits checks afterwards that the controller still exists.
class TrashController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // One map per trashed post: "post" (the Post), "id" and "title".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY itemsChanged)
    Q_PROPERTY(int count READ count NOTIFY itemsChanged)

public:
    // Made by QML: the services come from the engine's registry.
    explicit TrashController(QObject *parent = nullptr);
    // Made by C++ with the services it uses; call load() to read the trash.
    explicit TrashController(ServiceRegistry &services, QObject *parent = nullptr);
    ~TrashController() override;

    // A row's title: the caption when there is one, else "Video" or "Foto".
    static QString titleOf(const Post &post);

    bool loading() const { return m_loading; }
    QVariantList rows() const;
    int count() const { return int(m_items.size()); }
    const QList<Post> &items() const { return m_items; }

    // Reads the trash again, with the spinner in place of the list meanwhile.
    Q_INVOKABLE void load();
    // Takes a shown post out of the trash at once, then loads again.
    Q_INVOKABLE void restore(const QString &postId);
    // Deletes a shown post for good (the view has asked first), then loads again.
    Q_INVOKABLE void deleteForever(const QString &postId);

    // The same actions as tasks, for callers that wait for them.
    QCoro::Task<> loadTask();
    QCoro::Task<> restoreTask(QString postId);
    QCoro::Task<> deleteForeverTask(QString postId);

    void classBegin() override;
    void componentComplete() override { load(); }

Q_SIGNALS:
    void loadingChanged();
    void itemsChanged();

private:
    // Still pictures of the screen set its state directly.
    friend class SceneState;

    enum class Action { restore, deleteForever };
    QCoro::Task<> act(Action action, QString postId);

    void setLoading(bool loading);
    void setItems(QList<Post> items);

    QPointer<ServiceRegistry> m_services;
    QList<Post> m_items;
    bool m_loading = true;
    // Only the newest load's answer is shown: an older, slower one would bring back a post
    // that a later load no longer lists.
    int m_loadsStarted = 0;
};

} // namespace lykoro
