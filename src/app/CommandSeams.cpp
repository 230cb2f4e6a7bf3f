#include "app/CommandSeams.h"

namespace lumora {

// --- Parameter dialogs, mixer and combiner, file information, about ---------
// Built in src/dialogs, one file per dialog.

// --- Tool windows and the Options sheet --------------------------------------

// ToolWindows.cpp has the five toggles.
// OptionsSheet.cpp has the four Options pages.

// Printing and scanner acquisition: src/output/Print.cpp, src/capture/Scanner.cpp.

}  // namespace lumora
