import QtQuick
import Lykoro

// The window shown when Lykoro cannot start: a bad value in the settings file.
StartupError {
    message: "/home/anna/.config/lykoro/lykoro.conf: [backend] url: "
             + "\"ftp://example.se\" is not an http:// or https:// address"
}
