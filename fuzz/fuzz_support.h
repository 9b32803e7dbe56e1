#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Helpers shared by the fuzz targets. Inputs are kept readable: a target that needs more than
// one value reads them as lines, so seeds can be written by hand and crashes read at a glance.
namespace lykoro::fuzz {

// The input as bytes, without a copy (valid during the call).
inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Takes the text up to the first '\n' off `rest` (all of it when there is none).
inline QByteArray takeLine(QByteArrayView &rest)
{
    const qsizetype newline = rest.indexOf('\n');
    if (newline < 0) {
        const QByteArray line = rest.toByteArray();
        rest = {};
        return line;
    }
    const QByteArray line = rest.first(newline).toByteArray();
    rest = rest.sliced(newline + 1);
    return line;
}

// A property the code under test must keep; a broken one is a finding like a crash.
[[noreturn]] inline void propertyBroken(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}

} // namespace lykoro::fuzz

#define FUZZ_REQUIRE(condition)                                                                    \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::lykoro::fuzz::propertyBroken(#condition, __FILE__, __LINE__);                        \
    } while (false)
