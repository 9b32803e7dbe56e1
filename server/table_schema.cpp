#include "table_schema.h"

#include "display_name.h"
#include "sqlite_db.h"

namespace lykoro::server {

int TableDef::columnIndex(QStringView column) const
{
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns[i].name == column)
            return int(i);
    }
    return -1;
}

const ColumnDef *TableDef::column(QStringView name) const
{
    const int i = columnIndex(name);
    return i < 0 ? nullptr : &columns[i];
}

QString postgresTypeName(ColumnType type)
{
    switch (type) {
    case ColumnType::Text:
        return QStringLiteral("text");
    case ColumnType::Float:
        return QStringLiteral("float8");
    case ColumnType::Bool:
        return QStringLiteral("bool");
    case ColumnType::Timestamp:
        return QStringLiteral("timestamptz");
    case ColumnType::TextArray:
        return QStringLiteral("_text");
    }
    return QStringLiteral("text");
}

const QList<TableDef> &allTables()
{
    using T = ColumnType;
    using D = ColumnDefault;
    static const QList<TableDef> tables{
        {QStringLiteral("profiles"),
            {{QStringLiteral("id"), T::Text, true, D::None},
                {QStringLiteral("username"), T::Text, false, D::None},
                {QStringLiteral("email"), T::Text, false, D::None}},
            {QStringLiteral("id")}, QStringLiteral("id"), {}},
        {QStringLiteral("posts"),
            {{QStringLiteral("id"), T::Text, true, D::GeneratedId},
                {QStringLiteral("user_id"), T::Text, true, D::None},
                {QStringLiteral("username"), T::Text, false, D::AuthorName},
                {QStringLiteral("caption"), T::Text, false, D::None},
                {QStringLiteral("image_url"), T::Text, false, D::None},
                {QStringLiteral("thumb_url"), T::Text, false, D::None},
                {QStringLiteral("media_type"), T::Text, false, D::None},
                {QStringLiteral("tags"), T::TextArray, false, D::None},
                {QStringLiteral("place_name"), T::Text, false, D::None},
                {QStringLiteral("latitude"), T::Float, false, D::None},
                {QStringLiteral("longitude"), T::Float, false, D::None},
                {QStringLiteral("trashed"), T::Bool, true, D::False},
                {QStringLiteral("created_at"), T::Timestamp, false, D::InsertTime}},
            {QStringLiteral("id")}, QStringLiteral("user_id"), {}},
        {QStringLiteral("comments"),
            {{QStringLiteral("id"), T::Text, true, D::GeneratedId},
                {QStringLiteral("post_id"), T::Text, true, D::None},
                {QStringLiteral("user_id"), T::Text, true, D::None},
                {QStringLiteral("username"), T::Text, false, D::AuthorName},
                {QStringLiteral("body"), T::Text, false, D::None},
                {QStringLiteral("created_at"), T::Timestamp, false, D::InsertTime}},
            {QStringLiteral("id")}, QStringLiteral("user_id"),
            {{QStringLiteral("post_id"), QStringLiteral("posts"),
                QStringLiteral("comments_post_id_fkey")}}},
        {QStringLiteral("post_likes"),
            {{QStringLiteral("post_id"), T::Text, true, D::None},
                {QStringLiteral("user_id"), T::Text, true, D::None}},
            {QStringLiteral("post_id"), QStringLiteral("user_id")}, QStringLiteral("user_id"),
            {{QStringLiteral("post_id"), QStringLiteral("posts"),
                QStringLiteral("post_likes_post_id_fkey")}}},
    };
    return tables;
}

const TableDef *findTable(QStringView name)
{
    for (const TableDef &table : allTables()) {
        if (table.name == name)
            return &table;
    }
    return nullptr;
}

