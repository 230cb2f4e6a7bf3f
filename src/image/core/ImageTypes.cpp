#include "image/core/ImageTypes.h"

#include <cctype>
#include <cstring>

namespace {

struct ExtensionType {
  const char* extension;
  DWORD type;
};

// In the order the loader compares them. "j2k", "pgm" and "ppm" go to the
// JPEG-2000 family reader as JP2: it finds out the real kind from the data.
const ExtensionType kFourLetters[] = {{"jpeg", 3}, {"tiff", 6}, {"wbmp", 9}, {"jfif", 3}};
const ExtensionType kThreeLetters[] = {
    {"bmp", 1},  {"jpg", 3},  {"gif", 2},  {"png", 4},  {"tif", 6},  {"tga", 7},
    {"ico", 5},  {"pcx", 8},  {"wmf", 10}, {"emf", 10}, {"pgx", 13}, {"jp2", 11},
    {"j2k", 11}, {"ras", 15}, {"pnm", 14}, {"pgm", 11}, {"ppm", 11}, {"jpe", 3},
    {"wbm", 9},
};

// Compares n characters of text, lower-cased, with a lower-case name.
bool SameLower(const char* text, const char* name, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != name[i]) return false;
  }
  return true;
}

template <size_t N>
DWORD Lookup(const ExtensionType (&table)[N], const char* text, size_t n) {
  for (const ExtensionType& e : table) {
    if (std::strlen(e.extension) == n && SameLower(text, e.extension, n)) return e.type;
  }
  return 0;
}

}  // namespace

DWORD ImageTypeFromExtension(const char* extension) {
  if (extension == nullptr) return 0;
  if (*extension == '.') ++extension;
  const size_t n = std::strlen(extension);
  if (n == 4) return Lookup(kFourLetters, extension, n);
  if (n == 3) return Lookup(kThreeLetters, extension, n);
  return 0;
}

DWORD ImageTypeFromPath(const char* path) {
  if (path == nullptr) return 0;
  const size_t n = std::strlen(path);
  if (n < 4) return 0;
  if (path[n - 4] != '.') return Lookup(kFourLetters, path + n - 4, 4);
  return Lookup(kThreeLetters, path + n - 3, 3);
}
