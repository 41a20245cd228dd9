// The pictures of CAN hardware kinds shown on the driver tabs and in the
// add-hardware dialog.
#pragma once

#include <QIcon>

namespace can {

// 0 generic CAN connector, 1 dongle or virtual bus, 2 plug-in card, 3 USB
// adapter, 4 FireWire adapter, 5 PC card. Other indexes give a null icon.
QIcon ConnectedImage(int index);
constexpr int kConnectedImageCount = 6;

} // namespace can
