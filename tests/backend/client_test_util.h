#pragma once

#include "error.h"
#include "file_session_store.h"
#include "supabase_client.h"
#include "test_server.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace lykoro::test {

// Runs a task to its end in test code (the library itself never waits like this) and hands
// back its value or rethrows its failure. A task that never ends fails after a minute instead
// of hanging the test run.
template <typename T> T await(QCoro::Task<T> &&task)
{
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr failure;
    bool done = false;
    QEventLoop loop;
    auto runner = [&](QCoro::Task<T> inner) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                result = true;
            } else {
                result = co_await std::move(inner);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner(std::move(task));
    if (!done) {
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (failure)
        std::rethrow_exception(failure);
    if (!done)
        throw Error(QStringLiteral("the task did not end"));
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// The failure a task ends with, or none when it succeeds.
template <typename T> std::optional<Error> failureOf(QCoro::Task<T> &&task)
{
    try {
        await(std::move(task));
    } catch (const Error &error) {
        return error;
    }
    return std::nullopt;
}

// An address where nothing listens: a port just given up by a listener of our own.
inline QUrl closedAddress()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
}

inline std::unique_ptr<SupabaseClient> makeClient(
    const QUrl &baseUrl, const QString &key, const QString &storeFolder, ClientTiming timing = {})
{
    return std::make_unique<SupabaseClient>(BackendSettings{baseUrl, key},
        std::make_unique<FileSessionStore>(storeFolder), std::move(timing));
}

// A clock that stands still until a test moves it: hand clock() to the client.
class TestClock {
public:
    explicit TestClock(QDateTime start = QDateTime::currentDateTimeUtc())
        : m_now(std::make_shared<QDateTime>(start.toUTC()))
    {
    }
    Clock clock() const
    {
        return [now = m_now] { return *now; };
    }
    QDateTime now() const { return *m_now; }
    void set(const QDateTime &when) { *m_now = when.toUTC(); }
    void advanceSecs(qint64 seconds) { *m_now = m_now->addSecs(seconds); }

private:
    std::shared_ptr<QDateTime> m_now;
};

// The stored values of a file store folder, read directly from its file.
inline QJsonObject storedValues(const QString &storeFolder)
{
    QFile file(FileSessionStore(storeFolder).filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Signs a client in through the real server: code requested, read from the outbox, verified.
inline void signInClient(SupabaseClient &client, TestServer &server, const QString &email)
{
    await(client.auth().signInWithOtp(email));
    await(client.auth().verifyOtp(email, server.latestCode(email)));
}

} // namespace lykoro::test
