#include "Pictures.h"

namespace TestSupport {

QByteArray gifOnScreen(quint16 width, quint16 height) {
    QByteArray gif("GIF89a");
    for (quint16 side : {width, height}) {
        gif.append(char(side & 0xff)).append(char(side >> 8));
    }
    // Two colours, then one 1 x 1 frame at the corner.
    return gif + QByteArray("\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                            "\x02\x02\x44\x01\x00;",
                            25);
}

}  // namespace TestSupport
