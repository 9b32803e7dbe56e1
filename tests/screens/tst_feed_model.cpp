/*
 * Tests how the feed's list model applies a new list of rows to what it already holds. The
 * expected result is inserts, removes, single-row moves and per-role data changes in a fixed
 * order, with no reset or layout change. A short text notation is parsed into rows, and every
 * model signal is logged as text so each data row can compare the exact signal sequence. Other
 * checks cover the role names and values, persistent indexes and QML delegates following kept
 * rows, and the number of moves for a large random reorder.
 */
#include "feed_post_model.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

using namespace lykoro;

namespace {

// Rows written as words: an id, then any of ":N" (likes), "+" (liked), "#N" (comments), "!"
// (own) and "~" (an edited caption). "a b:5+ c#2!" is three rows.
QList<FeedRow> rowsOf(const QString &text)
{
    // Captures, in this fixed order: 1 id, 2 like count, 3 "+", 4 comment count, 5 "!", 6 "~". So
    // "b:5+#2!" gives id b, 5 likes, liked, 2 comments, own. An absent number capture is an empty
    // string, and toInt turns it into 0.
    static const QRegularExpression word(
        QStringLiteral(R"(^([a-z0-9]+)(?::(\d+))?(\+)?(?:#(\d+))?(!)?(~)?$)"));
    QList<FeedRow> rows;
    for (const QString &token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = word.match(token);
        // qFatal ends the whole run, so a mistyped word in a data row cannot quietly produce fewer
        // rows.
        if (!m.hasMatch())
            qFatal("bad row word %s", qPrintable(token));
        Post::Fields fields;
        fields.id = m.captured(1);
        // Every row has the same user id and the same caption unless "~" is given. Two rows with
        // one id therefore differ only in the marked fields, and "~" shows up as a change of the
        // post role.
        fields.userId = QStringLiteral("u");
        fields.caption = m.captured(6).isEmpty() ? QStringLiteral("text") : QStringLiteral("new");
        rows.append(FeedRow{.post = Post(fields),
            .likeCount = m.captured(2).toInt(),
            .liked = !m.captured(3).isEmpty(),
            .commentCount = m.captured(4).toInt(),
            .own = !m.captured(5).isEmpty()});
    }
    return rows;
}

// Reads ids through PostIdRole data rather than rows(), so it sees what a view would see.
QStringList idsOf(const FeedPostModel &model)
{
    QStringList ids;
    for (int i = 0; i < model.rowCount(); ++i)
        ids << model.index(i).data(FeedPostModel::PostIdRole).toString();
    return ids;
}

// Every change signal of a model, as short text in the order they came.
class SignalLog : public QObject {
public:
    explicit SignalLog(QAbstractItemModel *model)
    {
        // The role names are copied once so the dataChanged logger can print names instead of
        // numbers; an unknown role prints "?".
        const QHash<int, QByteArray> names = model->roleNames();
        connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) {
                events << QStringLiteral("insert %1-%2").arg(first).arg(last);
            });
        connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                events << QStringLiteral("remove %1-%2").arg(first).arg(last);
            });
        connect(model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int first, int last, const QModelIndex &, int before) {
                events << QStringLiteral("move %1-%2 before %3").arg(first).arg(last).arg(before);
            });
        connect(model, &QAbstractItemModel::dataChanged, this,
            [this, names](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                QStringList roleNames;
                for (int role : roles)
                    roleNames << QString::fromLatin1(names.value(role, "?"));
                // Example entry: "change 2-2 likeCount,commentCount" for one row whose two counts
                // changed.
                events << QStringLiteral("change %1-%2 %3")
                              .arg(from.row())
                              .arg(to.row())
                              .arg(roleNames.join(QLatin1Char(',')));
            });
        // Reset and layout are logged only so tests can assert that neither is used.
        connect(model, &QAbstractItemModel::modelReset, this,
            [this] { events << QStringLiteral("reset"); });
        connect(model, &QAbstractItemModel::layoutChanged, this,
            [this] { events << QStringLiteral("layout"); });
    }
    QStringList events;
};

} // namespace

// The feed's list model: a new list is applied as the fewest row changes.
class TestFeedModel : public QObject {
    Q_OBJECT

private slots:
    // The names the card delegate binds to.
    void rolesAndValues()
    {
        FeedPostModel model;
        // The six roles are postId, post, likeCount, liked, commentCount and own, as read back
        // below.
        QCOMPARE(model.roleNames().values().size(), 6);
        model.setRows(rowsOf(QStringLiteral("a:4+#2! b")));
        const QHash<int, QByteArray> roles = model.roleNames();
        QVariantMap first;
        for (auto it = roles.begin(); it != roles.end(); ++it)
            first.insert(QString::fromLatin1(it.value()), model.index(0).data(it.key()));
        QCOMPARE(first.value("postId").toString(), QStringLiteral("a"));
        QCOMPARE(first.value("likeCount").toInt(), 4);
        QCOMPARE(first.value("liked").toBool(), true);
        QCOMPARE(first.value("commentCount").toInt(), 2);
        QCOMPARE(first.value("own").toBool(), true);
        QCOMPARE(first.value("post").value<Post>().id(), QStringLiteral("a"));
        QCOMPARE(model.index(1).data(FeedPostModel::LikedRole).toBool(), false);
        QCOMPARE(model.index(1).data(FeedPostModel::OwnRole).toBool(), false);
        // Row 5 of a two-row model gives an invalid index, whose data is an empty QVariant.
        QCOMPARE(model.index(5).data(FeedPostModel::PostIdRole), QVariant()); // out of range
        QCOMPARE(model.property("count").toInt(), 2);
    }

