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
        border.width: root.borderWidth
        border.color: root.borderColor

        // The gap in the top border behind the floating label. The border is drawn inside the
        // rectangle, so covering it with the fill colour leaves exactly the filled box.
        Rectangle {
            visible: root.labelFloating
            x: floatingLabel.x - 4
            y: 0
            width: floatingLabel.width * floatingLabel.scale + 8
            height: root.borderWidth
            color: root.fillColor
        }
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

        Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        Behavior on x { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        Behavior on y { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
    }
}
