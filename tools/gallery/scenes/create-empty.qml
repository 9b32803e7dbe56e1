import QtQuick
import Lykoro

// The new-discovery form as it opens: nothing chosen, every field empty.
CreatePostScreen {}
