// The image types: the number every picture carries in its `type` field and
// every load and save is given, and which file names stand for which type.
// The readers and writers behind each type sit in one table in
// codecs/CodecTable.cpp; the functions below answer from that table.
#pragma once

#include <string>
#include <vector>

#include "image/core/Platform.h"

enum ImageType : DWORD {
    kImageDetect = 0,  // find out from the content
    kImageBmp = 1,
    kImageGif = 2,
    kImageJpeg = 3,
    kImagePng = 4,
    kImageIco = 5,
    kImageTiff = 6,
    kImageTga = 7,
    kImagePcx = 8,
    kImageWbmp = 9,
    kImageWmf = 10,  // WMF and EMF
    kImageJp2 = 11,
    kImageJpc = 12,  // JPEG-2000 code stream
    kImagePgx = 13,
    kImagePnm = 14,
    kImageRas = 15,   // Sun raster
    kImageWebp = 16,  // read only
};

// A bit of the image's flags (Image::SetFlags) that a read honours: the
// picture is left in the order it is stored in, even when the file's
// orientation tag says it was taken turned or mirrored.
const DWORD kImageFlagKeepOrientation = 0x1;

// True for a type that has a reader (1 to 16).
bool ImageTypeCanRead(DWORD type);
// True for a type that has a writer (every readable type but WMF/EMF and WebP).
bool ImageTypeCanWrite(DWORD type);

// The type of one extension, with or without its dot, in any case: "jpg",
// ".JPEG" and "Jfif" give 3. 0 when the table has no such extension.
DWORD ImageTypeFromExtension(const char* extension);

// The picture loader's choice for a path, made from its last characters
// alone: when the character four places from the end is not a dot, the last
// four characters are compared with the four-letter extensions ("jpeg",
// "tiff", "wbmp", "jfif", "webp"), otherwise the last three with the
// three-letter ones. 0 when nothing matches (the loader then does not open
// the file).
DWORD ImageTypeFromPath(const char* path);

// The type a save by file name writes for an extension (with or without its
// dot, any case): "bmp", "jpg"/"jpeg", "png", "gif", "tif"/"tiff", "tga",
// "pcx", "ico", "wbmp", "jp2", "j2k"/"jpc", "pgx", "pnm"/"pgm"/"ppm", "ras".
// 0 when there is none (no writer has that name).
DWORD ImageSaveTypeFromExtension(const char* extension);

// Every extension the picture loader opens, lower case, without the dot.
std::vector<std::string> ImageReadExtensions();
