// The realtime endpoint over a real WebSocket against the local server: joins in both frame
// encodings, heartbeats, change delivery after REST writes, read rules, leaves, token updates
// and expiry, and broken input.
#include "realtime_test_client.h"
#include "test_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using namespace lykoro;
using lykoro::test::RealtimeMessage;
using lykoro::test::RealtimeTestClient;
using lykoro::test::TestServer;

namespace {

// Pairs the user id read from the session's user object with the access token that serves both as
// the bearer for REST writes and as the join token; a failed sign-in leaves both empty, which init
// checks.
struct User {
    QString id;
    QString token;
};

// Subscribes to every event on public.posts, but only for rows whose trashed column equals false.
// Tests compare the server's echo of this object key for key, so its keys and values must match
// what the server echoes.
const QJsonObject kFeedBinding{
    {"event", "*"}, {"schema", "public"}, {"table", "posts"}, {"filter", "trashed=eq.false"}};
// Has no filter, so which rows reach a subscriber depends only on the server's read rules for the
// joining token.
const QJsonObject kAllPosts{{"event", "*"}, {"schema", "public"}, {"table", "posts"}};

// Builds a phx_join payload: the bindings go under config.postgres_changes, next to fixed
// broadcast, presence and private settings.
QJsonObject joinPayload(const QJsonArray &bindings, const QJsonValue &token)
{
    QJsonObject payload{{"config",
                            QJsonObject{{"broadcast", QJsonObject{{"ack", false}, {"self", false}}},
                                {"presence", QJsonObject{{"key", ""}, {"enabled", false}}},
                                {"postgres_changes", bindings}, {"private", false}}},
        {"version", "realtime-js/2.120.0"}};
    // An undefined token leaves access_token out entirely. This is how the "no token" row differs
    // from an empty string, a number or a forged value; any other JSON value, null included, is
    // sent as given.
    if (!token.isUndefined())
        payload.insert("access_token", token);
    return payload;
}

// Renders each message as "event compactJSON", so a QCOMPARE against an empty QStringList prints
// any unexpected message in full when it fails.
QStringList describe(const QList<RealtimeMessage> &messages)
{
    QStringList out;
    for (const RealtimeMessage &m : messages)
        out << m.event + " "
                + QString::fromUtf8(QJsonDocument(m.payload).toJson(QJsonDocument::Compact));
    return out;
}

// Collects the subscription ids a change carries, which are the ids the join reply assigned to the
// matching bindings; a non-numeric entry would read as 0.
QList<qint64> idsOf(const RealtimeMessage &message)
{
    QList<qint64> ids;
    for (const QJsonValue &id : message.payload.value("ids").toArray())
        ids << id.toInteger();
    return ids;
}

} // namespace

