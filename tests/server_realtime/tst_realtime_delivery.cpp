// Which postgres_changes messages a channel gets for one committed change.
#include "realtime_delivery.h"

#include <QJsonDocument>
#include <QtTest>

using namespace lykoro::server;

// Registering the enum as a metatype lets QTest::addColumn and QFETCH carry change types through
// the data table of deliveries().
Q_DECLARE_METATYPE(lykoro::server::RowChange::Type)

namespace {

// Describes the posts table the deliveries are computed against: the primary key names which
// old-row values may be sent, and each column's FilterValueKind decides how a filter on it is
// compared. The five columns appear in this order in the "columns" array that dataShapes checks.
FeedTable postsTable()
{
    FeedTable table;
    table.name = "posts";
    table.primaryKey = {"id"};
    table.columns
        = {{"id", "text", FilterValueKind::Text}, {"user_id", "text", FilterValueKind::Text},
            {"caption", "text", FilterValueKind::Text}, {"trashed", "bool", FilterValueKind::Bool},
            {"created_at", "timestamptz", FilterValueKind::Timestamp}};
    return table;
}

// Text that is not a JSON object gives an empty object, because a failed parse returns a null
// document.
QJsonObject row(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// Only id, author and trashed vary between rows, so every case differs from the others in exactly
// those values and the change type.
QJsonObject post(const char *id, const char *user, bool trashed)
{
    return QJsonObject{{"id", id}, {"user_id", user}, {"caption", "ek"}, {"trashed", trashed},
        {"created_at", "2025-05-01T10:00:00.000000+00:00"}};
}

// "event|filter" per binding; binding i gets id i + 1.
QList<ChangeBinding> bindings(const QStringList &bindingTexts)
{
    const FeedTable table = postsTable();
    QList<ChangeBinding> list;
    for (qsizetype i = 0; i < bindingTexts.size(); ++i) {
        ChangeBinding binding;
        // Ids start at 1 in list order, so "INSERT[1,2,4]" means the first, second and fourth
        // binding texts.
        binding.id = i + 1;
        // The text before the first '|' is the event, so "*|" gives the catch-all event "*".
        binding.event = bindingTexts[i].section('|', 0, 0);
        binding.schema = "public";
        binding.table = "posts";
        // Everything after the first '|' is the filter; "*|" leaves it empty and the binding then
        // has no filter at all.
        const QString filter = bindingTexts[i].section('|', 1);
        if (!filter.isEmpty()) {
            // Both the parse and the column lookup are dereferenced without checks, so every
            // filter text in the tables must parse and name a posts column.
            binding.filter = parseChangeFilter(filter);
            binding.filterKind = table.column(binding.filter->column)->kind;
        }
        // Bindings start active; otherTablesAndInactiveBindings switches one off to check that
        // inactive bindings are skipped.
        binding.active = true;
        list.append(binding);
    }
    return list;
}

// The posts read rule: trashed posts only for their author.
ReadRule readerRule(const QString &reader)
{
    // The reader is captured by value, so the rule remains usable after the argument is gone. A
    // row without "trashed" reads as false and is visible to anyone; this makes the key-only old
    // record readable.
    return [reader](const QJsonObject &r) {
        return !r.value("trashed").toBool() || r.value("user_id").toString() == reader;
    };
}

// Writes each delivery as TYPE[ids] and joins them with spaces. No deliveries give "", and an
// update delivered once to binding 2 and once to binding 1 gives "UPDATE[2] DELETE[1]". Because
// this is a plain string, the order of deliveries is part of every expectation.
QString describe(const QList<ChangeDelivery> &deliveries)
{
    QStringList parts;
    for (const ChangeDelivery &d : deliveries) {
        QStringList ids;
        for (qint64 id : d.ids)
            ids << QString::number(id);
        parts << d.type + "[" + ids.join(',') + "]";
    }
    return parts.join(' ');
}

} // namespace

class TstRealtimeDelivery : public QObject {
    Q_OBJECT
private slots:
    void deliveries_data()
    {
        QTest::addColumn<RowChange::Type>("type");
        QTest::addColumn<QJsonObject>("oldRecord");
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<QStringList>("bindingTexts");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("expected");

        using T = RowChange::Type;
        // The usual feed binding: every event, kept to rows whose trashed is false.
        const QStringList feed{"*|trashed=eq.false"};
        // An empty object stands for the missing side: no old record on insert, no new record on
        // delete.
        const QJsonObject none;
        // An old record carrying only the key, so a filter on trashed has no column to read.
        const QJsonObject keyOnly = row(R"({"id":"p1"})");
        QTest::newRow("insert in view")
            << T::Insert << none << post("p1", "a", false) << feed << "b"
            << "INSERT[1]";
        // The binding has no filter, so only the read rule keeps reader b from seeing a's trashed
        // post.
        QTest::newRow("insert trashed, filter keeps it out")
            << T::Insert << none << post("p1", "a", true) << QStringList{"*|"} << "b"
            << "";
        QTest::newRow("insert trashed, author without filter")
            << T::Insert << none << post("p1", "a", true) << QStringList{"*|"} << "a"
            << "INSERT[1]";
        QTest::newRow("insert for an update-only binding")
            << T::Insert << none << post("p1", "a", false) << QStringList{"UPDATE|"} << "b"
            << "";
        QTest::newRow("update stays in view")
            << T::Update << post("p1", "a", false) << post("p1", "a", false) << feed << "b"
            << "UPDATE[1]";
        // A row that leaves a filter becomes a DELETE even for its author, who could still read
        // it.
        QTest::newRow("update leaves the filter: delete for the author")
            << T::Update << post("p1", "a", false) << post("p1", "a", true) << feed << "a"
            << "DELETE[1]";
        QTest::newRow("update leaves the filter: delete for others")
            << T::Update << post("p1", "a", false) << post("p1", "a", true) << feed << "b"
            << "DELETE[1]";
        // Without a filter, the read rule alone decides: b could read the row before the change
        // but not after it, so b is told it is gone.
        QTest::newRow("trashing: others without filter lose read access")
            << T::Update << post("p1", "a", false) << post("p1", "a", true) << QStringList{"*|"}
            << "b"
            << "DELETE[1]";
        QTest::newRow("trashing: author without filter sees the update")
            << T::Update << post("p1", "a", false) << post("p1", "a", true) << QStringList{"*|"}
            << "a"
            << "UPDATE[1]";
        // A row that enters the filter arrives as an UPDATE, not as an INSERT.
        QTest::newRow("restore enters the filter")
            << T::Update << post("p1", "a", true) << post("p1", "a", false) << feed << "b"
            << "UPDATE[1]";
        QTest::newRow("update out of view before and after")
            << T::Update << post("p1", "a", true) << post("p1", "a", true) << feed << "a"
            << "";
        QTest::newRow("update of another's trashed post")
            << T::Update << post("p1", "a", true) << post("p1", "a", true) << QStringList{"*|"}
            << "b"
            << "";
        // The old side cannot be evaluated without its trashed value, yet the result is still a
        // DELETE.
        QTest::newRow("update leaving, old record only the key")
            << T::Update << keyOnly << post("p1", "a", true) << feed << "b"
            << "DELETE[1]";
        // When leaving turns the update into a DELETE, the event of the binding is matched against
        // DELETE. An UPDATE-only binding therefore gets nothing, and a DELETE-only one gets the
        // message.
        QTest::newRow("update leaving, update-only binding")
            << T::Update << post("p1", "a", false) << post("p1", "a", true)
            << QStringList{"UPDATE|trashed=eq.false"} << "b"
            << "";
        QTest::newRow("update leaving, delete-only binding")
            << T::Update << post("p1", "a", false) << post("p1", "a", true)
            << QStringList{"DELETE|trashed=eq.false"} << "b"
            << "DELETE[1]";
        QTest::newRow("delete in view")
            << T::Delete << post("p1", "a", false) << none << feed << "b"
            << "DELETE[1]";
        QTest::newRow("delete of a trashed post, filtered")
            << T::Delete << post("p1", "a", true) << none << feed << "a"
            << "";
        QTest::newRow("delete of another's trashed post")
            << T::Delete << post("p1", "a", true) << none << QStringList{"*|"} << "b"
            << "";
        // The delete still goes out although the filter cannot be checked against a key-only row.
        QTest::newRow("delete, old record only the key")
            << T::Delete << keyOnly << none << feed << "b"
            << "DELETE[1]";
        QTest::newRow("delete for an insert-only binding")
            << T::Delete << post("p1", "a", false) << none << QStringList{"INSERT|"} << "b"
            << "";
        // Bindings 1, 2 and 4 match the insert and share one message listing all three ids.
        // Binding 3 is DELETE-only and is left out.
        QTest::newRow("several bindings share one message")
            << T::Insert << none << post("p1", "a", false)
            << QStringList{"*|trashed=eq.false", "INSERT|", "DELETE|", "INSERT|user_id=eq.a"} << "b"
            << "INSERT[1,2,4]";
        // Binding 1 sees the row leave its filter (DELETE); binding 2 has no filter and author a
        // can still read the row (UPDATE). The outcomes differ, so two messages are sent, and the
        // UPDATE is listed first.
        QTest::newRow("one update, two outcomes")
            << T::Update << post("p1", "a", false) << post("p1", "a", true)
            << QStringList{"*|trashed=eq.false", "*|"} << "a"
            << "UPDATE[2] DELETE[1]";
    }
    void deliveries()
    {
        QFETCH(RowChange::Type, type);
        QFETCH(QJsonObject, oldRecord);
        QFETCH(QJsonObject, record);
        QFETCH(QStringList, bindingTexts);
        QFETCH(QString, reader);
        // Fields in order: type, table, new record, old record, commit timestamp.
        const RowChange change{type, "posts", record, oldRecord, "2025-05-01T10:00:00.000Z"};
        QTEST(describe(
                  deliveriesFor(change, postsTable(), bindings(bindingTexts), readerRule(reader))),
            "expected");
    }

