import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lykoro

// A filled text field with a rounded outline. `label` rests inside the empty field and floats
// onto the top border when the field has text or focus; `hint` shows in the empty field once the
// label has floated (or always when there is no label); `leadingIcon` names an icon in front.
// Everything else is TextField's own API (text, echoMode, maximumLength, validator, ...).
TextField {
    id: root

    property string label
    property string hint
    property string leadingIcon

    readonly property bool hasLabel: label !== ""
    readonly property bool labelFloating: hasLabel && (activeFocus || length > 0 || preeditText !== "")
    readonly property real borderWidth: activeFocus ? Theme.fieldFocusedBorderWidth : Theme.fieldBorderWidth
    readonly property color borderColor: !enabled ? Theme.withAlpha(Theme.onSurface, 0.12)
                                                  : activeFocus ? Theme.primary : Theme.outline
    readonly property color fillColor: Theme.surfaceContainerHigh
    // The floating label straddles the top border; this much of it sticks out above the box.
    readonly property real labelOverhang: hasLabel ? 8 : 0
    // False while the field is being built: a label that floats from the start (the field is
    // given focus as its screen opens) is drawn in place on the first frame, not moved there.
    property bool labelMoves: false
    // The stretch of the top edge behind the floating label, in the background's coordinates:
    // from gapStart to gapEnd, down to gapDepth (the edge and its smoothing). Empty at rest.
    readonly property real gapStart: labelFloating ? floatingLabel.x - 4 : 0
    readonly property real gapEnd: labelFloating
                                   ? floatingLabel.x + floatingLabel.width * floatingLabel.scale + 4 : 0
    readonly property real gapDepth: labelFloating ? borderWidth + 2 : 0

    // One clipped piece of the outline: the whole rounded outline, seen through the piece.
    // Pieces reach `fringe` beyond the box so the outline's smoothed outer edge is kept.
    component OutlinePart: Item {
        id: part

        readonly property real fringe: 2
        property real partX: 0
        property real partY: 0
        property real partWidth: 0
        property size boxSize
        property real edgeWidth
        property color edgeColor

        x: partX
        y: partY
        width: Math.max(0, partWidth)
        height: boxSize.height + fringe - partY
        clip: true

        Rectangle {
            objectName: "fieldOutline"
            x: -part.x
            y: -part.y
            width: part.boxSize.width
            height: part.boxSize.height
            radius: Theme.fieldRadius
            color: "transparent"
            border.width: part.edgeWidth
            border.color: part.edgeColor
        }
    }

    Material.accent: Theme.primary
    font: Theme.bodyLarge.font
    color: enabled ? Theme.onSurface : Theme.withAlpha(Theme.onSurface, 0.38)
    selectionColor: Theme.withAlpha(Theme.primary, 0.35)
    selectedTextColor: Theme.onSurface
    placeholderText: !hasLabel || labelFloating ? hint : ""
    placeholderTextColor: Theme.withAlpha(Theme.onSurface, Theme.hintOpacity)
    verticalAlignment: TextInput.AlignVCenter

    topInset: labelOverhang
    leftPadding: Theme.fieldPaddingHorizontal + (leadingIcon !== "" ? Theme.iconSize + 12 : 0)
    rightPadding: Theme.fieldPaddingHorizontal
    topPadding: labelOverhang + Theme.fieldPaddingVertical
    bottomPadding: Theme.fieldPaddingVertical

    background: Rectangle {
        objectName: "fieldBackground"
        implicitWidth: 200
        implicitHeight: 48
        radius: Theme.fieldRadius
        color: root.fillColor

        // The outline is drawn in three clipped parts so that the floating label's stretch of
        // the top edge is left out. Painting over the edge instead only works on whole pixels:
        // at a fractional position the smoothed edge spreads over rows the cover misses.
        OutlinePart {
            partX: -fringe
            partY: -fringe
            partWidth: root.gapStart + fringe
            boxSize: Qt.size(parent.width, parent.height)
            edgeWidth: root.borderWidth
            edgeColor: root.borderColor
        }
        OutlinePart {
            partX: root.gapStart
            partY: root.labelFloating ? root.gapDepth : -fringe
            partWidth: root.gapEnd - root.gapStart
            boxSize: Qt.size(parent.width, parent.height)
            edgeWidth: root.borderWidth
            edgeColor: root.borderColor
        }
        OutlinePart {
            partX: root.gapEnd
            partY: -fringe
            partWidth: parent.width + fringe - root.gapEnd
            boxSize: Qt.size(parent.width, parent.height)
            edgeWidth: root.borderWidth
            edgeColor: root.borderColor
        }
    }

    // Lets the label move from the next turn of the event loop on, after the field is built.
    Timer {
        interval: 0
        running: true
        onTriggered: root.labelMoves = true
    }

    Icon {
        objectName: "leadingIcon"
        visible: root.leadingIcon !== ""
        name: root.leadingIcon
        x: 12
        y: root.topInset + (root.height - root.topInset - height) / 2
        color: Theme.withAlpha(Theme.onSurface, root.enabled ? Theme.fieldIconOpacity : 0.38)
    }

    Label {
        id: floatingLabel
        objectName: "label"
        visible: root.hasLabel
        text: root.label
        font: Theme.bodyLarge.font
        color: !root.enabled ? Theme.withAlpha(Theme.onSurface, 0.38)
               : root.activeFocus ? Theme.primary : Theme.onSurfaceVariant
        transformOrigin: Item.TopLeft
        scale: root.labelFloating ? 0.75 : 1
        x: root.labelFloating ? 16 : root.leftPadding
        y: root.labelFloating ? root.topInset - height * scale / 2
                              : root.topInset + (root.height - root.topInset - height) / 2

        Behavior on scale {
            enabled: root.labelMoves
            NumberAnimation { duration: 150; easing.type: Easing.OutCubic }
        }
        Behavior on x {
            enabled: root.labelMoves
            NumberAnimation { duration: 150; easing.type: Easing.OutCubic }
        }
        Behavior on y {
            enabled: root.labelMoves
            NumberAnimation { duration: 150; easing.type: Easing.OutCubic }
        }
    }
}
