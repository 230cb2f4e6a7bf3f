// JPEG codec on libjpeg: JFIF and EXIF files, gray, RGB and CMYK.
#pragma once

#include "image/io/ByteStream.h"
#include "image/core/Image.h"

class JpegImage : public Image {
public:
    // What the reader keeps of the EXIF block of the last file it read.
    struct ExifInfo {
        bool valid;           // a block was found and read without fault
        char cameraMake[32];  // zero-terminated, cut to fit
        char cameraModel[40];
        char dateTime[20];      // "YYYY:MM:DD HH:MM:SS"
        int orientation;        // 1..8, 0 when the tag is absent
        double focalPlaneXRes;  // pixels per focal-plane unit, 0 when absent
        double focalPlaneYRes;
        // Focal-plane unit as a factor: 0.3937 (cm), 0.03937 (mm),
        // 0.00003937 (um), 1 for any other unit, 0 when the tag is absent.
        double focalPlaneUnits;
    };

    JpegImage();

    // Reads a JPEG from the stream's current position. The EXIF block is read
    // first (DecodeExif), and the stream is left where libjpeg stopped.
    bool Decode(ByteStream* stream);
    // Writes the image: gray palette images as one component, others as RGB.
    // The image is not changed.
    bool Encode(ByteStream* stream);
    // Walks the markers up to the start of scan and reads an "Exif" APP1
    // block into GetExifInfo(). True when one was read; the stream position is
    // restored either way. Malformed data leaves a message in the last error.
    bool DecodeExif(ByteStream* stream);

    const ExifInfo& GetExifInfo() const { return exifInfo; }

protected:
    ExifInfo exifInfo;
};
