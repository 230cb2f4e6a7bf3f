#include "app/EffectDispatcher.h"

namespace lumora {

void RunEffect(UINT) {}

}  // namespace lumora
