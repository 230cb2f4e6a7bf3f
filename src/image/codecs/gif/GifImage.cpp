// GifImage: the object's own state. The reader is in GifDecode.cpp, the
// writers in GifEncode.cpp.
#include "image/codecs/gif/GifImage.h"

#include <cstring>

GifImage::GifImage() : Image(2), loops_(0), disposal_(0) { comment_[0] = '\0'; }

GifImage::~GifImage() = default;

void GifImage::SetComment(const char* text) {
    if (text == nullptr) text = "";
    size_t n = std::strlen(text);
    if (n > sizeof(comment_) - 1) n = sizeof(comment_) - 1;
    std::memcpy(comment_, text, n);
    comment_[n] = '\0';
}

void GifImage::GetComment(char* text) const {
    if (text != nullptr) std::memcpy(text, comment_, std::strlen(comment_) + 1);
}
