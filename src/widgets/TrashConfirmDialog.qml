import QtQuick
import Lykoro

// Asks whether a post goes to the trash. Made on demand over the window's overlay and gone
// once closed. It outlives the card that asked: `card` and its `actions` turn null when that
// card is destroyed (the list replaced under the dialog), and then "Flytta" does nothing.
ConfirmDialog {
    id: root
    objectName: "trashConfirmDialog"

    // The card that asked; null once it is gone.
    property Item card

    // What moves the post: the card's own, so that its answer reaches the card.
    property PostActions actions
    property var post

    title: "Flytta till papperskorgen?"
    message: "Du kan återställa den därifrån."
    acceptText: "Flytta"

    onAnswered: yes => {
        // Only a card still on screen moves its post.
        if (yes && card && card.parent && actions)
            actions.moveToTrash(post);
    }
    onClosed: destroy()
}
