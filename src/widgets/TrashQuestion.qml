pragma Singleton
import QtQuick
import Lykoro

// Makes the trash confirmation for a card. The dialog is made here, not by the card, so that it
// keeps working when the card is destroyed under it (its answer then does nothing); one dialog
// exists only while it is shown.
QtObject {
    property Component dialog: Component {
        TrashConfirmDialog { }
    }

    // Opens the question over `overlay` (the window's) for `card`, whose `actions` move `post`
    // on "Flytta". Returns the dialog, or null.
    function ask(overlay: Item, card: Item, actions: PostActions, post: var): var {
        if (!overlay)
            return null;
        const made = dialog.createObject(overlay, {
            parent: overlay, card: card, actions: actions, post: post
        }) as TrashConfirmDialog;
        if (made)
            made.open();
        return made;
    }
}
