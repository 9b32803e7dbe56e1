#pragma once

#include "change_bus.h"
#include "principal.h"
#include "rest_query.h"
#include "sqlite_db.h"
#include "table_schema.h"

#include <QHttpServerResponse>
#include <QList>

class QHttpServerRequest;

namespace lykoro::server {

class ServerClock;

// Everything under /rest/v1/{table}: reads with filters, order and limits (at most `maxRows`
// rows per answer, 0 for no cap), inserts, upserts, updates and deletes, under the row rules of
// access_rules.h. Every write runs in one transaction: a refused row leaves the table as it was.
// Committed row changes are published on the ChangeBus.
class RestApi {
public:
    RestApi(Database &db, ServerClock &clock, ChangeBus *bus, qint64 maxRows);

    // `tableName` is the path segment after /rest/v1/. The apikey and bearer are checked by the
    // caller, which passes who is asking.
    QHttpServerResponse handle(
        const QHttpServerRequest &request, const QString &tableName, const Principal &who);

private:
    struct StoredRow {
        qint64 rowid = 0;
        QList<SqlValue> values; // in table column order
    };
    struct Call {
        const TableDef &table;
        const RestQuery &query;
        const Preferences &prefs;
        const Principal &who;
        bool singleObject = false;
    };

    QHttpServerResponse select(const Call &call, bool headOnly);
    QHttpServerResponse insert(const Call &call, const QByteArray &body);
    QHttpServerResponse update(const Call &call, const QByteArray &body);
    QHttpServerResponse remove(const Call &call);

    // WHERE clause of the filters and the read rule (and for writes the write rule).
    QString whereClause(const Call &call, bool forWrite, QList<SqlValue> &binds) const;
    QString orderAndLimit(const Call &call, QList<SqlValue> &binds) const;
    QList<StoredRow> fetchRows(const Call &call, bool forWrite);
    std::optional<StoredRow> fetchByKey(
        const TableDef &table, const QStringList &keyColumns, const QList<SqlValue> &row);
    void insertRow(const TableDef &table, const QList<SqlValue> &row);
    void updateRow(const TableDef &table, qint64 rowid, const QList<SqlValue> &row);
    void deleteRow(const TableDef &table, qint64 rowid);
    // Sets what the server vouches for in a row about to be stored (`old`: the row it replaces):
    // the author's name and the insert time of posts and comments, a tidy display name and no
    // address in profiles.
    void vouch(const TableDef &table, const Principal &who, const QList<SqlValue> *old,
        QList<SqlValue> &row);
    // Makes `row` ready to be stored in place of `old` (nullptr: a new row): vouched for, then
    // checked against the row rules and the columns' constraints, which throw when it fails.
    void prepareToStore(const TableDef &table, const Principal &who, const QList<SqlValue> *old,
        QList<SqlValue> &row);

    // The answer of a write: status, Content-Range, body by the Prefer return mode.
    QHttpServerResponse writeResponse(
        const Call &call, int status, const QByteArray &range, const QList<QList<SqlValue>> &rows);
    void publish(const QList<RowChange> &changes);

    Database &m_db;
    ServerClock &m_clock;
    ChangeBus *m_bus;
    qint64 m_maxRows;
    static constexpr qsizetype kMaxBodyReserve = 4 << 20;
    qsizetype m_largestBody = 0; // size hint for the next read's body
};

// The JSON array (or with `single`, the one object) of rows in select order.
QByteArray renderRows(const TableDef &table, const QList<SelectItem> &select,
    const QList<QList<SqlValue>> &rows, bool single);

} // namespace lykoro::server
