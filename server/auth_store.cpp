/*
 * Keeps sign-in state in four SQLite tables: users with a unique email, one pending code row per
 * email, sessions per user, and refresh tokens stored only as SHA-256 hashes tied to a session.
 * AuthApi calls these methods inside its own transactions, and none of them commits. When a
 * refresh token is replaced, its successor is stored sealed with a key stream derived from the old
 * plain token, so openSuccessor recovers it only from that token. NULL timestamp columns read as
 * 0.
 */
#include "auth_store.h"

#include "sqlite_db.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUuid>

namespace lykoro::server {

namespace {

// Tokens are looked up by this unkeyed SHA-256 hex digest, so the database holds no usable token,
// and one token always maps to the same key.
QString tokenHash(const QString &token)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Each character is drawn uniformly from the 36 lowercase letters and digits; sizeof minus one
// drops the terminating NUL. 40 characters give about 206 bits.
QString randomToken(int length)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        out.append(QLatin1Char(alphabet[random->bounded(int(sizeof(alphabet) - 1))]));
    return out;
}

// A key stream as long as a token, from the token that seals it.
QByteArray sealingStream(const QString &token, qsizetype length)
{
    // Appends 64-byte HMAC-SHA512 blocks, keyed by the token, over the label and block number
    // until the stream is long enough, then truncates it. A 40-byte successor uses block 0 only.
    QByteArray stream;
    for (int block = 0; stream.size() < length; ++block)
        stream += QMessageAuthenticationCode::hash(
            QByteArrayLiteral("refresh-successor:") + QByteArray::number(block), token.toUtf8(),
            QCryptographicHash::Sha512);
    return stream.left(length);
}

// The same stream both seals and opens, since XOR applied twice restores the input. The stream
// must be at least as long as the data.
QByteArray xorWith(const QByteArray &data, const QByteArray &stream)
{
    QByteArray out(data.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        out[i] = char(data[i] ^ stream[i]);
    return out;
}

bool hasColumn(Database &db, const QString &table, const QString &column)
{
    Statement s = db.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    s.bind(1, table);
    while (s.next()) {
        if (s.text(0) == column)
            return true;
    }
    return false;
}

// Lets optional timestamp columns read as 0, which AuthApi treats as never set.
qint64 intOrZero(const Statement &s, int column)
{
    return s.isNull(column) ? 0 : s.integer(column);
}

// Column indices follow kUserColumns. Metadata that does not parse as a JSON object becomes an
// empty object.
AuthUser readUser(const Statement &s)
{
    AuthUser user;
    user.id = s.text(0);
    user.email = s.text(1);
    user.userMetadata = QJsonDocument::fromJson(s.textBytes(2)).object();
    user.createdAt = intOrZero(s, 3);
    user.updatedAt = intOrZero(s, 4);
    user.confirmationSentAt = intOrZero(s, 5);
    user.emailConfirmedAt = intOrZero(s, 6);
    user.lastSignInAt = intOrZero(s, 7);
    return user;
}

// Shared by both user lookups so that readUser's column indices stay in step with the SELECT.
const QString kUserColumns
    = QStringLiteral("id, email, user_metadata, created_at, updated_at, confirmation_sent_at, "
                     "email_confirmed_at, last_sign_in_at");

} // namespace

AuthStore::AuthStore(Database &db)
    : m_db(db)
{
}

void AuthStore::createSchema()
{
    // IF NOT EXISTS lets this run on every start. code_hash is nullable so that a spent code keeps
    // its row. Sessions and tokens reference their parent rows with ON DELETE CASCADE. The
    // revoked_at and successor columns are added separately, and only when missing.
    m_db.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS auth_users ("
        " id TEXT NOT NULL PRIMARY KEY,"
        " email TEXT NOT NULL UNIQUE,"
        " user_metadata TEXT NOT NULL DEFAULT '{}',"
        " created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,"
        " confirmation_sent_at INTEGER, email_confirmed_at INTEGER, last_sign_in_at INTEGER);"
        "CREATE TABLE IF NOT EXISTS auth_codes ("
        " email TEXT NOT NULL PRIMARY KEY,"
        " code_hash TEXT,"
        " sent_at INTEGER NOT NULL, expires_at INTEGER NOT NULL,"
        " wrong_tries INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS auth_sessions ("
        " id TEXT NOT NULL PRIMARY KEY,"
        " user_id TEXT NOT NULL REFERENCES auth_users(id) ON DELETE CASCADE,"
        " created_at INTEGER NOT NULL);"
        "CREATE INDEX IF NOT EXISTS auth_sessions_user_idx ON auth_sessions(user_id);"
        "CREATE TABLE IF NOT EXISTS auth_refresh_tokens ("
        " token_hash TEXT NOT NULL PRIMARY KEY,"
        " session_id TEXT NOT NULL REFERENCES auth_sessions(id) ON DELETE CASCADE,"
        " revoked INTEGER NOT NULL DEFAULT 0,"
        " created_at INTEGER NOT NULL);"
        "CREATE INDEX IF NOT EXISTS auth_refresh_session_idx ON auth_refresh_tokens(session_id);"));
    // Folders from before the reuse interval lack the columns of a token's replacement.
    if (!hasColumn(m_db, QStringLiteral("auth_refresh_tokens"), QStringLiteral("revoked_at")))
        m_db.exec(QStringLiteral("ALTER TABLE auth_refresh_tokens ADD COLUMN revoked_at INTEGER;"
                                 "ALTER TABLE auth_refresh_tokens ADD COLUMN successor TEXT;"));
}