// One server serves the whole class and is started in initTestCase; every slot signs in afresh in
// init and opens its own clients.
class TstRealtimeHub : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> m_server;
    // Every post inserted in these tests is written with Anna's id and token; Bertil's session is
    // used only to join and to supply the subject of the forged token.
    User m_anna;
    User m_bertil;

    // If the session lacks these fields, the QJson conversions yield empty strings rather than
    // failing.
    User signIn(const QString &email)
    {
        const QJsonObject session = m_server->signIn(email);
        return {session.value("user").toObject().value("id").toString(),
            session.value("access_token").toString()};
    }

    // Defaults to vsn 2.0.0, which the data rows call array frames. Returns nullptr when the
    // socket does not connect, so callers QVERIFY the pointer before using it.
    std::unique_ptr<RealtimeTestClient> connectClient(const QString &vsn = "2.0.0")
    {
        auto client = std::make_unique<RealtimeTestClient>(
            m_server->baseUrl(), m_server->publishableKey(), vsn);
        if (!client->waitConnected())
            return nullptr;
        return client;
    }

    // Joins `topic` and returns the join reply; the system message is read too when bindings exist.
    RealtimeMessage join(RealtimeTestClient &client, const QString &topic,
        const QJsonArray &bindings, const QJsonValue &token, const QString &ref = "1")
    {
        // The first argument is the join ref and the second the message ref; here both are the
        // same. Later frames on this channel reuse the join ref, and the server echoes it on
        // phx_close.
        client.send(QJsonValue(ref), ref, topic, "phx_join", joinPayload(bindings, token));
        // A missing reply yields a default RealtimeMessage whose status is not "ok", so the
        // caller's QCOMPARE fails instead of dereferencing an empty optional.
        const std::optional<RealtimeMessage> reply = client.next();
        if (!reply)
            return {};
        // Only a successful join with at least one binding is followed by a system message.
        // Reading it here keeps it out of later drain() counts, which would otherwise be one too
        // high.
        if (reply->status() == "ok" && !bindings.isEmpty())
            client.next(); // "Subscribed to PostgreSQL"
        return *reply;
    }

    // Sends Prefer return=representation, so a 201 body is an array holding the created row; the
    // row's id is returned. Any other status gives an empty string, which callers treat as
    // failure.
    QString insertPost(const User &user, bool trashed = false, const QString &caption = "Stenröse")
    {
        // The returned headers are extended locally with the Prefer pair for this request only.
        Headers headers = m_server->headers(user.token);
        headers.append(qMakePair(QByteArray("Prefer"), QByteArray("return=representation")));
        const QJsonObject row{
            {"user_id", user.id}, {"username", "u"}, {"caption", caption}, {"trashed", trashed}};
        const auto answer
            = m_server->send("POST", "/rest/v1/posts", QJsonDocument(row).toJson(), headers);
        if (answer.status != 201)
            return {};
        return answer.json().array().at(0).toObject().value("id").toString();
    }
    // PATCHes the rows matching the id with the user's token; only status 204 counts as success.
    bool updatePost(const User &user, const QString &id, const QJsonObject &changes)
    {
        return m_server
                   ->send("PATCH", "/rest/v1/posts?id=eq." + id, QJsonDocument(changes).toJson(),
                       m_server->headers(user.token))
                   .status
            == 204;
    }
    // DELETEs the rows matching the id with the user's token; as with updates, only 204 counts as
    // success.
    bool deletePost(const User &user, const QString &id)
    {
        return m_server
                   ->send("DELETE", "/rest/v1/posts?id=eq." + id, {}, m_server->headers(user.token))
                   .status
            == 204;
    }

    using Headers = lykoro::test::Headers;