namespace {

bool hasColumn(Database &db, const QString &table, const QString &column)
{
    Statement info
        = db.prepare(QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ?"));
    info.bind(1, table);
    info.bind(2, column);
    return info.next();
}

// Names are unique by two keys kept in hidden columns with plain unique indexes, so that no
// index needs a collation or function of the server's and the sqlite3 shell can check the file:
// username_lower (lower case) and username_key (compatibility form). Older folders had a
// collation index instead; their rows get both keys here, and a row whose key another row
// already holds keeps its name but no key (it is checked again when renamed). Profiles keep no
// copy of e-mail addresses: they live with the accounts.
void upgradeProfiles(Database &db)
{
    if (!hasColumn(db, QStringLiteral("profiles"), QStringLiteral("username_key"))) {
        Database::Transaction transaction(db);
        db.exec(QStringLiteral("DROP INDEX IF EXISTS profiles_username_lower_key;"
                               "ALTER TABLE profiles ADD COLUMN username_lower TEXT;"
                               "ALTER TABLE profiles ADD COLUMN username_key TEXT;"
                               "CREATE UNIQUE INDEX profiles_username_lower_key"
                               " ON profiles(username_lower);"
                               "CREATE UNIQUE INDEX profiles_username_nfkc_key"
                               " ON profiles(username_key);"));
        QList<std::pair<qint64, QString>> names;
        Statement rows = db.prepare(
            QStringLiteral("SELECT rowid, username FROM profiles WHERE username IS NOT NULL"));
        while (rows.next())
            names.append({rows.integer(0), rows.text(1)});
        for (const auto &[rowid, name] : std::as_const(names)) {
            for (const auto &[column, key] :
                {std::pair{QStringLiteral("username_lower"), name.toLower()},
                    std::pair{QStringLiteral("username_key"), displayNameKey(name)}}) {
                Statement set = db.prepare(
                    QStringLiteral("UPDATE OR IGNORE profiles SET %1 = ? WHERE rowid = ?")
                        .arg(column));
                set.bind(1, key);
                set.bind(2, rowid);
                set.run();
            }
        }
        transaction.commit();
    }
    db.exec(QStringLiteral("UPDATE profiles SET email = NULL WHERE email IS NOT NULL"));
}

} // namespace

void createTableSchema(Database &db)
{
    db.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS profiles ("
        " id TEXT NOT NULL PRIMARY KEY,"
        " username TEXT,"
        " email TEXT);"
        "CREATE TABLE IF NOT EXISTS posts ("
        " id TEXT NOT NULL PRIMARY KEY,"
        " user_id TEXT NOT NULL,"
        " username TEXT, caption TEXT, image_url TEXT, thumb_url TEXT, media_type TEXT,"
        " tags TEXT, place_name TEXT, latitude REAL, longitude REAL,"
        " trashed INTEGER NOT NULL DEFAULT 0,"
        " created_at TEXT);"
        // The feed: posts in or out of the trash, newest first (nulls last, SQLite's own
        // order for DESC, so the index serves "created_at.desc.nullslast" without sorting).
        "CREATE INDEX IF NOT EXISTS posts_feed_idx ON posts(trashed, created_at DESC);"
        // One author's posts, in or out of the trash, newest first.
        "DROP INDEX IF EXISTS posts_user_idx;"
        "CREATE INDEX IF NOT EXISTS posts_author_idx ON posts(user_id, trashed, created_at DESC);"
        "CREATE TABLE IF NOT EXISTS comments ("
        " id TEXT NOT NULL PRIMARY KEY,"
        " post_id TEXT NOT NULL REFERENCES posts(id) ON DELETE CASCADE,"
        " user_id TEXT NOT NULL,"
        " username TEXT, body TEXT, created_at TEXT);"
        "CREATE INDEX IF NOT EXISTS comments_post_idx ON comments(post_id, created_at DESC);"
        "CREATE TABLE IF NOT EXISTS post_likes ("
        " post_id TEXT NOT NULL REFERENCES posts(id) ON DELETE CASCADE,"
        " user_id TEXT NOT NULL,"
        " PRIMARY KEY (post_id, user_id));"
        "CREATE INDEX IF NOT EXISTS post_likes_user_idx ON post_likes(user_id);"));
    upgradeProfiles(db);
}

} // namespace lykoro::server
