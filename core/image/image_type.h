#pragma once
// Image types: how many layers a picture has, what they are called and how the
// display turns them into red, green and blue.

#include <cstdint>
#include <string>

using ImageType = std::uint16_t;

enum : ImageType {
    NO_IMAGE = 0,
    BW_IMAGE = 1,
    RGB_IMAGE = 2,
    LRGB_IMAGE = 3,
    CMY_IMAGE = 4,
    USERDEFINED_IMAGE = 5,
    CMYK_IMAGE = 6,
};

// Most layers a user-defined picture may have.
constexpr int kMaxUserLayers = 32;
// Longest layer name in characters.
constexpr int kMaxLayerNameLength = 64;

// The type's name (or, with a layer index the type names, that layer's name)
// into `name`; the count of layers the type fixes into `count` (0 for NO_IMAGE
// and USERDEFINED_IMAGE). Any argument may be null. Returns 6, the number of
// types NO_IMAGE … USERDEFINED_IMAGE, which the "new picture" dialog lists.
int GetTypeName(std::string* name, const ImageType* type, const std::uint16_t* layer,
                std::uint16_t* count);

// The FITS keyword of a type (CIMGTYPE); empty above CMYK_IMAGE.
std::string GetTypeKeyword(ImageType type);

// The name "Layer #nn" of a user-defined layer, index counted from 0.
std::string UserLayerName(int index);
