#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <memory>
#include <type_traits>

// Starts a task under the event loop and lets a test look at it as it goes: whether it has
// ended and, for a task with a result, what it gave.
namespace lykoro::test {

template <class T> struct Running {
    bool done = false;
    T value{};
};
template <> struct Running<void> {
    bool done = false;
};

template <class T> QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<Running<T>> out)
{
    if constexpr (std::is_void_v<T>)
        co_await std::move(task);
    else
        out->value = co_await std::move(task);
    out->done = true;
}

template <class T> std::shared_ptr<Running<T>> start(QCoro::Task<T> task)
{
    auto out = std::make_shared<Running<T>>();
    // The wrapper is detached: the shared state outlives it either way.
    QCoro::connect(runInto(std::move(task), out), qApp, [] {});
    return out;
}

} // namespace lykoro::test
