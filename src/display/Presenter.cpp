#include "display/Presenter.h"

#include "app/ScopedWin.h"
#include "display/DirectDrawLibrary.h"

namespace lumora {

bool CheckDirectDraw() {
    ComPtr<IDirectDraw> dd;
    if (FAILED(CreateDirectDraw(dd.Receive())) || !dd) return false;
    ComPtr<IDirectDraw4> dd4;
    return SUCCEEDED(dd->QueryInterface(kIID_IDirectDraw4, dd4.ReceiveVoid())) && dd4;
}

}  // namespace lumora