// The email is compared exactly, so callers must pass the same normalised form that was stored.
std::optional<AuthUser> AuthStore::userByEmail(const QString &email)
{
    Statement s = m_db.prepare(QStringLiteral("SELECT ") + kUserColumns
        + QStringLiteral(" FROM auth_users WHERE email = ?"));
    s.bind(1, email);
    if (!s.next())
        return std::nullopt;
    return readUser(s);
}

std::optional<AuthUser> AuthStore::userById(const QString &id)
{
    Statement s = m_db.prepare(
        QStringLiteral("SELECT ") + kUserColumns + QStringLiteral(" FROM auth_users WHERE id = ?"));
    s.bind(1, id);
    if (!s.next())
        return std::nullopt;
    return readUser(s);
}

// Only the required columns are inserted. The optional timestamps stay NULL, matching the zeros in
// the returned struct. A second row with the same email violates the UNIQUE constraint.
AuthUser AuthStore::createUser(const QString &email, const QJsonObject &metadata, qint64 now)
{
    AuthUser user;
    user.id = newId();
    user.email = email;
    user.userMetadata = metadata;
    user.createdAt = now;
    user.updatedAt = now;
    Statement s = m_db.prepare(
        QStringLiteral("INSERT INTO auth_users (id, email, user_metadata, created_at, updated_at)"
                       " VALUES (?, ?, ?, ?, ?)"));
    s.bindAll({user.id, email,
        QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact)), now, now});
    s.run();
    return user;
}

void AuthStore::markCodeSent(const QString &userId, qint64 now)
{
    Statement s = m_db.prepare(
        QStringLiteral("UPDATE auth_users SET confirmation_sent_at = ? WHERE id = ?"));
    s.bindAll({now, userId});
    s.run();
}

// ?1 is bound once and used three times. coalesce keeps an existing confirmation time, so
// email_confirmed_at is set only on the first sign-in.
void AuthStore::markSignedIn(const QString &userId, qint64 now)
{
    Statement s = m_db.prepare(
        QStringLiteral("UPDATE auth_users SET last_sign_in_at = ?1, updated_at = ?1,"
                       " email_confirmed_at = coalesce(email_confirmed_at, ?1) WHERE id = ?2"));
    s.bindAll({now, userId});
    s.run();
}

// A spent code comes back with an empty hash while its sent_at remains, so the resend throttle
// still applies after a code is used.
std::optional<PendingCode> AuthStore::pendingCode(const QString &email)
{
    Statement s = m_db.prepare(QStringLiteral(
        "SELECT code_hash, sent_at, expires_at, wrong_tries FROM auth_codes WHERE email = ?"));
    s.bind(1, email);
    if (!s.next())
        return std::nullopt;
    PendingCode code;
    code.codeHash = s.isNull(0) ? QByteArray() : s.textBytes(0);
    code.sentAt = s.integer(1);
    code.expiresAt = s.integer(2);
    code.wrongTries = int(s.integer(3));
    return code;
}

// One row per email: a new code overwrites the hash and both times and resets wrong_tries to 0,
// which invalidates any earlier code.
void AuthStore::storeCode(
    const QString &email, const QByteArray &codeHash, qint64 now, qint64 expiresAt)
{
    Statement s = m_db.prepare(
        QStringLiteral("INSERT INTO auth_codes (email, code_hash, sent_at, expires_at, wrong_tries)"
                       " VALUES (?1, ?2, ?3, ?4, 0) ON CONFLICT (email) DO UPDATE SET"
                       " code_hash = ?2, sent_at = ?3, expires_at = ?4, wrong_tries = 0"));
    s.bindAll({email, QString::fromLatin1(codeHash), now, expiresAt});
    s.run();
}

void AuthStore::recordWrongTry(const QString &email)
{
    Statement s = m_db.prepare(
        QStringLiteral("UPDATE auth_codes SET wrong_tries = wrong_tries + 1 WHERE email = ?"));
    s.bind(1, email);
    s.run();
}

