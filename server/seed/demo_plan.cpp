/*
 * Builds the demo plan from one seeded QRandomGenerator: five fixed users, then for each post an
 * age, media kind, size, caption, tags, place, coordinates, likes and comments. Every random draw
 * happens in a fixed order, and the forced values for the first posts are applied after their own
 * draws. As a result, the same seed and count give the same posts, shifted only with `now`.
 * Inserting or reordering a draw changes every later post. Fixed tables of Swedish places, tags,
 * captions and comments supply the text.
 */
#include "demo_plan.h"

#include <QRandomGenerator>
#include <algorithm>

namespace lykoro::seed {

namespace {

// A named spot whose coordinates centre a post's jittered position.
struct Place {
    const char *name;
    double latitude;
    double longitude;
};

// Swedish places; one name much longer than the others, to try how cards cut it.
const Place kPlaces[] = {
    {"Uppsala domkyrka", 59.8581, 17.6339},
    {"Tyresta nationalpark", 59.1720, 18.2830},
    {"Ales stenar", 55.3825, 14.0544},
    {"Birka, Björkö", 59.3350, 17.5400},
    {"Gamla Uppsala högar", 59.8970, 17.6300},
    {"Kinnekulle", 58.5800, 13.4000},
    {"Stora Alvaret, Öland", 56.5500, 16.6000},
    {"Abisko", 68.3500, 18.8300},
    {"Höga kusten", 62.9500, 18.3000},
    {"Fulufjället, Njupeskär", 61.6300, 12.7000},
    {"Ängsö nationalpark", 59.6300, 18.7600},
    {"Söderåsen", 56.0300, 13.2500},
    {"Hällristningarna i Tanum", 58.7000, 11.3400},
    {"Ekerö, Mälaren", 59.2900, 17.8100},
};
// Used only for post 4.
const Place kLongPlace = {"Sankt Olofs kyrkoruin vid Visby ringmur, norra delen av innerstaden, "
                          "Gotland",
    57.6420, 18.2960};

// Both "Sten" and "sten" appear, so randomly drawn tags can also differ only in case.
const char *const kTags[] = {"Sten", "sten", "ödla", "fornlämning", "runsten", "svamp", "fågel",
    "Älg", "kyrka", "blåbär", "fjäril", "grotta", "ek", "hällristning", "mossa", "Åsen", "strand",
    "fossil", "ruin", "bäver"};

const char *const kCaptions[] = {
    "Hittade en runsten precis vid stigen, nästan helt täckt av mossa.",
    "Sandödla som solade sig på en varm häll.",
    "Gamla fundament – kanske en kvarn?",
    "Fantastisk utsikt över sjön i morgonljuset.",
    "Någon som vet vad det här är för svamp?",
    "Spår efter bäver längs hela ån.",
    "Skålgropar i berghällen, minst tolv stycken.",
    "Fossil i kalkstenen, ortoceratit tror jag.",
    "Stenmur mitt i skogen. Här har det varit åker en gång.",
    "Hackspettshål i en död tall.",
    "Ruinen är större än man tror när man står i den.",
    "Blåbärsriset är fullt i år!",
    "Rävlya under en stor gran.",
    "Kolmila? Rund och platt, sotig jord.",
    "Vi gick hela slingan runt berget och på vägen ner hittade vi en liten grotta som inte stod "
    "på kartan. Inne i den var det svalt och fuktigt, och i taket satt fladdermöss.",
    "Älgspår i snön",
    "Vattenfallet är mäktigt efter regnet.",
    "Tre gravhögar på rad.",
};

const char *const kComments[] = {"Vad fint!", "Var ligger det här exakt?",
    "Den har jag också sett!", "Snygg bild!", "Ska dit i helgen.", "Spännande, tack för tipset.",
    "Är det en sandödla eller en skogsödla?", "Wow.", "Härligt ställe.",
    "Jag tror att det är en kantarell.", "Där var jag som barn, det ser likadant ut."};

// Full photo sizes: landscape 3:2 and 4:3, portrait, square and a wide panorama.
const QSize kPhotoSizes[]
    = {{1280, 853}, {1600, 1200}, {720, 1080}, {900, 1200}, {1000, 1000}, {1600, 600}};
const QSize kVideoSizes[] = {{320, 240}, {240, 320}};

// Draws a uniform index below N, the array length taken from the array's type.
template <typename T, size_t N> const T &pick(QRandomGenerator &random, const T (&items)[N])
{
    return items[random.bounded(int(N))];
}

// bounded(100) gives 0–99, so chance(30) holds for 30 of the 100 values; 0 never holds and 100
// always does.
bool chance(QRandomGenerator &random, int percent)
{
    return random.bounded(100) < percent;
}

} // namespace

DemoPlan makeDemoPlan(int postCount, const QDateTime &now, quint32 seed)
{
    QRandomGenerator random(seed);
    DemoPlan plan;
    plan.users = {
        {QStringLiteral("asa.oberg@example.com"), QStringLiteral("Åsa Öberg")},
        {QStringLiteral("goran.ek@example.com"), QStringLiteral("Göran Ek")},
        {QStringLiteral("marta.sjoholm@example.com"), QStringLiteral("Märta Sjöholm")},
        {QStringLiteral("bjorn@example.com"), QStringLiteral("Björn i skogen")},
        {QStringLiteral("linnea@example.com"), QStringLiteral("Linnéa")},
    };
    const int userCount = int(plan.users.size());
    // A negative count is treated as zero, which gives the users and no posts.
    const int count = std::max(0, postCount);

    // Ages spread over four weeks, newest first; the newest minutes old, so that relative times
    // of every size show up.
    constexpr qint64 fourWeeksMs = 28LL * 24 * 3600 * 1000;
    QList<qint64> ages;
    for (int i = 0; i < count; ++i)
        ages.append(qint64(random.bounded(double(fourWeeksMs))));
    // Ascending ages put the newest post at index 0.
    std::sort(ages.begin(), ages.end());
    if (!ages.isEmpty())
        ages[0] = 2 * 60 * 1000 + 5000;
    // This keeps ages strictly rising even where the fixed first age exceeds drawn ones: ages
    // 125000 and 90000 become 125000 and 125001. Every age therefore ends up at least 125000 ms.
    for (int i = 1; i < count; ++i)
        ages[i] = std::max(ages[i], ages[i - 1] + 1); // distinct times, distinct object names

    // Fewer than four posts give no video; otherwise there is one video per forty posts, with at
    // least two. So 100 posts give 2 videos and 400 give 10.
    const int videoCount = count < 4 ? 0 : std::max(2, count / 40);
    // Videos start at post 3 and are spaced videoStep apart. With 100 posts the step is 97 / 2 =
    // 48, so posts 3 and 51 are videos; with 5 posts the step is 1, so posts 3 and 4 are.
    const int videoStep = videoCount > 0 ? std::max(1, (count - 3) / videoCount) : 1;

    for (int i = 0; i < count; ++i) {
        DemoPost post;
        // The first five posts go to the five users in order, so with five or more posts every
        // user has one; later authors are random.
        post.author = i < userCount ? i : random.bounded(userCount);
        post.video = videoCount > 0 && i >= 3 && (i - 3) % videoStep == 0
            && (i - 3) / videoStep < videoCount;
        // The size is drawn even when post 1 overrides it, so the override does not shift later
        // draws.
        post.size = post.video ? pick(random, kVideoSizes) : pick(random, kPhotoSizes);
        if (i == 1)
            post.size = kPhotoSizes[2]; // a portrait photo near the top
        post.label = QStringLiteral("Fynd %1").arg(i + 1);
        post.createdAt = now.toUTC().addMSecs(-ages[i]);

        if (chance(random, 85))
            post.caption = QString::fromUtf8(pick(random, kCaptions));
        if (chance(random, 85)) {
            // Makes one to three draws; a repeated tag is skipped, so a post may end up with fewer
            // tags.
            const int tagCount = 1 + random.bounded(3);
            for (int t = 0; t < tagCount; ++t) {
                const QString tag = QString::fromUtf8(pick(random, kTags));
                if (!post.tags.contains(tag))
                    post.tags.append(tag);
            }
        }
        const Place *place = nullptr;
        if (chance(random, 80))
            place = &pick(random, kPlaces);
        if (i == 4)
            place = &kLongPlace;
        if (place)
            post.place = QString::fromUtf8(place->name);
        if (chance(random, 85)) {
            // Near the place, or somewhere in southern Sweden when there is none.
            const double lat = place ? place->latitude : 56.0 + random.bounded(4.0);
            const double lon = place ? place->longitude : 12.5 + random.bounded(6.0);
            // Adds jitter of −0.01 to +0.00999 degrees on each axis, in steps of 0.00001; a draw
            // of 1500 adds 0.005.
            post.latitude = lat + (random.bounded(2000) - 1000) / 100000.0;
            post.longitude = lon + (random.bounded(2000) - 1000) / 100000.0;
        }

        // The first posts show what the feed must handle: a tag and its lower-case twin, a tag
        // with å/ä/ö, and a post with nothing but its picture.
        if (i == 0)
            post.tags = QStringList{QStringLiteral("Sten"), QStringLiteral("fornlämning")};
        if (i == 1)
            post.tags = QStringList{QStringLiteral("sten"), QStringLiteral("ödla")};
        // Clears only caption, tags and place; likes, comments and any coordinates are drawn as
        // for other posts.
        if (i == 2) {
            post.caption.clear();
            post.tags.clear();
            post.place.clear();
        }

        // Each user, the author included, likes the post with a 30% chance, independently of the
        // others.
        for (int u = 0; u < userCount; ++u) {
            if (chance(random, 30))
                post.likedBy.append(u);
        }
        // 45% of posts get one to three comments.
        const int commentCount = chance(random, 45) ? 1 + random.bounded(3) : 0;
        qint64 after = 0;
        for (int c = 0; c < commentCount; ++c) {
            DemoComment comment;
            comment.author = random.bounded(userCount);
            comment.body = QString::fromUtf8(pick(random, kComments));
            // Within the post's age, so no comment lies in the future.
            after += 1 + random.bounded(double(std::max<qint64>(ages[i] / 4, 1000)));
            // Capped at one second before now: for the newest post, aged 125000 ms, a comment
            // lands at most 124000 ms after the post. Since every age is at least 125000 ms, the
            // cap is always positive.
            comment.createdAt = post.createdAt.addMSecs(std::min(after, ages[i] - 1000));
            post.comments.append(comment);
        }
        plan.posts.append(post);
    }
    return plan;
}

} // namespace lykoro::seed
