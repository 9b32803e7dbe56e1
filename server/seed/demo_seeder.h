#pragma once

#include "demo_plan.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace lykoro::seed {

// What one seeding wrote.
struct SeedCounts {
    int users = 0;
    int photos = 0;
    int videos = 0;
    int likes = 0;
    int comments = 0;
};

struct SeedOutcome {
    enum class Status {
        Seeded,
        // The folder's feed holds posts already: nothing was written.
        AlreadyHasPosts,
        Failed,
    };
    Status status = Status::Failed;
    QString message; // what happened, one or a few lines for a person
    SeedCounts counts;
    int existingPosts = 0; // with AlreadyHasPosts
};

// Fills the data folder `dataDir` with the posts of `plan` through its local server: the server
// this process starts on it, or the one another process runs there (whose address the folder
// records). Every write goes over HTTP as the signed-in demo user that makes it (codes are read
// from the folder's outbox), so the server's rules apply as to any client. Refuses a folder
// whose feed has posts already. Blocks, running the event loop, until done. `progress` (may be
// empty) hears a line now and then.
SeedOutcome seedDemoFolder(const QString &dataDir, const DemoPlan &plan,
    const std::function<void(const QString &)> &progress = {});

// The number of posts in the folder's database (trashed ones too), read without writing; 0 when
// there is no database yet, nothing when it cannot be read.
std::optional<int> countStoredPosts(const QString &dataDir, QString *error = nullptr);

} // namespace lykoro::seed
