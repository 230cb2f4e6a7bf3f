// GIF codec: GIF87a and GIF89a in, GIF89a out.
//
// Reading delivers one frame (the image's `frame`, 0 by default) at its own
// size, laid over the previous picture when the previous frame asked to be
// left in place; files without a global colour table whose first frame does
// not cover the screen (such as the true-colour files this codec writes) are
// composed into one 24-bit picture of the screen's size.
//
// Writing: a palette image becomes a single-image GIF89a file whose code
// stream comes from one of three writers chosen by `encodeOption`: 0 (the
// default) run-length, 1 uncoded, 2 LZW. A 24-bit image is cut into tiles of
// 17 x 15 pixels, each with a local table holding its exact colours.
// Several images can be written as an animation.
#pragma once

#include "image/io/ByteStream.h"
#include "image/core/Image.h"

// A GIF colour table as read from a file.
struct tag_TabCol {
    int count;  // entries, 0 when the table is absent
    rgb_color colors[256];
};

class GifImage : public Image {
public:
    GifImage();
    ~GifImage() override;

    // Reads frame `frame` from the stream's current position; sets numFrames.
    // False (image unchanged) for a wrong signature, a frame out of range or a
    // damaged stream.
    bool Decode(ByteStream* stream);
    // Writes this image as a single-image GIF89a file.
    bool Encode(ByteStream* stream);
    // Writes `count` palette images as an animation: logical screen covering
    // every frame, global table from the first image, per frame a graphic
    // control block (this object's disposal method, the frame's delay and
    // transparent index) and its own offsets; `localColorMaps` gives every
    // frame its own table. A loop extension is written when loops != 1.
    bool Encode(ByteStream* stream, Image** images, int count, bool localColorMaps = false);

    // Comment: at most 255 characters are kept.
    void SetComment(const char* text);
    // Copies the comment (with its terminator, at most 256 bytes) to `text`.
    void GetComment(char* text) const;
    const char* GetComment() const { return comment_; }
    void SetLoops(int loops) { loops_ = loops; }
    int GetLoops() const { return loops_; }
    void SetDisposalMethod(int method) { disposal_ = method & 7; }
    int GetDisposalMethod() const { return disposal_; }

private:
    char comment_[256];
    int loops_;
    int disposal_;
};
