#pragma once

#include <QByteArray>

namespace TestSupport {

// RC4 with no keystream bytes dropped, written here so that tests read the client's cipher text
// without the client's cipher; enciphering and deciphering are the same.
QByteArray arc4(const QByteArray& key, QByteArray data);

}  // namespace TestSupport
