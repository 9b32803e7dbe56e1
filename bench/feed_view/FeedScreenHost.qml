import Lykoro

// The application's feed screen, for bench_feed_view (pass this file as its argument).
FeedScreen {}
