// What the rest of the program needs to know about a running slide show.
#pragma once

#include <string>
#include <vector>

namespace lumora {

struct SlideShowState {
    bool active = false;                // a show is running
    std::vector<std::string> pictures;  // full paths, in showing order
    int nextIndex = 0;                  // position of the picture the next tick shows
};

}  // namespace lumora
