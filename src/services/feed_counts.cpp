#include "feed_counts.h"

#include "error.h"

#include <algorithm>
#include <cstring>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lykoro {

namespace {

namespace dom = simdjson::dom;

const char *kindName(dom::element_type type)
{
    switch (type) {
    case dom::element_type::ARRAY:
        return "list";
    case dom::element_type::OBJECT:
        return "object";
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE:
        return "number";
    case dom::element_type::STRING:
        return "text";
    case dom::element_type::BOOL:
        return "boolean";
    case dom::element_type::NULL_VALUE:
        return "null";
    }
    return "nothing";
}

[[noreturn]] void unreadable(simdjson::error_code code)
{
    throw Error(QStringLiteral("Unreadable answer from the server: %1")
                    .arg(QString::fromUtf8(simdjson::error_message(code))));
}

[[noreturn]] void postIdNotText(const char *table, const char *found)
{
    throw Error(QStringLiteral("Row of %1: column \"post_id\" must be text, found %2")
                    .arg(QLatin1String(table), QLatin1String(found)));
}

// The columns of one row that the counting needs. The views stay valid while the parser lives.
struct RowIds {
    std::string_view postId;
    bool hasUser = false;
    std::string_view userId;
};

RowIds readRow(dom::element row, const char *table)
{
    dom::object object;
    if (row.get_object().get(object) != simdjson::SUCCESS)
        postIdNotText(table, "nothing");
    RowIds ids;
    const char *postIdKind = "nothing";
    for (const dom::key_value_pair field : object) {
        if (field.key == "post_id") {
            const dom::element_type kind = field.value.type();
            postIdKind = kindName(kind);
            if (kind == dom::element_type::STRING)
                ids.postId = field.value.get_string().value_unsafe();
        } else if (field.key == "user_id") {
            ids.hasUser = field.value.type() == dom::element_type::STRING;
            if (ids.hasUser)
                ids.userId = field.value.get_string().value_unsafe();
        }
    }
    if (qstrcmp(postIdKind, "text") != 0)
        postIdNotText(table, postIdKind);
    return ids;
}

bool isBlank(const QByteArray &json)
{
    return std::all_of(json.cbegin(), json.cend(),
        [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Reads the rows of one answer. The texts it hands out point into the parser and stay valid
// until the next scan on the same thread.
//
// The parser and the padded copy of the text are kept per thread between scans: the answers are
// read again after every change of the feed, and on these machines filling fresh pages costs
// more than the parsing itself. Buffers grown past keptBytes are let go after the scan.
class RowScanner {
public:
    RowScanner()
        : m_space(space())
    {
    }
    ~RowScanner()
    {
        if (m_space.padded.capacity() > keptBytes) {
            m_space.padded = std::vector<uint8_t>();
            m_space.parser = dom::parser();
        }
    }
    RowScanner(const RowScanner &) = delete;
    RowScanner &operator=(const RowScanner &) = delete;

    // Calls onRow for every row of the answer, in order.
    template <typename OnRow> void scan(const QByteArray &json, const char *table, OnRow &&onRow)
    {
        if (isBlank(json))
            return;
        // The parser reads a little past the end of the text.
        const size_t size = size_t(json.size());
        std::vector<uint8_t> &padded = m_space.padded;
        if (padded.size() < size + simdjson::SIMDJSON_PADDING)
            padded.resize(size + simdjson::SIMDJSON_PADDING);
        std::memcpy(padded.data(), json.constData(), size);
        dom::element root;
        const simdjson::error_code code
            = m_space.parser.parse(padded.data(), size, false).get(root);
        if (code != simdjson::SUCCESS)
            unreadable(code);
        if (root.type() == dom::element_type::ARRAY) {
            for (const dom::element row : dom::array(root))
                onRow(readRow(row, table));
        } else if (root.type() == dom::element_type::OBJECT) {
            onRow(readRow(root, table));
        } else {
            unreadable(simdjson::INCORRECT_TYPE);
        }
    }

private:
    struct Space {
        dom::parser parser;
        std::vector<uint8_t> padded;
    };
    static Space &space()
    {
        thread_local Space kept;
        return kept;
    }
    static constexpr size_t keptBytes = size_t(64) << 20;

    Space &m_space;
};

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Adds counts keyed by views into the parser to `total`.
void addCounts(QHash<QString, int> &total, const std::unordered_map<std::string_view, int> &counts)
{
    total.reserve(total.size() + qsizetype(counts.size()));
    for (const auto &[id, count] : counts)
        total[toQString(id)] += count;
}

} // namespace

LikeTally::LikeTally(const std::optional<QString> &userId)
{
    if (userId)
        m_me = userId->toStdString();
}

qsizetype LikeTally::add(const QByteArray &json)
{
    RowScanner scanner;
    std::unordered_map<std::string_view, int> counts;
    std::unordered_set<std::string_view> mine;
    qsizetype rows = 0;
    scanner.scan(json, "post_likes", [&](const RowIds &row) {
        ++rows;
        ++counts[row.postId];
        if (m_me && row.hasUser && row.userId == *m_me)
            mine.insert(row.postId);
    });
    addCounts(m_counts, counts);
    m_mine.reserve(m_mine.size() + qsizetype(mine.size()));
    for (std::string_view id : mine)
        m_mine.insert(toQString(id));
    return rows;
}

LikeData LikeTally::result() const
{
    return LikeData(m_counts, m_mine);
}

qsizetype CommentTally::add(const QByteArray &json)
{
    RowScanner scanner;
    std::unordered_map<std::string_view, int> counts;
    qsizetype rows = 0;
    scanner.scan(json, "comments", [&](const RowIds &row) {
        ++rows;
        ++counts[row.postId];
    });
    addCounts(m_counts, counts);
    return rows;
}

LikeData countLikeRows(const QByteArray &json, const std::optional<QString> &userId)
{
    LikeTally tally(userId);
    tally.add(json);
    return tally.result();
}

QHash<QString, int> countCommentRows(const QByteArray &json)
{
    CommentTally tally;
    tally.add(json);
    return tally.result();
}

} // namespace lykoro
