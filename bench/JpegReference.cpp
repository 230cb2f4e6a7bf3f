// A plain libjpeg encode and decode of a picture in memory, kept apart from
// <windows.h> (whose `boolean` differs from libjpeg's). The presentation
// timing compares the program's open path with this decode.
#include "JpegReference.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error_exit, which ends the process, with a longjmp back to the setjmp
// in the calling function. The cast back from cinfo->err is valid because the jpeg_error_mgr is
// the first member of ErrorJump.
void JumpOnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1); }

}  // namespace

extern "C" bool JpegReferenceEncode(const unsigned char* rgbTopDown, int width, int height, int quality,
                                    unsigned char** out, unsigned long* outSize) {
    jpeg_compress_struct cinfo;
    ErrorJump err;
    cinfo.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = JumpOnError;
    *out = nullptr;
    *outSize = 0;
    // setjmp returns nonzero only when JumpOnError jumps back after a library error; the compress
    // object is then destroyed and false returned. The outputs are cleared beforehand, so a
    // failure before jpeg_mem_dest leaves them null and zero.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // jpeg_mem_dest lets libjpeg allocate and grow the output itself, and it writes the final
    // address and length into *out and *outSize.
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so it has to follow the four colour fields above.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The row starts next_scanline * width * 3 bytes in. For example, with width 6000, row 10
        // starts at byte 180000. The const_cast only satisfies JSAMPROW's type, because the
        // compressor reads the row.
        JSAMPROW row = const_cast<JSAMPROW>(rgbTopDown + size_t(cinfo.next_scanline) * size_t(width) * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

extern "C" bool JpegReferenceDecode(const unsigned char* data, unsigned long size, int* width, int* height) {
    jpeg_decompress_struct cinfo;
    ErrorJump err;
    cinfo.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = JumpOnError;
    // Same error path as the encoder: any libjpeg error from the calls below lands here.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    // TRUE makes a stream without an image an error, which also jumps back to the setjmp.
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // The row belongs to the library's pool: nothing to free on an error.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                               cinfo.output_width * JDIMENSION(cinfo.output_components), 1);
    while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, row, 1);
    *width = int(cinfo.output_width);
    *height = int(cinfo.output_height);
    // Every row has been read into the single row buffer and discarded, so only the dimensions
    // reach the caller.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}
