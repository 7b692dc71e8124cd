#pragma once
// The mosaic keywords of one-shot-colour FITS files: BAYERPAT (or COLORTYP
// when it names a Bayer cell), XBAYROFF / YBAYROFF (or BAYOFFX / BAYOFFY),
// ROWORDER 'TOP-DOWN' / 'BOTTOM-UP'. Read from the primary header and
// written back, so a calibrated mosaic stays a mosaic for other programs.

#include <string>

#include "core/formats/byte_source.h"
#include "core/image/bayer_pattern.h"
#include "core/image/image_type.h"

// The pattern the header cards (up to END) describe. Kept only for a grey
// picture (`grey`): a colour picture carries no mosaic.
// A card with an unknown pattern word is ignored. Without ROWORDER the row
// order is AssumedBottomUp().
BayerPattern ReadFitsBayerCards(ByteSource& source, bool grey);

// The cards of a grey picture's pattern (none without one), appended to `header`.
void AppendFitsBayerCards(std::string& header, const BayerPattern& bayer, ImageType type);
