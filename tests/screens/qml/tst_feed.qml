import QtQuick
import QtQuick.Controls
import QtTest
import Lykoro

// The feed screen with its side menu, on a page stack as in the window.
Item {
    id: host
    width: 480
    height: 800

    StackView {
        id: stack
        anchors.fill: parent
    }

    Component {
        id: feedComponent
        FeedScreen {}
    }

    TestCase {
        id: testCase
        name: "FeedScreen"
        when: windowShown

        property int run: Date.now() % 100000

        function init() {
            Navigation.stack = stack;
        }

        function cleanup() {
            stack.clear(StackView.Immediate);
            backend.signOut();
        }

        // Signs a fresh user in with a name and shows the feed once its first list is there.
        function signedInFeed(name: string): Item {
            backend.signIn(backend.freshEmail(name.toLowerCase().replace(/ /g, ".")));
            backend.claimName(name);
            const feed = stack.push(feedComponent, {}, StackView.Immediate);
            tryVerify(function () { return feed.controller.loaded; }, 10000);
            return feed;
        }

        // Opened, and its entries laid out: an entry shown or hidden while the menu was closed
        // is placed at the next polish, which the end of the opening need not have reached.
        function openMenu(feed: Item) {
            mouseClick(findChild(feed, "menuButton"));
            tryVerify(function () { return feed.menu.position === 1; });
            const column = menuItem(feed, "menuColumn");
            if (isPolishScheduled(column))
                verify(waitForItemPolished(column));
        }

        function menuItem(feed: Item, name: string): Item {
            return findChild(feed.menu.contentItem, name);
        }

        // The tag entries of the menu, top to bottom.
        function tagEntries(feed: Item): var {
            const column = menuItem(feed, "tagsHeading").parent;
            const entries = [];
            for (let i = 0; i < column.children.length; ++i) {
                const child = column.children[i];
                if (child.objectName === "tagEntry")
                    entries.push(child);
            }
            return entries;
        }

        function tagEntry(feed: Item, tag: string): Item {
            return tagEntries(feed).find(e => e.text === "#" + tag);
        }

        function titleOf(feed: Item): string {
            return findChild(feed, "title").text;
        }

        // Title bar, menu selection states, the tag list's order and the empty messages, as the
        // user walks through the filters.
        function test_filters_through_the_menu() {
            const other = backend.freshEmail("ture");
            const otherName = "Ture " + run;
            backend.publishAs(other, otherName, { caption: "liten sten", tags: ["sten"] });
            backend.publishAs(other, otherName, { caption: "stor sten", tags: ["Sten", "ödla"] });
            const feed = signedInFeed("Filtrerare " + run);
            const ctl = feed.controller;
            tryVerify(function () { return ctl.allTags.indexOf("ödla") >= 0; });
            compare(titleOf(feed), "Lykoro");

            openMenu(feed);
            compare(findChild(feed.menu.contentItem, "userName").text, "@Filtrerare " + run);
            compare(findChild(findChild(feed.menu.contentItem, "avatar"), "letter").text, "F");
            verify(menuItem(feed, "latestEntry").highlighted);
            verify(!menuItem(feed, "mineEntry").highlighted);
            verify(!menuItem(feed, "clearTagEntry").visible);
            verify(!menuItem(feed, "noTags").visible);
            // Plain UTF-16 order: capitals first, å/ä/ö after z.
            const texts = tagEntries(feed).map(e => e.text);
            verify(texts.indexOf("#Sten") < texts.indexOf("#sten"), texts.join(" "));
            verify(texts.indexOf("#sten") < texts.indexOf("#ödla"), texts.join(" "));

            mouseClick(tagEntry(feed, "sten"));
            tryVerify(function () { return !feed.menu.visible; });
            compare(titleOf(feed), "#sten");
            // Case-sensitive: only the post tagged exactly "sten".
            feed.list.forceLayout();
            compare(feed.list.count, ctl.visibleCount);
            verify(feed.list.count > 0);
            for (let i = 0; i < feed.list.count; ++i) {
                const card = feed.list.itemAtIndex(i);
                verify(card === null || card.tags.indexOf("sten") >= 0, card && card.tags.join());
            }

            openMenu(feed);
            verify(!menuItem(feed, "latestEntry").highlighted);
            verify(!menuItem(feed, "mineEntry").highlighted);
            verify(tagEntry(feed, "sten").highlighted);
            verify(!tagEntry(feed, "Sten").highlighted);
            verify(menuItem(feed, "clearTagEntry").visible);

            // A mode clears the tag.
            mouseClick(menuItem(feed, "mineEntry"));
            tryVerify(function () { return !feed.menu.visible; });
            compare(titleOf(feed), "Mina inlägg");
            compare(ctl.tag, "");
            const empty = findChild(feed, "emptyMessage");
            verify(empty.visible);
            compare(findChild(empty, "title").text, "Du har inga inlägg än");
            compare(findChild(empty, "subtitle").text, "Tryck på \"Ny upptäckt\" och dela något!");

            // A tag keeps the mode: none of the user's own posts carries it.
            openMenu(feed);
            mouseClick(tagEntry(feed, "ödla"));
            tryVerify(function () { return !feed.menu.visible; });
            compare(titleOf(feed), "#ödla");
            compare(findChild(empty, "title").text, "Inga inlägg med #ödla");
            openMenu(feed);
            verify(!menuItem(feed, "mineEntry").highlighted);
            compare(menuItem(feed, "mineEntry").iconColor, Theme.primary);
            mouseClick(menuItem(feed, "clearTagEntry"));
            tryVerify(function () { return !feed.menu.visible; });
            compare(titleOf(feed), "Mina inlägg");
        }

        // Only "Logga ut" signs out; "Avbryt" and Escape leave the user signed in, menu closed.
        function test_logout_dialog_answers() {
            const feed = signedInFeed("Utloggare " + run);
            const dialog = feed.logoutDialog;
            for (const answer of ["cancel", "escape"]) {
                openMenu(feed);
                mouseClick(menuItem(feed, "logoutEntry"));
                tryVerify(function () { return dialog.opened; });
                verify(!feed.menu.visible || feed.menu.position < 1);
                compare(findChild(dialog, "title").text, "Logga ut?");
                compare(dialog.contentItem.text, "Du kan logga in igen med samma e-post.");
                if (answer === "cancel")
                    mouseClick(dialog.rejectButton);
                else
                    keyClick(Qt.Key_Escape);
                tryVerify(function () { return !dialog.visible; });
                verify(backend.isLoggedIn(), answer);
                verify(!feed.menu.visible);
            }
            openMenu(feed);
            mouseClick(menuItem(feed, "logoutEntry"));
            tryVerify(function () { return dialog.opened; });
            compare(dialog.acceptButton.text, "Logga ut");
            mouseClick(dialog.acceptButton);
            tryVerify(function () { return !backend.isLoggedIn(); });
        }

        // The menu's pages and the create page open above the feed and close with Escape; the
        // feed refreshes once the create page has closed.
        function test_pages_open_and_close() {
            const feed = signedInFeed("Navigerare " + run);
            const pages = [["mapEntry", "Karta"], ["exploreEntry", "Utforska i närheten"], ["trashEntry", "Papperskorg"]];
            for (const [entry, title] of pages) {
                openMenu(feed);
                mouseClick(menuItem(feed, entry));
                tryCompare(stack, "depth", 2);
                tryCompare(stack, "busy", false);
                compare(findChild(stack.currentItem, "title").text, title);
                verify(!feed.menu.visible || feed.menu.position < 1);
                stack.currentItem.forceActiveFocus();
                Navigation.back();
                tryCompare(stack, "depth", 1);
                tryCompare(stack, "busy", false);
            }
            let refreshes = 0;
            feed.controller.refreshingChanged.connect(function () {
                if (feed.controller.refreshing)
                    ++refreshes;
            });
            mouseClick(findChild(feed, "newPostButton"));
            tryCompare(stack, "depth", 2);
            tryCompare(stack, "busy", false);
            compare(findChild(stack.currentItem, "title").text, "Ny upptäckt");
            compare(refreshes, 0);
            mouseClick(findChild(stack.currentItem, "backButton"));
            tryCompare(stack, "depth", 1);
            tryVerify(function () { return refreshes === 1; });
        }
    }
}
