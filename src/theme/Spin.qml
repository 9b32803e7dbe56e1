import QtQuick
import QtQuick.Controls
import Lykoro

// The small spinner shown in a busy button's place of its label: 18 by 18, stroke 2, black
// unless told otherwise, turning for as long as it runs.
BusyIndicator {
    id: root

    property color color: "black"

    padding: 0
    implicitWidth: Theme.spinSize
    implicitHeight: Theme.spinSize

    contentItem: Item {
        implicitWidth: Theme.spinSize
        implicitHeight: Theme.spinSize

        Canvas {
            objectName: "spinArc"
            anchors.fill: parent
            // One cycle grows the arc's head to 270 degrees, then pulls its tail after it;
            // every cycle starts where the previous one ended.
            property real phase
            property real previousPhase: 0
            property int cycle: 0
            onPhaseChanged: {
                if (phase < previousPhase)
                    cycle = (cycle + 1) % 4;
                previousPhase = phase;
                requestPaint();
            }

            onPaint: {
                const ctx = getContext("2d");
                ctx.reset();
                const stroke = Theme.spinStrokeWidth;
                const r = Math.min(width, height) / 2 - stroke / 2;
                const ease = t => t < 0.5 ? 2 * t * t : 1 - Math.pow(-2 * t + 2, 2) / 2;
                const span = 1.4 * Math.PI;
                const head = phase < 0.5 ? span * ease(phase * 2) : span;
                const tail = phase < 0.5 ? 0 : span * ease(phase * 2 - 1);
                const offset = cycle * span - Math.PI / 2;
                ctx.lineWidth = stroke;
                ctx.lineCap = "round";
                ctx.strokeStyle = root.color;
                ctx.beginPath();
                ctx.arc(width / 2, height / 2, r, offset + tail, offset + head + 0.6, false);
                ctx.stroke();
            }

            NumberAnimation on phase {
                from: 0
                to: 1
                duration: 1333
                loops: Animation.Infinite
                running: root.running && root.visible
            }
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1568
            loops: Animation.Infinite
            running: root.running && root.visible
        }
    }
}
