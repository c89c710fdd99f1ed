// Qt 6's QML runtime showing a picture at its own size, through Qt Quick's
// Image, which reads it with QImageReader:
//   qml show_picture.qml -- PICTURE
import QtQuick
import QtQuick.Window

Window {
    visible: true
    width: 680
    height: 440
    color: "black"

    Image {
        x: 20
        y: 20
        cache: false
        source: "file://" + Qt.application.arguments[Qt.application.arguments.length - 1]
    }
}
