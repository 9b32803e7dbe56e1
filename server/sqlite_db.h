#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <exception>
#include <memory>
#include <unordered_map>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace lykoro::server {

// A value bound to or read from a statement: NULL, integer, real or text.
using SqlValue = std::variant<std::monostate, qint64, double, QString>;

// A failed SQLite call. `extendedCode` tells constraint kinds apart (unique, foreign key, ...).
struct DbError : std::exception {
    DbError(int code, int extendedCode, QString message);
    const char *what() const noexcept override { return m_utf8.constData(); }

    int code;
    int extendedCode;
    QString message;

private:
    QByteArray m_utf8;
};

// A prepared statement in use. Bindings are 1-based like SQLite's. On destruction the statement
// is reset and handed back to the cache of its database.
class Statement {
public:
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&) = delete;
    ~Statement();

    Statement &bind(int index, const SqlValue &value);
    Statement &bindAll(const QList<SqlValue> &values, int firstIndex = 1);

    bool next(); // one step; true when a row is ready
    void run(); // steps to the end

    int columnCount() const;
    bool isNull(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    QString text(int column) const;
    QByteArray textBytes(int column) const;
    // The UTF-8 text of a column without a copy; valid until the next step or reset.
    QByteArrayView textView(int column) const;
    SqlValue value(int column) const;
    sqlite3_stmt *raw() const { return m_stmt; }

private:
    friend class Database;
    Statement(sqlite3 *db, sqlite3_stmt *stmt, bool *inUse);

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    bool *m_inUse = nullptr; // null when the statement is not cached and is finalized here
};

// One SQLite connection with a statement cache. Used on one thread only.
class Database {
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens (creating when missing) with WAL, foreign keys and a busy timeout, and registers the
    // functions the tables rely on (lyk_like, the lyk_nocase collation).
    bool open(const QString &path, QString *error);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    Statement prepare(const QString &sql);
    void exec(const QString &sql);
    qint64 changes() const;

    // BEGIN IMMEDIATE ... COMMIT; rolled back when destroyed without commit().
    class Transaction {
    public:
        explicit Transaction(Database &db);
        ~Transaction();
        void commit();

    private:
        Database &m_db;
        bool m_done = false;
    };

private:
    static constexpr size_t kMaxCachedStatements = 200;
    struct Cached {
        sqlite3_stmt *stmt = nullptr;
        bool inUse = false;
    };
    sqlite3 *m_db = nullptr;
    std::unordered_map<QString, std::unique_ptr<Cached>> m_cache;
};

} // namespace lykoro::server
