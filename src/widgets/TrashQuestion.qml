pragma Singleton
import QtQuick

// Makes the trash confirmation for a card. The dialog is made here, not by the card, so that it
// keeps working when the card is destroyed under it (its answer then does nothing); one dialog
// exists only while it is shown.
// The dialog is named by file, and this file does not import its own module: a singleton that
// named the module's types would depend on them in a cycle.
QtObject {
    // Compiled at the first question.
    property Component dialog: null

    // Opens the question over `overlay` (the window's) for `card`, whose `actions` move `post`
    // on "Flytta". Returns the dialog, or null.
    function ask(overlay: Item, card: Item, actions: QtObject, post: var): var {
        if (!overlay)
            return null;
        if (!dialog)
            dialog = Qt.createComponent(Qt.resolvedUrl("TrashConfirmDialog.qml"));
        // Made visible, a popup opens.
        return dialog.createObject(overlay, {
            parent: overlay, card: card, actions: actions, post: post, visible: true
        });
    }
}
