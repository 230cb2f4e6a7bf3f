// The busy indicator: the message loop arms it before each dispatched message
// and disarms it afterwards; a background thread shows the wait cursor when
// one message keeps the user-interface thread busy for more than about a
// tenth of a second.
#pragma once

namespace lumora {

void ArmBusyIndicator();
void DisarmBusyIndicator();

}  // namespace lumora
