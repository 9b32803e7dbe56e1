#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace lykoro::server {

class Database;

enum class ColumnType { Text, Float, Bool, Timestamp, TextArray };
// InsertTime and AuthorName columns are the server's: on insert they get the time of the
// writing and the author's display name, whatever the client sent; an update keeps them.
enum class ColumnDefault { None, GeneratedId, False, InsertTime, AuthorName };

struct ColumnDef {
    QString name;
    ColumnType type = ColumnType::Text;
    bool notNull = false;
    ColumnDefault defaultValue = ColumnDefault::None;
};

// A foreign key of one column onto another table's primary key. Deleting a post removes its
// likes and comments (ON DELETE CASCADE); a like or comment must name an existing post.
struct ForeignKeyDef {
    QString column;
    QString parentTable;
    QString constraintName;
};

// One table as clients see it, in column order. Rows are stored in SQLite with text, real and
// integer (booleans) columns; text arrays are stored as JSON text.
struct TableDef {
    QString name;
    QList<ColumnDef> columns;
    QStringList primaryKey;
    QString ownerColumn; // the column that must equal the signed-in user's id
    QList<ForeignKeyDef> foreignKeys;

    int columnIndex(QStringView column) const;
    const ColumnDef *column(QStringView name) const;
    QString primaryKeyConstraint() const { return name + QStringLiteral("_pkey"); }
};

// PostgreSQL's name of a column type ("text", "float8", "bool", "timestamptz", "_text").
QString postgresTypeName(ColumnType type);

const QList<TableDef> &allTables();
const TableDef *findTable(QStringView name);

// The unique indexes on profiles.username: by lower case, and by the compatibility form
// (displayNameKey), kept in the hidden column username_key. A name differing only in letter
// case is reported under the first, a look-alike under the second.
inline constexpr const char *kUsernameConstraint = "profiles_username_lower_key";
inline constexpr const char *kUsernameKeyConstraint = "profiles_username_nfkc_key";
// The check on the shape of display names (display_name.h).
inline constexpr const char *kUsernameCheck = "profiles_username_check";

// Creates the tables and indexes when missing, and brings older data folders up to date.
void createTableSchema(Database &db);

} // namespace lykoro::server
