// Prints how long a new list of 300 rows takes to reach the delegates of a QML view through the
// feed's list model (the fewest row changes), against a list model that resets to the same rows
// (every delegate made anew), measured in the same run with the same delegates. The delegates
// are plain objects with the card's inputs, far lighter than real cards, so the gain in the
// application is larger than shown. Exits non-zero when the rows differ from the wanted ones,
// so that a fast wrong answer never passes for a speed-up.

#include "feed_post_model.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace lykoro;

namespace {

constexpr int rows = 300;
constexpr int runs = 31;

// A view's delegates: one object per row with the card's inputs.
const QByteArray viewQml = R"(
import QtQml
import QtQml.Models
Instantiator {
    delegate: QtObject {
        required property var post
        required property string postId
        required property int likeCount
        required property bool liked
        required property int commentCount
        required property bool own
        property string caption: post.caption
    }
})";

// The reference: the same rows, always reset.
class ResetModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QHash<int, QByteArray> roleNames() const override { return m_roles.roleNames(); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const FeedRow &row = m_rows.at(index.row());
        switch (role) {
        case FeedPostModel::PostRole:
            return QVariant::fromValue(row.post);
        case FeedPostModel::PostIdRole:
            return row.post.id();
        case FeedPostModel::LikeCountRole:
            return row.likeCount;
        case FeedPostModel::LikedRole:
            return row.liked;
        case FeedPostModel::CommentCountRole:
            return row.commentCount;
        case FeedPostModel::OwnRole:
            return row.own;
        }
        return {};
    }
    void setRows(QList<FeedRow> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }

private:
    QList<FeedRow> m_rows;
    FeedPostModel m_roles; // for the role names only
};

// A view of `model`, its delegates made.
std::unique_ptr<QObject> viewOf(QQmlEngine &engine, QAbstractItemModel *model)
{
    QQmlComponent component(&engine);
    component.setData(viewQml, QUrl());
    std::unique_ptr<QObject> view(component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue(model)}}));
    if (!view)
        qFatal("the view could not be made: %s", qPrintable(component.errorString()));
    return view;
}

FeedRow row(int n, int likes)
{
    Post::Fields fields;
    fields.id = QStringLiteral("post-%1").arg(n);
    fields.userId = QStringLiteral("user-%1").arg(n % 7);
    fields.caption = QStringLiteral("Fynd nummer %1").arg(n);
    fields.tags = {QStringLiteral("sten"), QStringLiteral("tag%1").arg(n % 13)};
    return FeedRow{.post = Post(fields), .likeCount = likes, .commentCount = n % 5};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Case {
    const char *name;
    QList<FeedRow> before;
    QList<FeedRow> after;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<FeedRow> feed;
    for (int n = rows; n > 0; --n)
        feed << row(n, n % 9);

    std::vector<Case> cases;
    // A new post at the top pushes the oldest out; a few counts change.
    QList<FeedRow> live = feed;
    live.prepend(row(rows + 1, 0));
    live.removeLast();
    for (int i = 10; i < live.size(); i += 30)
        live[i].likeCount += 1;
    cases.push_back({"live update (1 in, 1 out, 10 counts)", feed, live});
    // A filter change: every third row stays.
    QList<FeedRow> filtered;
    for (int i = 0; i < feed.size(); i += 3)
        filtered << feed.at(i);
    cases.push_back({"filter change (200 of 300 leave)", feed, filtered});
    // The worst order change: every row but one moves.
    QList<FeedRow> reversed = feed;
    std::reverse(reversed.begin(), reversed.end());
    cases.push_back({"reversed (299 moves)", feed, reversed});
    QList<FeedRow> shuffled = feed;
    std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());
    cases.push_back({"shuffled", feed, shuffled});

    QQmlEngine engine;
    int failures = 0;
    std::printf("%-40s %12s %12s %8s\n", "case (300 rows)", "diff µs", "reset µs", "ratio");
    for (const Case &c : cases) {
        std::vector<double> ours;
        std::vector<double> reference;
        for (int run = 0; run < runs; ++run) {
            FeedPostModel model;
            model.setRows(c.before);
            const auto view = viewOf(engine, &model);
            QElapsedTimer timer;
            timer.start();
            model.setRows(c.after);
            ours.push_back(double(timer.nsecsElapsed()) / 1000.0);
            if (model.rows() != c.after || view->property("count").toInt() != c.after.size()) {
                ++failures;
                std::fprintf(stderr, "%s: the rows differ from the wanted ones\n", c.name);
                break;
            }

            ResetModel plain;
            plain.setRows(c.before);
            const auto plainView = viewOf(engine, &plain);
            timer.restart();
            plain.setRows(c.after);
            reference.push_back(double(timer.nsecsElapsed()) / 1000.0);
        }
        if (ours.size() < size_t(runs))
            continue;
        const double a = median(ours);
        const double b = median(reference);
        std::printf("%-40s %12.1f %12.1f %8.2f\n", c.name, a, b, a / b);
    }
    std::printf("(median of %d runs, each with a QML view of the model's rows)\n", runs);
    return failures == 0 ? 0 : 1;
}
