#include "app/BusyIndicator.h"

namespace lumora {

void ArmBusyIndicator() {}
void DisarmBusyIndicator() {}

}  // namespace lumora
