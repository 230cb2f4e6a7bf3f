// Readers and writers that the codec dispatch of the image core names but
// whose files are not part of the core yet (ICO, TGA, PCX, WBMP). Without
// them no program that loads pictures links. Each stand-in answers "not
// built" and disappears by itself once the core's own file for that format
// exists; a build from clean then uses the real codec.
#include "image/Image.h"

namespace lumora {

// Referenced by the picture loader, so that this file is linked whenever
// pictures are loaded.
void LinkCodecStandIns() {}

}  // namespace lumora

#if !__has_include("image/ImageIco.cpp")
bool Image::DecodeIco(ByteStream*) {
  SetError("ICO support is not built");
  return false;
}
bool Image::EncodeIco(ByteStream*) {
  SetError("ICO support is not built");
  return false;
}
#endif

#if !__has_include("image/ImageTga.cpp")
bool Image::DecodeTga(ByteStream*) {
  SetError("TGA support is not built");
  return false;
}
bool Image::EncodeTga(ByteStream*) {
  SetError("TGA support is not built");
  return false;
}
#endif

#if !__has_include("image/ImagePcx.cpp")
bool Image::DecodePcx(ByteStream*) {
  SetError("PCX support is not built");
  return false;
}
bool Image::EncodePcx(ByteStream*) {
  SetError("PCX support is not built");
  return false;
}
#endif

#if !__has_include("image/ImageWbmp.cpp")
bool Image::DecodeWbmp(ByteStream*) {
  SetError("WBMP support is not built");
  return false;
}
bool Image::EncodeWbmp(ByteStream*) {
  SetError("WBMP support is not built");
  return false;
}
#endif