    // A change to another table gives nothing even for a catch-all binding, and so does a matching
    // change once the binding is inactive.
    void otherTablesAndInactiveBindings()
    {
        QList<ChangeBinding> list = bindings({"*|"});
        const RowChange comment{
            RowChange::Type::Insert, "comments", post("c1", "a", false), {}, "t"};
        QVERIFY(deliveriesFor(comment, postsTable(), list, readerRule("a")).isEmpty());
        list[0].active = false;
        const RowChange insert{RowChange::Type::Insert, "posts", post("p1", "a", false), {}, "t"};
        QVERIFY(deliveriesFor(insert, postsTable(), list, readerRule("a")).isEmpty());
    }

    void dataShapes()
    {
        const RowChange insert{RowChange::Type::Insert, "posts", post("p1", "a", false), {},
            "2025-05-01T10:00:00.123Z"};
        const QJsonObject data
            = deliveriesFor(insert, postsTable(), bindings({"*|"}), readerRule("b")).at(0).data;
        QCOMPARE(data.value("schema").toString(), QStringLiteral("public"));
        QCOMPARE(data.value("table").toString(), QStringLiteral("posts"));
        QCOMPARE(data.value("type").toString(), QStringLiteral("INSERT"));
        QCOMPARE(
            data.value("commit_timestamp").toString(), QStringLiteral("2025-05-01T10:00:00.123Z"));
        QCOMPARE(data.value("record").toObject(), post("p1", "a", false));
        // An insert has no old row, so the old_record key is absent. "errors" is present with a
        // null value.
        QVERIFY(!data.contains("old_record"));
        QVERIFY(data.contains("errors") && data.value("errors").isNull());
        const QJsonArray columns = data.value("columns").toArray();
        // Each column is described only by name and SQL type; the filter kind is not sent.
        QCOMPARE(columns.size(), 5);
        QCOMPARE(columns.at(3).toObject(), (QJsonObject{{"name", "trashed"}, {"type", "bool"}}));

        // Updates and deletes carry the key of the old row only, never its other values.
        const RowChange update{
            RowChange::Type::Update, "posts", post("p1", "a", true), post("p1", "a", false), "t"};
        // The row leaves the filter, so the DELETE carries the old row reduced to its key and no
        // new record.
        const QList<ChangeDelivery> left = deliveriesFor(
            update, postsTable(), bindings({"*|trashed=eq.false"}), readerRule("b"));
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0].data.value("type").toString(), QStringLiteral("DELETE"));
        QCOMPARE(left[0].data.value("old_record").toObject(), row(R"({"id":"p1"})"));
        QVERIFY(!left[0].data.contains("record"));

        // Author a keeps access without a filter, so the UPDATE carries the whole new row but
        // still only the key of the old one.
        const QList<ChangeDelivery> kept
            = deliveriesFor(update, postsTable(), bindings({"*|"}), readerRule("a"));
        QCOMPARE(kept[0].data.value("record").toObject(), post("p1", "a", true));
        QCOMPARE(kept[0].data.value("old_record").toObject(), row(R"({"id":"p1"})"));
    }

    void bindingIdsAreStable()
    {
        const qint64 id = bindingId("*", "public", "posts", "trashed=eq.false");
        QCOMPARE(bindingId("*", "public", "posts", "trashed=eq.false"), id);
        // Ids fall within [0, 2^27), and the same inputs give the same id each time. The two
        // checks after this show that a different event or filter text gives a different id here.
        QVERIFY(id >= 0 && id < (qint64(1) << 27));
        QVERIFY(bindingId("INSERT", "public", "posts", "trashed=eq.false") != id);
        QVERIFY(bindingId("*", "public", "posts", "") != id);
    }
};

// Runs the test object under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstRealtimeDelivery)
#include "tst_realtime_delivery.moc"
