// The table service's query string and Prefer headers.
// Input: the table name on the first line, the query string as sent on the second, and one
// Prefer header value on each further line.
#include "fuzz_support.h"
#include "http_util.h"
#include "rest_error.h"
#include "rest_query.h"
#include "table_schema.h"

using namespace lykoro::server;

namespace {

bool known(const TableDef &table, const QString &column)
{
    return table.columnIndex(column) >= 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArrayView rest(data, qsizetype(size));
    const QByteArray tableName = lykoro::fuzz::takeLine(rest);
    const QByteArray query = lykoro::fuzz::takeLine(rest);
    QList<QByteArray> prefer;
    while (!rest.isEmpty())
        prefer.append(lykoro::fuzz::takeLine(rest));

    const QList<TableDef> &tables = allTables();
    const TableDef *table = findTable(QString::fromUtf8(tableName));
    if (!table)
        table = &tables.at(qsizetype(qHash(tableName) % size_t(tables.size())));

    const QList<QueryParam> params = queryParams(query);
    try {
        const RestQuery parsed = parseRestQuery(params, *table);
        // Names reach SQL only after this check: every one the query names must be a column.
        FUZZ_REQUIRE(!parsed.select.isEmpty());
        for (const SelectItem &item : parsed.select)
            FUZZ_REQUIRE(item.column == QLatin1String("*") || known(*table, item.column));
        for (const Filter &filter : parsed.filters)
            FUZZ_REQUIRE(known(*table, filter.column));
        for (const OrderTerm &term : parsed.order)
            FUZZ_REQUIRE(known(*table, term.column));
        for (const QString &column : parsed.onConflict)
            FUZZ_REQUIRE(known(*table, column));
        if (parsed.columns) {
            for (const QString &column : *parsed.columns)
                FUZZ_REQUIRE(known(*table, column));
        }
        FUZZ_REQUIRE(!parsed.limit || *parsed.limit >= 0);
        FUZZ_REQUIRE(parsed.offset >= 0);
    } catch (const RestError &error) {
        // A refusal is an answer: it must say what went wrong.
        FUZZ_REQUIRE(error.status >= 400 && error.status < 500);
        FUZZ_REQUIRE(!error.code.isEmpty() && !error.message.isEmpty());
    }
    parsePreferences(prefer);
    return 0;
}
