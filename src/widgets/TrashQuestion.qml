pragma Singleton
import QtQuick
import QtQuick.Controls
import Lykoro

// Makes the trash confirmation for a card. The dialog is made here, not by the card, so that it
// keeps working when the card is destroyed under it (its answer then does nothing); one dialog
// exists only while it is shown.
QtObject {
    property Component dialog: Component {
        TrashConfirmDialog { }
    }

    // Opens the question for `card` over the window's overlay; the dialog, or null.
    function ask(card: Item): var {
        const overlay = card.Overlay.overlay;
        if (!overlay)
            return null;
        const made = dialog.createObject(overlay, { parent: overlay, card: card });
        if (made)
            made.open();
        return made;
    }
}