    // Each case gives the list before, the list after, and the exact signals the second setRows
    // must emit.
    void update_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("events");

        QTest::newRow("first fill") << ""
                                    << "a b c" << QStringList{"insert 0-2"};
        QTest::newRow("same list") << "a b:3+ c#1!"
                                   << "a b:3+ c#1!" << QStringList{};
        QTest::newRow("like count and heart")
            << "a b c"
            << "a b:5+ c" << QStringList{"change 1-1 likeCount,liked"};
        QTest::newRow("comment count") << "a b c"
                                       << "a b c#3" << QStringList{"change 2-2 commentCount"};
        QTest::newRow("own") << "a b"
                             << "a! b" << QStringList{"change 0-0 own"};
        QTest::newRow("edited post") << "a b"
                                     << "a b~" << QStringList{"change 1-1 post"};
        QTest::newRow("several rows change")
            << "a b c"
            << "a:1 b c:2#4"
            << QStringList{"change 0-0 likeCount", "change 2-2 likeCount,commentCount"};
        QTest::newRow("new post at top") << "a b c"
                                         << "n a b c" << QStringList{"insert 0-0"};
        QTest::newRow("two new at top and one at the end")
            << "a b"
            << "n m a b z" << QStringList{"insert 0-1", "insert 4-4"};
        QTest::newRow("removed in the middle") << "a b c d"
                                               << "a d" << QStringList{"remove 1-2"};
        QTest::newRow("emptied") << "a b"
                                 << "" << QStringList{"remove 0-1"};
        QTest::newRow("moved to the top") << "a b c d"
                                          << "d a b c" << QStringList{"move 3-3 before 0"};
        QTest::newRow("moved to the end") << "a b c d"
                                          << "b c d a" << QStringList{"move 0-0 before 4"};
        QTest::newRow("swapped") << "a b"
                                 << "b a" << QStringList{"move 0-0 before 2"};
        // Old places of d c b a are 3 2 1 0, whose longest increasing run has length 1, so three
        // moves. Moving c, then b, then a to the end gives a b d c, a d c b, then d c b a.
        QTest::newRow("reversed") << "a b c d"
                                  << "d c b a"
                                  << QStringList{"move 2-2 before 4", "move 1-1 before 4",
                                         "move 0-0 before 4"};
        // A filter change: rows leave and others come, nothing of what stays moves.
        QTest::newRow("filter change")
            << "a b c d e"
            << "b d x" << QStringList{"remove 4-4", "remove 2-2", "remove 0-0", "insert 2-2"};
        // The order is removals, then moves, then changes, then inserts. a b c d loses c and a to
        // give b d, b moves to the end to give d b, d's like count changes, and x goes in at 1.
        QTest::newRow("all at once") << "a b c d"
                                     << "d:1 x b"
                                     << QStringList{"remove 2-2", "remove 0-0", "move 0-0 before 2",
                                            "change 0-0 likeCount", "insert 1-1"};
        // A later row with an id already present is dropped, so only a and b are inserted.
        QTest::newRow("repeated id kept once") << ""
                                               << "a b a" << QStringList{"insert 0-1"};
    }
    void update()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, events);

        FeedPostModel model;
        // The tester checks the model's consistency around every signal and fails the test through
        // QtTest.
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(rowsOf(before));
        // Persistent indexes are taken before the update so the test can check where they land
        // afterwards.
        QList<QPersistentModelIndex> held;
        for (int i = 0; i < model.rowCount(); ++i)
            held << QPersistentModelIndex(model.index(i));
        const QStringList heldIds = idsOf(model);

        // The log is made after the first fill, so it records only the second update's signals.
        SignalLog log(&model);
        model.setRows(rowsOf(after));
        QCOMPARE(log.events, events);

        // The rows are the wanted ones, with every value.
        QList<FeedRow> wanted = rowsOf(after);
        // Builds the expected rows with later duplicates dropped, matching the model. The i--
        // after removeAt makes the row shifted into place i get checked as well.
        for (qsizetype i = 1; i < wanted.size(); ++i) {
            if (std::any_of(wanted.begin(), wanted.begin() + i,
                    [&](const FeedRow &r) { return r.post.id() == wanted.at(i).post.id(); }))
                wanted.removeAt(i--);
        }
        QCOMPARE(model.rows(), wanted);
        QCOMPARE(model.rowCount(), int(wanted.size()));
        // A row that stays is the same row: an index held on it (as a delegate holds its row)
        // follows it to its new place; one on a removed row is gone.
        for (qsizetype i = 0; i < held.size(); ++i) {
            // A held index stays valid exactly when its id is still present, and then it points at
            // that same id.
            const bool kept = idsOf(model).contains(heldIds.at(i));
            QCOMPARE(held.at(i).isValid(), kept);
            if (kept)
                QCOMPARE(held.at(i).data(FeedPostModel::PostIdRole).toString(), heldIds.at(i));
        }
    }

    // Delegates made by QML read every role, the post's fields included, and the ones of rows
    // that stay are the same objects after a new list, with their values updated.
    void delegatesFromQml()
    {
        FeedPostModel model;
        model.setRows(rowsOf(QStringLiteral("a b:2+ c#1!")));
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // Each delegate declares a required property per role, so creation fails unless the model
        // provides them all.
        component.setData(R"(
            import QtQml
            import QtQml.Models
            Instantiator {
                delegate: QtObject {
                    required property var post
                    required property string postId
                    required property int likeCount
                    required property bool liked
                    required property int commentCount
                    required property bool own
                    property string text: postId + "/" + post.id + "/" + post.caption + "/"
                        + likeCount + "/" + liked + "/" + commentCount + "/" + own
                }
            })",
            QUrl());
        // The model goes in as an initial property, so the delegates exist as soon as creation
        // returns.
        std::unique_ptr<QObject> cards(component.createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue(&model)}}));
        QVERIFY2(cards, qPrintable(component.errorString()));
        auto texts = [&cards] {
            QStringList all;
            const int n = cards->property("count").toInt();
            for (int i = 0; i < n; ++i) {
                QObject *card = nullptr;
                QMetaObject::invokeMethod(
                    cards.get(), "objectAt", Q_RETURN_ARG(QObject *, card), Q_ARG(int, i));
                all << (card ? card->property("text").toString() : QStringLiteral("(none)"));
            }
            return all;
        };
        auto cardAt = [&cards](int i) {
            QObject *card = nullptr;
            QMetaObject::invokeMethod(
                cards.get(), "objectAt", Q_RETURN_ARG(QObject *, card), Q_ARG(int, i));
            return card;
        };
        // Each text is postId/post.id/caption/likes/liked/comments/own for one card.
        QCOMPARE(texts(),
            (QStringList{
                "a/a/text/0/false/0/false", "b/b/text/2/true/0/false", "c/c/text/0/false/1/true"}));
        QObject *const b = cardAt(1);
        QObject *const c = cardAt(2);

        // After this list, c loses its comment and own marks, and b loses liked, gains 3 likes and
        // the edited caption.
        model.setRows(rowsOf(QStringLiteral("n c b:3~")));
        QCOMPARE(texts(),
            (QStringList{"n/n/text/0/false/0/false", "c/c/text/0/false/0/false",
                "b/b/new/3/false/0/false"}));
        // The same card objects sit at their new places, so the model moved them instead of
        // removing and recreating their rows.
        QCOMPARE(cardAt(1), c);
        QCOMPARE(cardAt(2), b);
    }

    // A full feed reordered at random: each row that is out of order is moved once, and the
    // rows end up as wanted.
    void longShuffle()
    {
        QStringList ids;
        for (int i = 0; i < 300; ++i)
            ids << QStringLiteral("p%1").arg(i);
        FeedPostModel model;
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(rowsOf(ids.join(QLatin1Char(' '))));

        QStringList shuffled = ids;
        // The shuffle differs every run, so only the order of ids and the number of moves are
        // compared, never the exact moves.
        std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());
        // Drop a few and add a few as well.
        shuffled.remove(10, 5);
        shuffled.insert(50, QStringLiteral("n1"));
        shuffled.insert(0, QStringLiteral("n2"));

        // The fewest single-row moves: rows not in a longest increasing run of old places.
        std::vector<int> oldPlaces;
        // Only ids present before get an old place; the new n1 and n2 are inserted, not moved.
        for (const QString &id : shuffled) {
            if (ids.contains(id))
                oldPlaces.push_back(int(ids.indexOf(id)));
        }
        // tails[k] keeps the smallest last value of any increasing run of length k+1, so its final
        // size is the longest run. For old places 3 0 1 2, tails goes 3, 0, 0 1, 0 1 2, giving
        // length 3 and one move.
        std::vector<int> tails;
        for (int v : oldPlaces) {
            auto at = std::lower_bound(tails.begin(), tails.end(), v);
            if (at == tails.end())
                tails.push_back(v);
            else
                *at = v;
        }
        const int fewestMoves = int(oldPlaces.size() - tails.size());

        SignalLog log(&model);
        model.setRows(rowsOf(shuffled.join(QLatin1Char(' '))));
        QCOMPARE(idsOf(model), shuffled);
        // Only "move" entries are counted; removals and inserts of the dropped and added ids are
        // not compared.
        QCOMPARE(
            log.events.filter(QRegularExpression(QStringLiteral("^move "))).size(), fewestMoves);
        QVERIFY(log.events.filter(QStringLiteral("reset")).isEmpty());
        QVERIFY(log.events.filter(QStringLiteral("layout")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFeedModel)
#include "tst_feed_model.moc"
