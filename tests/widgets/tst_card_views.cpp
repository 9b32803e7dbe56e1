#include "card_test_backend.h"
#include "models/post.h"

#include <QDesktopServices>
#include <QQmlContext>
#include <QQmlEngine>
#include <QVariantMap>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(LykoroPlugin)

using namespace lykoro;
using namespace lykoro::test;

// What the card and photo view tests may do: posts made up on the spot, posts published on the
// real local server (with real pictures in its storage), a look at the server's side, and the
// addresses handed to the desktop's URL handler, caught here instead of starting a program.
class CardViewsBackend : public QObject {
    Q_OBJECT

public:
    bool start() { return m_backend.start(); }
    void stop() { m_backend.stop(); }
    ServiceRegistry &services() { return m_backend.services(); }

    // A Post from its fields: id, userId, username, imageUrl, thumbUrl, caption, placeName,
    // mediaType, tags, createdAt (a date; now when missing).
    Q_INVOKABLE QVariant makePost(const QVariantMap &fields) const
    {
        Post::Fields f;
        f.id = fields.value(QStringLiteral("id"), QStringLiteral("p1")).toString();
        f.userId = fields.value(QStringLiteral("userId"), QStringLiteral("u1")).toString();
        f.username = fields.value(QStringLiteral("username")).toString();
        f.imageUrl = fields.value(QStringLiteral("imageUrl")).toString();
        if (fields.contains(QStringLiteral("thumbUrl")))
            f.thumbUrl = fields.value(QStringLiteral("thumbUrl")).toString();
        if (fields.contains(QStringLiteral("caption")))
            f.caption = fields.value(QStringLiteral("caption")).toString();
        if (fields.contains(QStringLiteral("placeName")))
            f.placeName = fields.value(QStringLiteral("placeName")).toString();
        f.mediaType = fields.value(QStringLiteral("mediaType"), QStringLiteral("image")).toString();
        f.tags = fields.value(QStringLiteral("tags")).toStringList();
        const QDateTime createdAt = fields.value(QStringLiteral("createdAt")).toDateTime();
        f.createdAt = createdAt.isValid() ? createdAt.toUTC() : QDateTime::currentDateTimeUtc();
        return QVariant::fromValue(Post(std::move(f)));
    }

    // A photo post of the signed-in user, published with its picture and thumbnail.
    Q_INVOKABLE QVariant publishPhoto(const QString &caption)
    {
        return QVariant::fromValue(m_backend.publishPhoto(caption));
    }
    // True or false as the server has it; undefined for a post it does not know.
    Q_INVOKABLE QVariant isTrashed(const QString &postId)
    {
        const std::optional<bool> trashed = m_backend.isTrashed(postId);
        return trashed ? QVariant(*trashed) : QVariant();
    }
    // An address where nothing answers.
    Q_INVOKABLE QString deadAddress() const { return closedAddress().toString(); }

    // Addresses the views handed to the desktop, oldest first.
    Q_INVOKABLE QStringList openedUrls() const { return m_opened; }
    Q_INVOKABLE void clearOpenedUrls() { m_opened.clear(); }

public Q_SLOTS:
    void openUrl(const QUrl &url) { m_opened << url.toString(); }

private:
    CardTestBackend m_backend;
    QStringList m_opened;
};

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        m_backend = std::make_unique<CardViewsBackend>();
        if (!m_backend->start())
            qFatal("the local server did not start");
        for (const char *scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(
                QString::fromLatin1(scheme), m_backend.get(), "openUrl");
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral(":/"));
        m_backend->services().attachTo(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("backend"), m_backend.get());
    }
    void cleanupTestCase()
    {
        for (const char *scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        if (m_backend)
            m_backend->stop();
        m_backend.reset();
    }

private:
    std::unique_ptr<CardViewsBackend> m_backend;
};

QUICK_TEST_MAIN_WITH_SETUP(card_views, Setup)
#include "tst_card_views.moc"