// Clears only the hash and keeps the row, so sent_at stays available for the resend throttle.
void AuthStore::spendCode(const QString &email)
{
    Statement s
        = m_db.prepare(QStringLiteral("UPDATE auth_codes SET code_hash = NULL WHERE email = ?"));
    s.bind(1, email);
    s.run();
}

QString AuthStore::createSession(const QString &userId, qint64 now)
{
    const QString id = newId();
    Statement s = m_db.prepare(
        QStringLiteral("INSERT INTO auth_sessions (id, user_id, created_at) VALUES (?, ?, ?)"));
    s.bindAll({id, userId, now});
    s.run();
    return id;
}

bool AuthStore::sessionExists(const QString &sessionId)
{
    Statement s = m_db.prepare(QStringLiteral("SELECT 1 FROM auth_sessions WHERE id = ?"));
    s.bind(1, sessionId);
    return s.next();
}

void AuthStore::deleteSession(const QString &sessionId)
{
    Statement s = m_db.prepare(QStringLiteral("DELETE FROM auth_sessions WHERE id = ?"));
    s.bind(1, sessionId);
    s.run();
}

// Deletes every session of the user whose id differs from exceptSessionId.
void AuthStore::deleteSessionsOf(const QString &userId, const QString &exceptSessionId)
{
    Statement s
        = m_db.prepare(QStringLiteral("DELETE FROM auth_sessions WHERE user_id = ? AND id <> ?"));
    s.bindAll({userId, exceptSessionId});
    s.run();
}

// Only the hash is stored; the plain 40-character token is returned this once and cannot be read
// back.
QString AuthStore::issueRefreshToken(const QString &sessionId, qint64 now)
{
    const QString token = randomToken(40);
    Statement s = m_db.prepare(QStringLiteral(
        "INSERT INTO auth_refresh_tokens (token_hash, session_id, revoked, created_at)"
        " VALUES (?, ?, 0, ?)"));
    s.bindAll({tokenHash(token), sessionId, now});
    s.run();
    return token;
}

// The inner join hides tokens whose session is gone. successor is stored as hex text and decoded
// back to the sealed bytes.
std::optional<RefreshTokenState> AuthStore::refreshToken(const QString &token)
{
    Statement s = m_db.prepare(
        QStringLiteral("SELECT t.session_id, s.user_id, t.revoked, t.revoked_at, t.successor"
                       " FROM auth_refresh_tokens t JOIN auth_sessions s ON s.id = t.session_id"
                       " WHERE t.token_hash = ?"));
    s.bind(1, tokenHash(token));
    if (!s.next())
        return std::nullopt;
    RefreshTokenState state;
    state.sessionId = s.text(0);
    state.userId = s.text(1);
    state.revoked = s.integer(2) != 0;
    state.revokedAt = intOrZero(s, 3);
    if (!s.isNull(4))
        state.sealedSuccessor = QByteArray::fromHex(s.textBytes(4));
    return state;
}

// Marks the old token revoked, records when, and stores the successor XORed with a stream keyed by
// the old plain token. Since only that token's hash is kept, the database alone cannot open the
// successor.
void AuthStore::replaceRefreshToken(const QString &token, const QString &successor, qint64 now)
{
    const QByteArray plain = successor.toUtf8();
    const QByteArray sealed = xorWith(plain, sealingStream(token, plain.size()));
    Statement s = m_db.prepare(
        QStringLiteral("UPDATE auth_refresh_tokens SET revoked = 1, revoked_at = ?, successor = ?"
                       " WHERE token_hash = ?"));
    s.bindAll({now, QString::fromLatin1(sealed.toHex()), tokenHash(token)});
    s.run();
}

// An empty sealed successor, from a NULL column, yields nothing. Otherwise the bytes are opened
// with a stream as long as the sealed data.
std::optional<QString> AuthStore::openSuccessor(
    const QString &token, const RefreshTokenState &state)
{
    if (state.sealedSuccessor.isEmpty())
        return std::nullopt;
    const QByteArray plain
        = xorWith(state.sealedSuccessor, sealingStream(token, state.sealedSuccessor.size()));
    return QString::fromUtf8(plain);
}

// Sets only the revoked flag, leaving revoked_at and successor NULL, so reusableSuccessor gives
// such a token no grace.
void AuthStore::revokeRefreshToken(const QString &token)
{
    Statement s = m_db.prepare(
        QStringLiteral("UPDATE auth_refresh_tokens SET revoked = 1 WHERE token_hash = ?"));
    s.bind(1, tokenHash(token));
    s.run();
}

} // namespace lykoro::server
