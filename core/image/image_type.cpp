/*
 * Keeps the built-in image types in one table indexed by the ImageType value, and answers every
 * name, layer name, layer count and FITS keyword lookup from it.
 */
#include "core/image/image_type.h"

#include <cstdio>

namespace {

struct TypeRow {
    const char* keyword;
    const char* name;
    std::uint16_t count;
    const char* layers[4];
};

// The rows must stay in the order of the values 0 … 6, because both lookups index this table
// directly; USERDEFINED_IMAGE has count 0 because its layer count comes from Create's argument.
const TypeRow kTypes[] = {
    {"NO_IMAGE", "", 0, {}},
    {"BW_IMAGE", "Graubild", 1, {"Weiss"}},
    {"RGB_IMAGE", "RGB", 3, {"Rot", "Gruen", "Blau"}},
    {"LRGB_IMAGE", "LRGB", 4, {"Helligkeit", "Rot", "Gruen", "Blau"}},
    {"CMY_IMAGE", "CMY", 3, {"Tuerkis", "Magenta", "Gelb"}},
    {"USERDEFINED_IMAGE", "Benutzer", 0, {}},
    {"CMYK_IMAGE", "CMYK", 4, {"Schwarz", "Tuerkis", "Magenta", "Gelb"}},
};

}  // namespace

std::string UserLayerName(int index) {
    char text[32];
    // Index 0 gives "Layer #01" and index 31 gives "Layer #32"; the 32-byte buffer has room for
    // any int.
    std::snprintf(text, sizeof text, "Layer #%02i", index + 1);
    return text;
}

int GetTypeName(std::string* name, const ImageType* type, const std::uint16_t* layer,
                std::uint16_t* count) {
    // The row is null for a null type or for any value above CMYK_IMAGE, and then the name is
    // empty and the count is 0.
    const TypeRow* row = (type && *type <= CMYK_IMAGE) ? &kTypes[*type] : nullptr;
    if (name) {
        if (!row) {
            name->clear();
        } else if (layer && *type == USERDEFINED_IMAGE) {
            *name = UserLayerName(*layer);
        } else if (layer && *layer < row->count) {
            *name = row->layers[*layer];
        } else {
            *name = row->name;
        }
    }
    if (count) *count = row ? row->count : 0;
    // The result is 6 whatever the arguments are.
    return 6;
}

std::string GetTypeKeyword(ImageType type) {
    return type <= CMYK_IMAGE ? kTypes[type].keyword : "";
}
