pragma Singleton
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T

// The one way pages are opened above the screen the gate shows: each page kind has one open
// function here, so a new screen is plugged in by naming its file there. Pages are named by file,
// not by type: they close themselves through this object, and a singleton that named their types
// would depend on them in a cycle. A page is compiled when it is first opened.
// The window hands over its stack; view tests hand over their own.
QtObject {
    id: root

    // Where pages are pushed; the gate's screen is its first item.
    // The style's StackView is a type of its own; every one of them is a T.StackView.
    property T.StackView stack: null

    // A photo alone, zoomable: the full image's address and the caption ("" for none).
    function openPhoto(imageUrl: string, caption: string): Item {
        return push("PhotoViewScreen.qml", { imageUrl: imageUrl, caption: caption }, null);
    }
    // One post with its comments, starting from the like state the opener holds; `onClosed`
    // runs when the page has been closed.
    function openPostDetail(post: var, liked: bool, likeCount: int, onClosed: var): Item {
        return push("PostDetailScreen.qml", { post: post, liked: liked, likeCount: likeCount }, onClosed);
    }
    // One user's discoveries.
    function openUserProfile(userId: string, username: string): Item {
        return push("UserProfileScreen.qml", { userId: userId, username: username }, null);
    }
    // The form for a new discovery; `onClosed` runs when the page has been closed, published
    // or not.
    function openCreatePost(onClosed: var): Item {
        return push("CreatePostScreen.qml", {}, onClosed);
    }
    // The discoveries with coordinates on a map, with the own position.
    function openMap(): Item {
        return push("MapScreen.qml", {}, null);
    }
    // Named places near a typed place or the device's position.
    function openExplore(): Item {
        return push("ExploreScreen.qml", {}, null);
    }
    // The signed-in user's trashed discoveries.
    function openTrash(): Item {
        return push("TrashScreen.qml", {}, null);
    }

    // Whether a page is open above the gate's screen.
    function canGoBack(): bool {
        return stack !== null && stack.depth > 1;
    }
    // Closes the page on top; the gate's screen itself is never closed this way.
    function back(): void {
        if (canGoBack())
            stack.pop();
    }
    // Closes every page above the gate's screen, at once (the session ended under them).
    function closeAll(): void {
        if (canGoBack())
            stack.pop(null, StackView.Immediate);
    }

    function push(file: string, properties: var, onClosed: var): Item {
        if (stack === null) {
            console.warn("Navigation: no page stack to open a page on");
            return null;
        }
        const page = stack.push(Qt.resolvedUrl(file), properties);
        if (page && onClosed)
            page.StackView.removed.connect(onClosed);
        return page;
    }
}
