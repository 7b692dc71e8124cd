#pragma once
// The composite builder's run: from a CompositeJob to the finished
// "Komposit" picture.
//
//  1. Reference: the first enabled entry (lists 0 … overall, in order; a
//     grey composite also walks its overlay list) that is open or whose file
//     opens; its list is the channel c.
//  2. Output: the job's type and N layers, trunc((W − 1)·f + 1) ×
//     trunc((H − 1)·f + 1), the reference's observation record.
//  3. Dark and flat images of every list that uses them are opened once.
//  4. The corrected reference fills the output with Resample (gains = its
//     factors, target layer c); the other exposures' B points are its points
//     times f; weight planes start at 1 in layer c.
//  5. Without artefact rejection every other enabled entry (lists c …
//     overall) is corrected and added with AlignAndAdd (factors unless
//     averaging, target layer = list index, overlay copied), one at a time.
//     With rejection or another combine mode, per channel j, the picture is
//     cut into horizontal strips (count from the memory limit, 64-bit
//     arithmetic); each exposure is added into a one-layer partial picture of
//     the strip and the partials are combined by CombineStrip.
//  6. Overlay images are painted into the overlay (AlignAndAdd mode 4).
//  7. Borders: the output is cut to FindCoveredRect when that exceeds 10
//     pixels each way (the rectangle's last column and row are left out).
//  8. RGB and LRGB: display weights from the ratios and the summed factors;
//     LRGB: the automatic bias. Both go into the picture's stored parameters.
// Failures are reported through CompositeReporter with the program's texts;
// exposures that cannot be opened are skipped silently.

#include <memory>
#include <string>

#include "core/compositing/composite_job.h"

struct NewDocumentRequest;

// What became of one exposure of the lists.
enum class ExposureOutcome {
    Reference,         // it started the composite
    Added,
    AddedUncorrected,  // dark or flat did not fit it (type or size): added without them
    NotOpened,         // its file could not be read
    NotDeveloped,      // no raw mosaic where the job debayers: left out
    NotAdded,          // the alignment refused it (no usable transform)
};

class CompositeReporter {
public:
    virtual ~CompositeReporter() = default;
    // An information message for the user.
    virtual void Message(const std::string& text) = 0;
    // Asked between exposures and strips: true ends the run without a
    // picture (the job itself is left as it was).
    virtual bool Cancelled() { return false; }
    // An enabled exposure of the lists was dealt with (once per exposure,
    // for the strip-wise stack when its first strip is done).
    virtual void ExposureDone(const CompositeEntry& /*entry*/, int /*list*/, ExposureOutcome /*outcome*/) {}
    // Before overlay image `entry` is painted: the program lets the user
    // choose filter and transparency (it may change `entry`); false skips it.
    virtual bool ConfirmOverlay(OverlayEntry& /*entry*/, CPicture& /*picture*/) { return true; }
    // An open picture was dark/flat corrected in place; `suffix` is the title
    // addition ("<Dunkelkorr.>" …). The program marks its document modified.
    virtual void PictureCorrected(CPicture& /*picture*/, const std::string& /*suffix*/) {}
    // A user-defined composite is finished; the program lets the user name
    // its layers here.
    virtual void EditLayerNames(CPicture& /*picture*/) {}
    // Overlay images are shown while their properties are asked: the program
    // opens the file of `entry` as a visible document and answers its picture
    // (null: the run reads the file itself, unseen) ...
    virtual CPicture* ShowOverlayImage(const OverlayEntry& /*entry*/) { return nullptr; }
    // ... and closes it again once it is painted (or skipped).
    virtual void OverlayImageDone(CPicture& /*picture*/) {}
};

// Where the composite is built. The command-line tool and the tests let the
// run keep pictures of its own; the desktop program builds into documents,
// so that the user sees the stack grow and the result is never copied.
class CompositeTarget {
public:
    virtual ~CompositeTarget() = default;
    // A picture built from `request` (BuildNewPicture); null when it cannot be made.
    virtual CPicture* Create(const NewDocumentRequest& request) = 0;
    // `picture` is no longer the result (replaced by its cropped copy, or the run gave up).
    virtual void Discard(CPicture* picture) = 0;
    // The picture changed: the reference or a further exposure (or strip) is in.
    virtual void Changed(CPicture& /*picture*/) {}
};

// The messages of the composite builder.
namespace composite_messages {
extern const char* const kNoImage;
extern const char* const kNotCreated;
extern const char* const kDarkFailed;
extern const char* const kFlatFailed;
extern const char* const kBiasFailed;
extern const char* const kNoWeights;
extern const char* const kCorrectionFailed;
extern const char* const kListsEmpty;
extern const char* const kDebayerNeedsRgb;
extern const char* const kDebayerFailed;
}  // namespace composite_messages

constexpr const char* kCompositeTitle = "Komposit";

// Runs the job; null when no picture was produced (the reason went to the reporter).
std::unique_ptr<CPicture> RunComposite(const CompositeJob& job, CompositeReporter& reporter);
// The same run, building in pictures of `target`: the finished picture (one
// of target's), or null.
CPicture* RunComposite(const CompositeJob& job, CompositeReporter& reporter, CompositeTarget& target);

// The strip count of the artefact rejection for `exposures` exposures of
// width × height within memoryMB megabytes: count·W·H·3 / limit + 1, at most
// one strip per 10 rows (a partial picture needs 10 rows).
int RejectionStripCount(std::uint64_t exposures, int width, int height, std::int32_t memoryMB);

// An exposure made available: an open picture in place, or one read here
// (owned, closed with this object).
struct OpenedPicture {
    CPicture* picture = nullptr;
    std::unique_ptr<CPicture> owned;
    bool fromFile() const { return owned != nullptr; }
};
// False when the entry's picture is empty or its file does not open.
bool OpenCompositeEntry(const CompositeEntry& entry, OpenedPicture& out);
// The composite's reference image: the first enabled entry (lists 0 … overall,
// in order; a grey composite then its overlay list, as list overall + 1) that
// is open or whose file opens. False when there is none.
bool FindCompositeReference(const CompositeJob& job, int& list, int& index, OpenedPicture& ref);

// Runs the reference search on the first n points of an entry, in place.
void RefineReferencePoints(CompositeEntry& entry, const CPicture& picture, int n, const RefSearchSet& params);
// The same for every entry of the job (lists and overlay), opening files as
// the reference point dialog does; entries whose file cannot be opened are
// dropped from their list. Returns the number dropped.
int RefineJob(CompositeJob& job, const RefSearchSet& params);
