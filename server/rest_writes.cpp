// The writing half of RestApi: insert, upsert, update and delete.
#include "access_rules.h"
#include "display_name.h"
#include "rest_api.h"
#include "rest_error.h"
#include "rest_values.h"
#include "server_clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>
#include <sqlite3.h>

namespace lykoro::server {

namespace {

QList<QJsonObject> payloadObjects(const QByteArray &body, bool allowArray)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw invalidBody(error.errorString());
    QList<QJsonObject> objects;
    if (doc.isObject()) {
        objects.append(doc.object());
    } else if (doc.isArray() && allowArray) {
        for (const QJsonValue &value : doc.array()) {
            if (!value.isObject())
                throw invalidBody(QStringLiteral("All elements must be objects"));
            objects.append(value.toObject());
        }
    } else {
        throw invalidBody(allowArray ? QStringLiteral("Expected an object or an array of objects")
                                     : QStringLiteral("Expected a single object"));
    }
    return objects;
}

void checkNotNull(const TableDef &table, const QList<SqlValue> &row)
{
    // Runs after defaults and vouch have filled the row, so a not-null column fails only when no
    // value, default or vouched value reached it. The detail lists the whole failing row.
    for (qsizetype i = 0; i < table.columns.size(); ++i) {
        if (table.columns[i].notNull && std::holds_alternative<std::monostate>(row[i]))
            throw RestError(400, QStringLiteral("23502"),
                QStringLiteral("null value in column \"%1\" of relation \"%2\" violates "
                               "not-null constraint")
                    .arg(table.columns[i].name, table.name),
                QStringLiteral("Failing row contains %1.").arg(describeRow(table, row)));
    }
}

QString keyDetails(const TableDef &table, const QStringList &columns, const QList<SqlValue> &row)
{
    // Produces details such as "(a, b)=(1, x)" for key columns a and b. Every named column is
    // assumed to exist in the table.
    QStringList values;
    for (const QString &c : columns)
        values.append(valueText(row[table.columnIndex(c)]));
    return QStringLiteral("(%1)=(%2)")
        .arg(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
}

// A constraint failure of SQLite in PostgreSQL's words; anything else is passed on.
[[noreturn]] void rethrowConstraint(
    const DbError &error, const TableDef &table, const QList<SqlValue> &row)
{
    // SQLite reports unique and primary-key violations under separate extended codes; both map to
    // 23505 with status 409.
    if (error.extendedCode == SQLITE_CONSTRAINT_UNIQUE
        || error.extendedCode == SQLITE_CONSTRAINT_PRIMARYKEY) {
        // For profiles, a unique failure whose message mentions username comes from one of the two
        // name indexes. A message naming username_key selects the normalized-key constraint; any
        // other selects the lower-case one. Each reports the key value in the form PostgreSQL
        // would show for that index.
        if (table.name == QLatin1String("profiles")
            && error.message.contains(QLatin1String("username"))) {
            const QString name = valueText(row[table.columnIndex(QStringLiteral("username"))]);
            const bool lookAlike = error.message.contains(QLatin1String("username_key"));
            throw RestError(409, QStringLiteral("23505"),
                QStringLiteral("duplicate key value violates unique constraint \"%1\"")
                    .arg(QString::fromLatin1(
                        lookAlike ? kUsernameKeyConstraint : kUsernameConstraint)),
                lookAlike ? QStringLiteral("Key (lower(normalize(username, NFKC)))=(%1) already "
                                           "exists.")
                                .arg(displayNameKey(name))
                          : QStringLiteral("Key (lower(username))=(%1) already exists.")
                                .arg(name.toLower()));
        }
        // Any other uniqueness failure is reported against the primary-key constraint, using the
        // key values of the row being written.
        throw RestError(409, QStringLiteral("23505"),
            QStringLiteral("duplicate key value violates unique constraint \"%1\"")
                .arg(table.primaryKeyConstraint()),
            QStringLiteral("Key %1 already exists.").arg(keyDetails(table, table.primaryKey, row)));
    }
    if (error.extendedCode == SQLITE_CONSTRAINT_FOREIGNKEY) {
        // A table that declares foreign keys has the failure blamed on its first declared key,
        // shown with the row's value in that column. A table without any gets the message for a
        // parent row that is still referenced.
        if (!table.foreignKeys.isEmpty()) {
            const ForeignKeyDef &fk = table.foreignKeys.first();
            throw RestError(409, QStringLiteral("23503"),
                QStringLiteral("insert or update on table \"%1\" violates foreign key "
                               "constraint \"%2\"")
                    .arg(table.name, fk.constraintName),
                QStringLiteral("Key (%1)=(%2) is not present in table \"%3\".")
                    .arg(fk.column, valueText(row[table.columnIndex(fk.column)]), fk.parentTable));
        }
        throw RestError(409, QStringLiteral("23503"),
            QStringLiteral("update or delete on table \"%1\" violates a foreign key "
                           "constraint")
                .arg(table.name),
            QStringLiteral("Key %1 is still referenced.")
                .arg(keyDetails(table, table.primaryKey, row)));
    }
    // Non-constraint errors, and constraint kinds not matched above, propagate unchanged.
    throw error;
}

RowChange makeChange(RowChange::Type type, const TableDef &table, const QList<SqlValue> *record,
    const QList<SqlValue> *old, const QString &commitTime)
{
    // record or old may be null: an insert passes no old row and a delete no new one, and the
    // matching JSON field is then left unset. One commitTime is shared by every change of a
    // request.
    RowChange change;
    change.type = type;
    change.table = table.name;
    if (record)
        change.record = rowToJson(table, *record);
    if (old)
        change.oldRecord = rowToJson(table, *old);
    change.commitTimestamp = commitTime;
    return change;
}

// A display name of the wrong shape, refused as the hosted schema's check constraint does.
void checkDisplayName(const TableDef &table, const QList<SqlValue> &row)
{
    if (table.name != QLatin1String("profiles"))
        return;
    // The name column is looked up by its fixed name, so this runs only after the profiles guard
    // above.
    const auto *name = std::get_if<QString>(&row[table.columnIndex(QStringLiteral("username"))]);
    // A NULL or non-text name skips the shape check; missing values are left to checkNotNull.
    if (name && !isValidDisplayName(*name))
        throw RestError(400, QStringLiteral("23514"),
            QStringLiteral("new row for relation \"%1\" violates check constraint \"%2\"")
                .arg(table.name, QString::fromLatin1(kUsernameCheck)),
            QStringLiteral("Failing row contains %1.").arg(describeRow(table, row)));
}

// The keys under which a profile's name is unique (table_schema.h), kept beside the row.
void storeNameKeys(Database &db, const TableDef &table, const QList<SqlValue> &row)
{
    if (table.name != QLatin1String("profiles"))
        return;
    const SqlValue &name = row[table.columnIndex(QStringLiteral("username"))];
    // A name that is not text binds default-constructed values to both key columns.
    SqlValue lower, key;
    if (const auto *text = std::get_if<QString>(&name)) {
        lower = text->toLower();
        key = displayNameKey(*text);
    }
    // One key at a time, so that a name differing only in letter case is reported under the
    // lower-case index, as PostgreSQL (which checks that older index first) does.
    for (const auto &[column, value] : {std::pair{QStringLiteral("username_lower"), lower},
             std::pair{QStringLiteral("username_key"), key}}) {
        // The column name is spliced into the SQL, but it is only ever one of the two fixed names
        // above. The row itself is already written at this point, so a unique clash on a key
        // column raises its DbError here, inside the caller's try.
        Statement statement
            = db.prepare(QStringLiteral("UPDATE profiles SET %1 = ? WHERE id = ?").arg(column));
        statement.bind(1, value);
        statement.bind(2, row[table.columnIndex(QStringLiteral("id"))]);
        statement.run();
    }
}

QString insertSql(const TableDef &table)
{
    // Names every column in table order with one placeholder each, matching the order bindAll(row)
    // uses.
    QStringList names, marks;
    for (const ColumnDef &c : table.columns) {
        names.append(c.name);
        marks.append(QStringLiteral("?"));
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table.name, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

QString updateSql(const TableDef &table)
{
    // Every column is set, not just the changed ones. The row is targeted by rowid, whose
    // placeholder comes last.
    QStringList sets;
    for (const ColumnDef &c : table.columns)
        sets.append(c.name + QStringLiteral(" = ?"));
    return QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
        .arg(table.name, sets.join(QStringLiteral(", ")));
}

} // namespace

void RestApi::insertRow(const TableDef &table, const QList<SqlValue> &row)
{
    // The insert and the name-key update share one try, so a DbError from either is translated by
    // rethrowConstraint; other exception types pass through.
    try {
        Statement statement = m_db.prepare(insertSql(table));
        statement.bindAll(row);
        statement.run();
        storeNameKeys(m_db, table, row);
    } catch (const DbError &error) {
        rethrowConstraint(error, table, row);
    }
}

void RestApi::updateRow(const TableDef &table, qint64 rowid, const QList<SqlValue> &row)
{
    try {
        Statement statement = m_db.prepare(updateSql(table));
        statement.bindAll(row);
        // The rowid goes to the placeholder after the column values. For a 5-column table, values
        // bind to 1–5 and the rowid to 6.
        statement.bind(int(row.size()) + 1, rowid);
        statement.run();
        storeNameKeys(m_db, table, row);
    } catch (const DbError &error) {
        rethrowConstraint(error, table, row);
    }
}

void RestApi::vouch(
    const TableDef &table, const Principal &who, const QList<SqlValue> *old, QList<SqlValue> &row)
{
    // Profiles return from this branch early. email is always cleared and the username tidied, and
    // no time or author columns are filled for them.
    if (table.name == QLatin1String("profiles")) {
        // Addresses live with the accounts only; the column stays for clients that send one.
        row[table.columnIndex(QStringLiteral("email"))] = std::monostate{};
        SqlValue &name = row[table.columnIndex(QStringLiteral("username"))];
        if (const auto *text = std::get_if<QString>(&name))
            name = tidyDisplayName(*text);
        return;
    }
    // The server's own tools import rows with their own times and names.
    if (who.isService())
        return;
    // On other tables, insert-time and author-name columns never come from the client. An update
    // restores the stored value, and an insert gets a fresh clock timestamp or the author's
    // current profile name.
    for (qsizetype i = 0; i < table.columns.size(); ++i) {
        const ColumnDefault kind = table.columns[i].defaultValue;
        if (kind != ColumnDefault::InsertTime && kind != ColumnDefault::AuthorName)
            continue;
        if (old) {
            row[i] = old->at(i);
        } else if (kind == ColumnDefault::InsertTime) {
            row[i] = formatRowTimestamp(m_clock.nextRowTimestamp());
        } else {
            // An author who has not claimed a name yet is shown as unknown, as the app does.
            row[i] = QStringLiteral("okänd");
            // The author is found through the owner column of the same row, so that column must
            // already be filled. Without a matching profile, the fallback name stays.
            const int author = table.columnIndex(table.ownerColumn);
            Statement profile
                = m_db.prepare(QStringLiteral("SELECT username FROM profiles WHERE id = ?"));
            profile.bind(1, row[author]);
            if (profile.next())
                row[i] = profile.value(0);
        }
    }
}

void RestApi::prepareToStore(
    const TableDef &table, const Principal &who, const QList<SqlValue> *old, QList<SqlValue> &row)
{
    // The order matters: vouched values are in place before mayStore judges the row, and the
    // not-null and name-shape checks see the final row.
    vouch(table, who, old, row);
    if (!mayStore(m_db, table, who, row))
        throw rowLevelSecurity(table.name, !who.isUser());
    checkNotNull(table, row);
    checkDisplayName(table, row);
}

void RestApi::deleteRow(const TableDef &table, qint64 rowid)
{
    // Deletes by the rowid that fetchRows supplied, not by key.
    Statement statement
        = m_db.prepare(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(table.name));
    statement.bind(1, rowid);
    statement.run();
}

std::optional<RestApi::StoredRow> RestApi::fetchByKey(
    const TableDef &table, const QStringList &keyColumns, const QList<SqlValue> &row)
{
    // Selects rowid first and then every column in table order, so column i is read at statement
    // index i + 1. Only the first matching row is returned.
    QStringList names, conditions;
    for (const ColumnDef &c : table.columns)
        names.append(c.name);
    QList<SqlValue> binds;
    for (const QString &key : keyColumns) {
        const int index = table.columnIndex(key);
        conditions.append(table.columns[index].name + QStringLiteral(" = ?"));
        binds.append(row[index]);
    }
    Statement statement = m_db.prepare(QStringLiteral("SELECT rowid, %1 FROM %2 WHERE %3")
                                           .arg(names.join(QStringLiteral(", ")), table.name,
                                               conditions.join(QStringLiteral(" AND "))));
    statement.bindAll(binds);
    if (!statement.next())
        return std::nullopt;
    StoredRow stored;
    stored.rowid = statement.integer(0);
    for (qsizetype i = 0; i < table.columns.size(); ++i)
        stored.values.append(statement.value(int(i) + 1));
    return stored;
}

QHttpServerResponse RestApi::insert(const Call &call, const QByteArray &body)
{
    const TableDef &table = call.table;
    const QList<QJsonObject> objects = payloadObjects(body, true);
    // The anonymous flag is passed to every rowLevelSecurity error this request raises.
    const bool anonymous = !call.who.isUser();
    const bool upsert = call.prefs.resolution != Preferences::Resolution::None;

    // The columns the payload sets: ?columns=..., or else the keys, the same in every object.
    QStringList keys;
    // ?columns= names the columns taken from every object, whether or not an object has them.
    // Otherwise the first object's keys decide, and every object must have the same key list as
    // QJsonObject::keys returns it.
    if (call.query.columns) {
        keys = *call.query.columns;
    } else if (!objects.isEmpty()) {
        keys = objects.first().keys();
        for (const QJsonObject &object : objects) {
            if (object.keys() != keys)
                throw invalidBody(QStringLiteral("All object keys must match"));
        }
        for (const QString &key : keys) {
            if (table.columnIndex(key) < 0)
                throw unknownPayloadColumn(table.name, key);
        }
    }

    // The conflict target is always the primary key. on_conflict is accepted only when it names
    // the same set of columns, in any order; otherwise the request fails with 42P10.
    QStringList conflictTarget = table.primaryKey;
    if (upsert && !call.query.onConflict.isEmpty()) {
        const QSet<QString> wanted(call.query.onConflict.cbegin(), call.query.onConflict.cend());
        const QSet<QString> primary(table.primaryKey.cbegin(), table.primaryKey.cend());
        if (wanted != primary)
            throw RestError(400, QStringLiteral("42P10"),
                QStringLiteral("there is no unique or exclusion constraint matching the "
                               "ON CONFLICT columns"));
    }

    // All rows are written inside one transaction, committed only after the response is built.
    // commitTime is taken once, so every change in the batch carries the same time.
    Database::Transaction transaction(m_db);
    const QString commitTime = formatCommitTimestamp(m_clock.nowMicros());
    QList<RowChange> changes;
    QList<QList<SqlValue>> written;
    QSet<QString> seenKeys;
    bool anyInserted = false;

    for (const QJsonObject &object : objects) {
        QList<SqlValue> row(table.columns.size());
        QList<bool> given(table.columns.size(), false);
        for (const QString &key : keys) {
            const int index = table.columnIndex(key);
            // With missing=default, a key absent from this object leaves the column not given, so
            // it receives its default below. Otherwise the absent key reads as undefined and
            // stores NULL.
            if (!object.contains(key) && call.prefs.missingDefault)
                continue;
            row[index] = sqlFromJson(table.columns[index], object.value(key));
            given[index] = true;
        }

        // keyComplete holds only for upserts whose every conflict column was given a non-null
        // value, and only then is an existing row looked for. Upserting {"name":"x"} into a table
        // keyed by id goes straight to insert.
        bool keyComplete = upsert;
        for (const QString &k : conflictTarget)
            keyComplete = keyComplete && given[table.columnIndex(k)]
                && !std::holds_alternative<std::monostate>(row[table.columnIndex(k)]);
        // The proposed row passes the insert rule before any existing row is looked at.
        if (upsert && !mayStore(m_db, table, call.who, row))
            throw rowLevelSecurity(table.name, anonymous);
        if (keyComplete) {
            QStringList keyText;
            for (const QString &k : conflictTarget)
                keyText.append(valueText(row[table.columnIndex(k)]));
            // Key values are joined with a NUL character, so ("ab","c") and ("a","bc") give
            // different identifiers. A second object with the same key in one payload fails with
            // 21000, even under ignore-duplicates.
            const QString keyId = keyText.join(QChar(0));
            if (seenKeys.contains(keyId))
                throw RestError(400, QStringLiteral("21000"),
                    QStringLiteral("ON CONFLICT DO UPDATE command cannot affect row a second time"),
                    QJsonValue::Null,
                    QStringLiteral("Ensure that no rows proposed for insertion within the "
                                   "same command have duplicate constrained values."));
            seenKeys.insert(keyId);
            if (const auto existing = fetchByKey(table, conflictTarget, row)) {
                // With ignore-duplicates, the existing row is left as it is and not added to
                // written.
                if (call.prefs.resolution == Preferences::Resolution::IgnoreDuplicates)
                    continue;
                // The stored row must also pass mayStore before it may be overwritten; the extra
                // true selects the error for this case.
                if (!mayStore(m_db, table, call.who, existing->values))
                    throw rowLevelSecurity(table.name, anonymous, true);
                // Columns the payload gave replace the stored values and all others keep theirs;
                // no defaults are applied on this update path.
                QList<SqlValue> merged = existing->values;
                for (qsizetype i = 0; i < merged.size(); ++i) {
                    if (given[i])
                        merged[i] = row[i];
                }
                prepareToStore(table, call.who, &existing->values, merged);
                updateRow(table, existing->rowid, merged);
                changes.append(makeChange(
                    RowChange::Type::Update, table, &merged, &existing->values, commitTime));
                written.append(merged);
                continue;
            }
        }

        // On the insert path, columns not given get their defaults: a new UUID, 0 for False, or a
        // clock timestamp. AuthorName is left for vouch to fill, and a column given an explicit
        // null is not defaulted.
        for (qsizetype i = 0; i < table.columns.size(); ++i) {
            if (given[i])
                continue;
            switch (table.columns[i].defaultValue) {
            case ColumnDefault::GeneratedId:
                row[i] = QUuid::createUuid().toString(QUuid::WithoutBraces);
                break;
            case ColumnDefault::False:
                row[i] = qint64(0);
                break;
            case ColumnDefault::InsertTime:
                row[i] = formatRowTimestamp(m_clock.nextRowTimestamp());
                break;
            case ColumnDefault::AuthorName:
            case ColumnDefault::None:
                break;
            }
        }
        prepareToStore(table, call.who, nullptr, row);
        insertRow(table, row);
        anyInserted = true;
        changes.append(makeChange(RowChange::Type::Insert, table, &row, nullptr, commitTime));
        written.append(row);
    }

    // The status is 200 when an upsert inserted nothing because every object was updated or
    // ignored. It is 201 otherwise, including for an empty payload.
    const int status = upsert && !anyInserted && !objects.isEmpty() ? 200 : 201;
    const QByteArray range
        = call.prefs.countExact ? "*/" + QByteArray::number(written.size()) : QByteArray("*/*");
    // The response is built before commit, and change events are published only after commit
    // succeeds.
    QHttpServerResponse response = writeResponse(call, status, range, written);
    transaction.commit();
    publish(changes);
    return response;
}

QHttpServerResponse RestApi::update(const Call &call, const QByteArray &body)
{
    const TableDef &table = call.table;
    // The body must be a single object. Every key must be a column, and each value is converted
    // before any row is read, so a bad value fails before anything is touched.
    const QJsonObject object = payloadObjects(body, false).first();
    QList<std::pair<int, SqlValue>> sets;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const int index = table.columnIndex(it.key());
        if (index < 0)
            throw unknownPayloadColumn(table.name, it.key());
        sets.append({index, sqlFromJson(table.columns[index], it.value())});
    }

    Database::Transaction transaction(m_db);
    const QString commitTime = formatCommitTimestamp(m_clock.nowMicros());
    QList<RowChange> changes;
    QList<QList<SqlValue>> written;
    for (const StoredRow &old : fetchRows(call, true)) {
        QList<SqlValue> row = old.values;
        for (const auto &[index, value] : sets)
            row[index] = value;
        // An empty object changes nothing and records no change, but the matched rows are still
        // answered as written.
        if (!sets.isEmpty()) {
            prepareToStore(table, call.who, &old.values, row);
            updateRow(table, old.rowid, row);
            changes.append(
                makeChange(RowChange::Type::Update, table, &row, &old.values, commitTime));
        }
        written.append(row);
    }
    const QByteArray range = written.isEmpty() ? QByteArray("*/*")
                                               : "0-" + QByteArray::number(written.size() - 1) + '/'
            + (call.prefs.countExact ? QByteArray::number(written.size()) : QByteArray("*"));
    QHttpServerResponse response = writeResponse(call, 204, range, written);
    transaction.commit();
    publish(changes);
    return response;
}

QHttpServerResponse RestApi::remove(const Call &call)
{
    const TableDef &table = call.table;
    Database::Transaction transaction(m_db);
    const QString commitTime = formatCommitTimestamp(m_clock.nowMicros());
    QList<RowChange> changes;
    QList<QList<SqlValue>> removed;
    // Each row fetchRows yields is deleted by rowid. Its old values feed both the delete event and
    // the response.
    for (const StoredRow &old : fetchRows(call, true)) {
        deleteRow(table, old.rowid);
        changes.append(
            makeChange(RowChange::Type::Delete, table, nullptr, &old.values, commitTime));
        removed.append(old.values);
    }
    const QByteArray range
        = call.prefs.countExact ? "*/" + QByteArray::number(removed.size()) : QByteArray("*/*");
    QHttpServerResponse response = writeResponse(call, 204, range, removed);
    transaction.commit();
    publish(changes);
    return response;
}

} // namespace lykoro::server
