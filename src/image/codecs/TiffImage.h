// TIFF codec on libtiff: every page of a file, strips and tiles, and
// multi-page writing.
#pragma once

#include "image/io/ByteStream.h"
#include "image/core/Image.h"

struct tiff;  // libtiff's TIFF

class TiffImage : public Image {
public:
    TiffImage();
    ~TiffImage() override;
    TiffImage(const TiffImage&) = delete;
    TiffImage& operator=(const TiffImage&) = delete;

    // Reads page `frame` (GetFrame, default 0) from the stream's current
    // position; numFrames becomes the number of pages in the file.
    bool Decode(ByteStream* stream);
    // Writes this image as a single-page file. The image is not changed.
    bool Encode(ByteStream* stream);
    // Writes count images as the pages of one file, in order (each marked as
    // a page with its number and the name "Page n"). The images are not
    // changed; a failure leaves its text in this object.
    bool EncodePages(ByteStream* stream, Image* const* pages, int count);

protected:
    bool OpenForWriting(ByteStream* stream);
    bool WritePage(const Image& page);
    void CloseHandle();

    tiff* handle;    // open while a file is being written
    void* client;    // the stream bridge of that handle
    bool multiPage;  // pages are marked as pages
    int pageCount;   // pages written so far
    int pageTotal;   // pages announced in the page number tag
};
