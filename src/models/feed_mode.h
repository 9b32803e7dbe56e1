#pragma once

namespace lykoro {

// Which posts the feed shows.
enum class FeedMode {
    latest, // every post of the live feed; the start value
    mine, // only the signed-in user's posts
};

} // namespace lykoro