private slots:
    // If the server fails to start, errorText becomes the failure message, and every test depends
    // on this server.
    void initTestCase()
    {
        m_server = std::make_unique<TestServer>();
        QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
    }

    // Fresh sessions for every test: some tests move the server's clock past token lifetimes.
    void init()
    {
        // Signing in again here gives tokens valid at the server's current clock, even after an
        // earlier test advanced it.
        m_anna = signIn("anna@example.com");
        m_bertil = signIn("bertil@example.com");
        QVERIFY(!m_anna.token.isEmpty() && !m_bertil.token.isEmpty());
    }

    // The empty vsn row connects without a version, and its expected behaviour is that of 1.0.0
    // object frames.
    void joinHeartbeatAndInsert_data()
    {
        QTest::addColumn<QString>("vsn");
        QTest::newRow("vsn 2.0.0 arrays") << "2.0.0";
        QTest::newRow("vsn 1.0.0 objects") << "1.0.0";
        QTest::newRow("no vsn means 1.0.0") << "";
    }
    // Every check reads RealtimeMessage fields rather than raw text, so the same assertions cover
    // both frame encodings; join_ref is only compared on v2 clients.
    void joinHeartbeatAndInsert()
    {
        QFETCH(QString, vsn);
        auto client = connectClient(vsn);
        QVERIFY(client);

        // A heartbeat goes to topic "phoenix" with a null join ref. Its reply must echo ref "7"
        // with an empty response object.
        client->send(QJsonValue::Null, "7", "phoenix", "heartbeat", {});
        std::optional<RealtimeMessage> beat = client->next();
        QVERIFY(beat);
        QCOMPARE(beat->topic, QStringLiteral("phoenix"));
        QCOMPARE(beat->event, QStringLiteral("phx_reply"));
        QCOMPARE(beat->ref.toString(), QStringLiteral("7"));
        QCOMPARE(beat->status(), QStringLiteral("ok"));
        QCOMPARE(beat->response(), QJsonObject());

        // This binding overlaps kFeedBinding: an untrashed insert matches both. The single change
        // checked below therefore has to carry both subscription ids, e.g. [id1, id2], rather than
        // arriving as two messages.
        const QJsonObject insertsOnly{
            {"event", "INSERT"}, {"schema", "public"}, {"table", "posts"}};
        client->send("1", "1", "realtime:feed", "phx_join",
            joinPayload({kFeedBinding, insertsOnly}, m_anna.token));
        const std::optional<RealtimeMessage> reply = client->next();
        QVERIFY(reply);
        QCOMPARE(reply->event, QStringLiteral("phx_reply"));
        QCOMPARE(reply->topic, QStringLiteral("realtime:feed"));
        QCOMPARE(reply->ref.toString(), QStringLiteral("1"));
        if (client->isV2())
            QCOMPARE(reply->joinRef.toString(), QStringLiteral("1"));
        QCOMPARE(reply->status(), QStringLiteral("ok"));
        // The echo keeps the bindings in the order sent and adds a numeric id to each; removing
        // the id must leave an object equal to the original.
        const QJsonArray echoed = reply->response().value("postgres_changes").toArray();
        QCOMPARE(echoed.size(), 2);
        const QList<QJsonObject> sent{kFeedBinding, insertsOnly};
        QList<qint64> ids;
        for (int i = 0; i < 2; ++i) {
            QJsonObject entry = echoed.at(i).toObject();
            QVERIFY(entry.value("id").isDouble());
            ids << entry.take("id").toInteger();
            QCOMPARE(entry, sent[i]); // same keys and values, same order
        }

        // The system message names the channel without the "realtime:" prefix ("feed" for
        // "realtime:feed") and carries a null ref.
        const std::optional<RealtimeMessage> system = client->next();
        QVERIFY(system);
        QCOMPARE(system->event, QStringLiteral("system"));
        QCOMPARE(system->payload,
            (QJsonObject{{"extension", "postgres_changes"}, {"status", "ok"},
                {"message", "Subscribed to PostgreSQL"}, {"channel", "feed"}}));
        QVERIFY(system->ref.isNull());

        const QString id = insertPost(m_anna);
        QVERIFY(!id.isEmpty());
        // Exactly one message, even though two bindings match the new row.
        const QList<RealtimeMessage> got = client->drain();
        QCOMPARE(got.size(), 1);
        const RealtimeMessage &change = got.first();
        QCOMPARE(change.event, QStringLiteral("postgres_changes"));
        QCOMPARE(change.topic, QStringLiteral("realtime:feed"));
        QVERIFY(change.ref.isNull());
        QCOMPARE(idsOf(change), ids);
        // For an INSERT, errors is null and there is no old_record; the record holds the full new
        // row.
        const QJsonObject data = change.payload.value("data").toObject();
        QCOMPARE(data.value("type").toString(), QStringLiteral("INSERT"));
        QCOMPARE(data.value("schema").toString(), QStringLiteral("public"));
        QCOMPARE(data.value("table").toString(), QStringLiteral("posts"));
        QVERIFY(data.value("errors").isNull());
        QVERIFY(!data.contains("old_record"));
        // commit_timestamp must be UTC in ISO form with exactly three fraction digits and a Z
        // suffix; the failure message shows the value received.
        QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)")
                     .match(data.value("commit_timestamp").toString())
                     .hasMatch(),
            qPrintable(data.value("commit_timestamp").toString()));
        const QJsonObject record = data.value("record").toObject();
        QCOMPARE(record.value("id").toString(), id);
        QCOMPARE(record.value("user_id").toString(), m_anna.id);
        QCOMPARE(record.value("caption").toString(), QString::fromUtf8("Stenröse"));
        QCOMPARE(record.value("trashed"), QJsonValue(false));
        QVERIFY(!record.value("created_at").toString().isEmpty());
        // columns describes the table rather than the inserted row: tags is listed as "_text"
        // though the insert never set it, and booleans appear as "bool".
        QVERIFY(data.value("columns").toArray().contains(
            QJsonObject{{"name", "trashed"}, {"type", "bool"}}));
        QVERIFY(data.value("columns").toArray().contains(
            QJsonObject{{"name", "tags"}, {"type", "_text"}}));
    }

    // An UPDATE carries the full new record but an old_record reduced to the id; a DELETE carries
    // only that id-only old_record.
    void updateAndDelete()
    {
        auto client = connectClient();
        QVERIFY(client);
        QCOMPARE(join(*client, "realtime:feed", {kFeedBinding}, m_anna.token).status(),
            QStringLiteral("ok"));
        const QString id = insertPost(m_anna);
        // The INSERT is drained first so that the following counts see only the update.
        QCOMPARE(client->drain().size(), 1);

        QVERIFY(updatePost(m_anna, id, {{"caption", "Ny text"}}));
        QList<RealtimeMessage> got = client->drain();
        QCOMPARE(got.size(), 1);
        QJsonObject data = got[0].payload.value("data").toObject();
        QCOMPARE(data.value("type").toString(), QStringLiteral("UPDATE"));
        QCOMPARE(
            data.value("record").toObject().value("caption").toString(), QStringLiteral("Ny text"));
        QCOMPARE(data.value("old_record").toObject(), (QJsonObject{{"id", id}}));

        QVERIFY(deletePost(m_anna, id));
        got = client->drain();
        QCOMPARE(got.size(), 1);
        data = got[0].payload.value("data").toObject();
        QCOMPARE(data.value("type").toString(), QStringLiteral("DELETE"));
        QCOMPARE(data.value("old_record").toObject(), (QJsonObject{{"id", id}}));
        QVERIFY(!data.contains("record"));
    }

    // Trashing takes a post out of "trashed=eq.false": every subscriber gets a DELETE for its id
    // so their copies drop it; restoring brings it back as an UPDATE.
    void updateMovingOutOfTheFilter()
    {
        // Anna uses array frames and Bertil 1.0.0 object frames, so the checks below show both
        // encodings get the same DELETE and UPDATE.
        auto anna = connectClient();
        auto bertil = connectClient("1.0.0");
        QVERIFY(anna && bertil);
        QCOMPARE(join(*anna, "realtime:feed", {kFeedBinding}, m_anna.token).status(),
            QStringLiteral("ok"));
        QCOMPARE(join(*bertil, "realtime:feed", {kFeedBinding}, m_bertil.token).status(),
            QStringLiteral("ok"));
        const QString id = insertPost(m_anna);
        QCOMPARE(anna->drain().size(), 1);
        QCOMPARE(bertil->drain().size(), 1);

        QVERIFY(updatePost(m_anna, id, {{"trashed", true}}));
        // Bertil is not the author, yet he receives the DELETE too, because the row has left the
        // filter of his subscription.
        for (RealtimeTestClient *client : {anna.get(), bertil.get()}) {
            const QList<RealtimeMessage> got = client->drain();
            QCOMPARE(got.size(), 1);
            const QJsonObject data = got[0].payload.value("data").toObject();
            QCOMPARE(data.value("type").toString(), QStringLiteral("DELETE"));
            QCOMPARE(data.value("old_record").toObject(), (QJsonObject{{"id", id}}));
            QVERIFY(!data.contains("record"));
        }

        // Changing a post that is out of the filter tells nobody anything.
        QVERIFY(updatePost(m_anna, id, {{"caption", "i papperskorgen"}}));
        // describe makes any stray message visible in the failure output.
        QCOMPARE(describe(anna->drain()), QStringList());
        QCOMPARE(describe(bertil->drain()), QStringList());

        // The restored row re-enters the filter and arrives as an UPDATE, not an INSERT.
        QVERIFY(updatePost(m_anna, id, {{"trashed", false}}));
        for (RealtimeTestClient *client : {anna.get(), bertil.get()}) {
            const QList<RealtimeMessage> got = client->drain();
            QCOMPARE(got.size(), 1);
            const QJsonObject data = got[0].payload.value("data").toObject();
            QCOMPARE(data.value("type").toString(), QStringLiteral("UPDATE"));
            QCOMPARE(data.value("record").toObject().value("trashed"), QJsonValue(false));
        }
    }

    // With the unfiltered binding, delivery depends only on read rules. Bertil's token cannot read
    // Anna's trashed row, so he gets nothing for its insert, its update or its delete, while Anna
    // gets one message for each.
    void trashedPostsOnlyReachTheirAuthor()
    {
        auto anna = connectClient();
        auto bertil = connectClient();
        QVERIFY(anna && bertil);
        QCOMPARE(
            join(*anna, "realtime:all", {kAllPosts}, m_anna.token).status(), QStringLiteral("ok"));
        QCOMPARE(join(*bertil, "realtime:all", {kAllPosts}, m_bertil.token).status(),
            QStringLiteral("ok"));

        const QString id = insertPost(m_anna, true);
        QVERIFY(!id.isEmpty());
        const QList<RealtimeMessage> toAnna = anna->drain();
        QCOMPARE(toAnna.size(), 1);
        QCOMPARE(toAnna[0]
                     .payload.value("data")
                     .toObject()
                     .value("record")
                     .toObject()
                     .value("id")
                     .toString(),
            id);
        QCOMPARE(describe(bertil->drain()), QStringList());

        QVERIFY(updatePost(m_anna, id, {{"caption", "hemlig"}}));
        QCOMPARE(anna->drain().size(), 1);
        QCOMPARE(describe(bertil->drain()), QStringList());
        QVERIFY(deletePost(m_anna, id));
        QCOMPARE(anna->drain().size(), 1);
        QCOMPARE(describe(bertil->drain()), QStringList());
    }

    // kind selects how the token is built in joinRefused; reason is a prefix the refusal reason
    // must start with.
    void joinRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no token") << "none"
                                  << "Unauthorized";
        QTest::newRow("empty token") << "empty"
                                     << "Unauthorized";
        QTest::newRow("not a token") << "garbage"
                                     << "MalformedJWT";
        QTest::newRow("token not text") << "number"
                                        << "Unauthorized";
        QTest::newRow("forged signature") << "forged"
                                          << "InvalidJWTToken: Signature error";
        QTest::newRow("expired") << "expired"
                                 << "InvalidJWTToken: Token has expired";
    }
    void joinRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // Staying undefined is the "none" case: joinPayload then omits access_token.
        QJsonValue token = QJsonValue::Undefined;
        if (kind == "empty")
            token = "";
        else if (kind == "garbage")
            token = "not-a-token";
        else if (kind == "number")
            token = 42;
        else if (kind == "forged") {
            // Keeps Anna's header and signature but replaces the claims with Bertil's id, the
            // authenticated role and a large exp, encoded as unpadded base64url. Only the
            // signature check can reject the result.
            QStringList parts = m_anna.token.split('.');
            const QJsonObject claims{
                {"sub", m_bertil.id}, {"role", "authenticated"}, {"exp", qint64(4102444800)}};
            parts[1] = QString::fromLatin1(
                QJsonDocument(claims)
                    .toJson(QJsonDocument::Compact)
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
            token = parts.join('.');
        } else if (kind == "expired") {
            // The token is valid when issued. The server clock is then moved 3700 seconds, past
            // its lifetime, before the join is sent.
            token = m_anna.token;
            m_server->advanceClock(3700);
        }
        auto client = connectClient();
        QVERIFY(client);
        const RealtimeMessage reply = join(*client, "realtime:feed", {kFeedBinding}, token);
        QCOMPARE(reply.event, QStringLiteral("phx_reply"));
        QCOMPARE(reply.status(), QStringLiteral("error"));
        const QString given = reply.response().value("reason").toString();
        // Only the prefix is checked, so detail the server appends after the reason does not
        // matter.
        QVERIFY2(given.startsWith(reason), qPrintable(given));

        // No channel was opened: nothing is delivered and the topic is unknown.
        QVERIFY(!insertPost(signIn("anna@example.com")).isEmpty());
        // An access_token frame for the refused topic gets "unmatched topic", showing no channel
        // exists. The single drained message also shows the insert reached nobody.
        client->send("1", "2", "realtime:feed", "access_token", {{"access_token", m_anna.token}});
        const QList<RealtimeMessage> got = client->drain();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].status(), QStringLiteral("error"));
        QCOMPARE(got[0].response().value("reason").toString(), QStringLiteral("unmatched topic"));
    }

    // The join uses ref "4" and the leave ref "5": the reply answers ref 5, then phx_close carries
    // 4 as both ref and join_ref.
    void leave()
    {
        auto client = connectClient();
        QVERIFY(client);
        QCOMPARE(join(*client, "realtime:feed", {kFeedBinding}, m_anna.token, "4").status(),
            QStringLiteral("ok"));
        client->send("4", "5", "realtime:feed", "phx_leave", {});
        const std::optional<RealtimeMessage> reply = client->next();
        QVERIFY(reply);
        QCOMPARE(reply->event, QStringLiteral("phx_reply"));
        QCOMPARE(reply->ref.toString(), QStringLiteral("5"));
        QCOMPARE(reply->status(), QStringLiteral("ok"));
        QCOMPARE(reply->response(), QJsonObject());
        const std::optional<RealtimeMessage> close = client->next();
        QVERIFY(close);
        QCOMPARE(close->event, QStringLiteral("phx_close"));
        QCOMPARE(close->topic, QStringLiteral("realtime:feed"));
        QCOMPARE(close->ref.toString(), QStringLiteral("4"));
        QCOMPARE(close->joinRef.toString(), QStringLiteral("4"));

        // After the leave, an insert reaches nobody on this socket.
        QVERIFY(!insertPost(m_anna).isEmpty());
        QCOMPARE(describe(client->drain()), QStringList());
    }

    // A second join of the same topic with join ref "3" first closes the old channel (phx_close
    // with ref "1"), then replies, then sends a new system message.
    void rejoinReplacesTheChannel()
    {
        auto client = connectClient();
        QVERIFY(client);
        QCOMPARE(join(*client, "realtime:feed", {kFeedBinding}, m_anna.token, "1").status(),
            QStringLiteral("ok"));
        client->send(
            "3", "3", "realtime:feed", "phx_join", joinPayload({kFeedBinding}, m_anna.token));
        const std::optional<RealtimeMessage> close = client->next();
        QVERIFY(close);
        QCOMPARE(close->event, QStringLiteral("phx_close"));
        QCOMPARE(close->ref.toString(), QStringLiteral("1"));
        const std::optional<RealtimeMessage> reply = client->next();
        QVERIFY(reply);
        QCOMPARE(reply->ref.toString(), QStringLiteral("3"));
        QCOMPARE(reply->status(), QStringLiteral("ok"));
        QCOMPARE(client->next()->event, QStringLiteral("system"));

        QVERIFY(!insertPost(m_anna).isEmpty());
        // One message per insert shows the old channel's binding was removed rather than kept
        // beside the new one.
        QCOMPARE(client->drain().size(), 1); // one channel, one message
    }

    // The channel outlives token changes: it starts with the API key, is upgraded to Anna's token,
    // then is closed by an unusable token.
    void accessTokenUpdates()
    {
        auto client = connectClient();
        QVERIFY(client);
        // Signed out: the API key joins as the anonymous role, which reads no posts.
        QCOMPARE(
            join(*client, "realtime:feed", {kFeedBinding}, m_server->publishableKey()).status(),
            QStringLiteral("ok"));
        QVERIFY(!insertPost(m_anna).isEmpty());
        QCOMPARE(describe(client->drain()), QStringList());

        // Signing in: the new token applies at once and gets no reply.
        client->send("1", "2", "realtime:feed", "access_token", {{"access_token", m_anna.token}});
        // An accepted token produces no frame at all; describe prints anything that does arrive.
        QCOMPARE(describe(client->drain()), QStringList());
        QVERIFY(!insertPost(m_anna).isEmpty());
        QCOMPARE(client->drain().size(), 1);

        // A token the server cannot accept closes the channel.
        client->send(
            "1", "3", "realtime:feed", "access_token", {{"access_token", "broken.token.value"}});
        // An unusable token yields a system error naming channel "feed", followed by phx_close.
        // The insert after it reaches nothing.
        const QList<RealtimeMessage> got = client->drain();
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].event, QStringLiteral("system"));
        QCOMPARE(got[0].status(), QStringLiteral("error"));
        QCOMPARE(got[0].payload.value("channel").toString(), QStringLiteral("feed"));
        QCOMPARE(got[1].event, QStringLiteral("phx_close"));
        QVERIFY(!insertPost(m_anna).isEmpty());
        QCOMPARE(describe(client->drain()), QStringList());
    }

    // Only the server clock moves; the client sends nothing after the join.
    void expiredTokenClosesTheChannel()
    {
        auto client = connectClient();
        QVERIFY(client);
        QCOMPARE(join(*client, "realtime:feed", {kFeedBinding}, m_anna.token).status(),
            QStringLiteral("ok"));
        m_server->advanceClock(3700);
        // The server sends this system error unprompted once the clock is past the token's expiry.
        const std::optional<RealtimeMessage> system = client->next();
        QVERIFY(system);
        QCOMPARE(system->event, QStringLiteral("system"));
        QCOMPARE(system->status(), QStringLiteral("error"));
        QVERIFY2(system->payload.value("message").toString().startsWith("Token has expired"),
            qPrintable(system->payload.value("message").toString()));
        const std::optional<RealtimeMessage> close = client->next();
        QVERIFY(close);
        QCOMPARE(close->event, QStringLiteral("phx_close"));
        // The close carries the join ref "1" that join() used by default.
        QCOMPARE(close->ref.toString(), QStringLiteral("1"));
    }

    // Each case gets an "unmatched topic" error echoing its topic: access_token and phx_leave on a
    // topic never joined, and a phx_join on a topic without the realtime: prefix.
    void unmatchedTopics()
    {
        auto client = connectClient();
        QVERIFY(client);
        struct Case {
            QString topic;
            QString event;
        };
        for (const Case &c : {Case{"realtime:never-joined", "access_token"},
                 Case{"realtime:never-joined", "phx_leave"}, Case{"room:lobby", "phx_join"}}) {
            client->send("9", "9", c.topic, c.event, {{"access_token", m_anna.token}});
            const std::optional<RealtimeMessage> reply = client->next();
            QVERIFY(reply);
            QCOMPARE(reply->topic, c.topic);
            QCOMPARE(reply->status(), QStringLiteral("error"));
            QCOMPARE(
                reply->response().value("reason").toString(), QStringLiteral("unmatched topic"));
        }
    }

    // Each row is a well-formed binding that the server cannot serve; filters use
    // column=operator.value.
    void subscriptionProblems_data()
    {
        QTest::addColumn<QJsonObject>("binding");
        QTest::newRow("value not a boolean") << QJsonObject{{"event", "*"}, {"schema", "public"},
            {"table", "posts"}, {"filter", "trashed=eq.maybe"}};
        QTest::newRow("unknown column") << QJsonObject{
            {"event", "*"}, {"schema", "public"}, {"table", "posts"}, {"filter", "colour=eq.red"}};
        QTest::newRow("unknown operator") << QJsonObject{
            {"event", "*"}, {"schema", "public"}, {"table", "posts"}, {"filter", "caption=like.x"}};
        QTest::newRow("table not published")
            << QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", "comments"}};
        QTest::newRow("unknown schema")
            << QJsonObject{{"event", "*"}, {"schema", "auth"}, {"table", "posts"}};
        QTest::newRow("unknown event")
            << QJsonObject{{"event", "TRUNCATE"}, {"schema", "public"}, {"table", "posts"}};
    }
    void subscriptionProblems()
    {
        QFETCH(QJsonObject, binding);
        auto client = connectClient();
        QVERIFY(client);
        client->send("1", "1", "realtime:feed", "phx_join", joinPayload({binding}, m_anna.token));
        const std::optional<RealtimeMessage> reply = client->next();
        QVERIFY(reply);
        // The join itself succeeds and echoes the binding unchanged apart from the added id. The
        // problem shows only in the system error that follows, and afterwards the channel delivers
        // nothing.
        QCOMPARE(reply->status(), QStringLiteral("ok"));
        QJsonObject echoed = reply->response().value("postgres_changes").toArray().at(0).toObject();
        QVERIFY(echoed.take("id").isDouble());
        QCOMPARE(echoed, binding);
        const std::optional<RealtimeMessage> system = client->next();
        QVERIFY(system);
        QCOMPARE(system->event, QStringLiteral("system"));
        QCOMPARE(system->status(), QStringLiteral("error"));
        QVERIFY(system->payload.value("message").toString().startsWith(
            "Unable to subscribe to changes"));
        QVERIFY(!insertPost(m_anna).isEmpty());
        QCOMPARE(describe(client->drain()), QStringList());
    }

    // Covers malformed frames, malformed payloads, ignored events and an oversized message on one
    // socket, and checks after each group that the socket still answers.
    void brokenFrames()
    {
        auto client = connectClient();
        QVERIFY(client);
        // Frames without a usable topic, event or ref are dropped without an answer.
        for (const QString &text : {QStringLiteral("not json"), QStringLiteral("[1,2]"),
                 QStringLiteral("{}"), QStringLiteral("[null,\"1\",\"phoenix\",\"heartbeat\"]"),
                 QStringLiteral("[null,\"1\",5,\"heartbeat\",{}]"), QStringLiteral("\"text\""),
                 QStringLiteral("[null,\"1\",\"phoenix\",\"heartbeat\",{}"), QString()})
            client->sendRaw(text);
        // A binary frame is dropped silently as well; the single drain covers all of these frames.
        client->sendBinary(QByteArray("\x00\x01\x02", 3));
        QCOMPARE(describe(client->drain()), QStringList());

        // A readable frame with a broken payload gets an error reply.
        client->sendRaw(R"(["1","2","realtime:feed","phx_join","oops"])");
        // The frame names a topic, event and refs but has a non-object payload, so it gets an
        // error reply addressed to ref "2".
        std::optional<RealtimeMessage> reply = client->next();
        QVERIFY(reply);
        QCOMPARE(reply->ref.toString(), QStringLiteral("2"));
        QCOMPARE(reply->status(), QStringLiteral("error"));

        // Broken join configurations are refused.
        for (const QJsonObject &payload :
            {QJsonObject{{"access_token", m_anna.token}, {"config", "x"}},
                QJsonObject{{"access_token", m_anna.token},
                    {"config", QJsonObject{{"postgres_changes", "posts"}}}},
                QJsonObject{{"access_token", m_anna.token},
                    {"config", QJsonObject{{"postgres_changes", QJsonArray{1, 2}}}}}}) {
            // Each payload carries a valid token, so the refusal comes from the config shape:
            // config not an object, postgres_changes not an array, or array entries that are not
            // objects.
            client->send("3", "3", "realtime:feed", "phx_join", payload);
            reply = client->next();
            QVERIFY(reply);
            QCOMPARE(reply->status(), QStringLiteral("error"));
        }

        // Unknown events on a joined channel are ignored; the channel keeps working.
        QCOMPARE(join(*client, "realtime:feed", {kFeedBinding}, m_anna.token, "4").status(),
            QStringLiteral("ok"));
        // broadcast, presence, and an access_token whose value is a number get no reply. The later
        // insert is still delivered, so the numeric token did not close the channel, unlike the
        // broken token string earlier.
        client->send("4", "5", "realtime:feed", "broadcast", {{"event", "hi"}});
        client->send("4", "6", "realtime:feed", "presence", {});
        client->send("4", "7", "realtime:feed", "access_token", {{"access_token", 12}});
        QCOMPARE(describe(client->drain()), QStringList());
        QVERIFY(!insertPost(m_anna).isEmpty());
        QCOMPARE(client->drain().size(), 1);

        // An oversized message ends that connection only.
        client->sendRaw(QString(2 * 1024 * 1024, QLatin1Char('x')));
        // The 2 MiB text frame ends this connection. A new connection then joins and receives
        // changes, showing the server keeps serving others.
        QVERIFY(client->waitDisconnected());
        auto again = connectClient();
        QVERIFY(again);
        QCOMPARE(join(*again, "realtime:feed", {kFeedBinding}, m_anna.token).status(),
            QStringLiteral("ok"));
        QVERIFY(!insertPost(m_anna).isEmpty());
        QCOMPARE(again->drain().size(), 1);
    }

    // "KEY" is replaced at run time with the server's publishable key; every row must end with a
    // policy-violation close.
    void socketParameters_data()
    {
        QTest::addColumn<QString>("apikey");
        QTest::addColumn<QString>("vsn");
        QTest::newRow("no apikey") << QString() << "2.0.0";
        QTest::newRow("wrong apikey") << "sb_publishable_wrong"
                                      << "2.0.0";
        QTest::newRow("unknown vsn") << "KEY"
                                     << "9.9.9";
    }
    void socketParameters()
    {
        QFETCH(QString, apikey);
        QFETCH(QString, vsn);
        if (apikey == "KEY")
            apikey = m_server->publishableKey();
        // Constructed directly rather than through connectClient, since the server is expected to
        // close this socket and the test then reads its close code.
        RealtimeTestClient client(m_server->baseUrl(), apikey, vsn);
        QVERIFY(client.waitDisconnected());
        QCOMPARE(client.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TstRealtimeHub)
#include "tst_realtime_hub.moc"
