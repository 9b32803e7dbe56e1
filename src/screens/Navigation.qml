pragma Singleton
import QtQuick
import QtQuick.Controls
import Lykoro

// The one way pages are opened above the screen the gate shows: each page kind has one open
// function and one component here, so a new screen is plugged in by changing its component.
// The window hands over its stack; view tests hand over their own.
QtObject {
    id: root

    // Where pages are pushed; the gate's screen is its first item.
    property StackView stack: null

    property Component photoPage: Component {
        PhotoViewScreen { }
    }
    property Component postDetailPage: Component {
        PlaceholderPage {
            property var post
            property bool liked
            property int likeCount
            title: post ? "@" + post.username : ""
        }
    }
    property Component userProfilePage: Component {
        PlaceholderPage {
            property string userId
            property string username
            title: "@" + username
        }
    }
    property Component createPostPage: Component {
        PlaceholderPage { title: "Ny upptäckt" }
    }
    property Component mapPage: Component {
        PlaceholderPage { title: "Karta" }
    }
    property Component explorePage: Component {
        PlaceholderPage { title: "Utforska" }
    }
    property Component trashPage: Component {
        PlaceholderPage { title: "Papperskorg" }
    }

    // A photo alone, zoomable: the full image's address and the caption ("" for none).
    function openPhoto(imageUrl: string, caption: string): Item {
        return push(photoPage, { imageUrl: imageUrl, caption: caption }, null);
    }
    // One post with its comments; `onClosed` runs when the page has been closed.
    function openPostDetail(post: var, liked: bool, likeCount: int, onClosed: var): Item {
        return push(postDetailPage, { post: post, liked: liked, likeCount: likeCount }, onClosed);
    }
    function openUserProfile(userId: string, username: string): Item {
        return push(userProfilePage, { userId: userId, username: username }, null);
    }
    function openCreatePost(onClosed: var): Item {
        return push(createPostPage, {}, onClosed);
    }
    function openMap(): Item {
        return push(mapPage, {}, null);
    }
    function openExplore(): Item {
        return push(explorePage, {}, null);
    }
    function openTrash(): Item {
        return push(trashPage, {}, null);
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

    function push(component: Component, properties: var, onClosed: var): Item {
        if (stack === null) {
            console.warn("Navigation: no page stack to open a page on");
            return null;
        }
        const page = stack.push(component, properties);
        if (page && onClosed)
            page.StackView.removed.connect(onClosed);
        return page;
    }
}
