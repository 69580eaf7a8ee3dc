// Clean copies of PNG photos: each place the PNG cleaner takes a location out of.
#include "clean_copy_support.hpp"

using namespace parvula;
using namespace parvula::test;

TEST(PhotoWorker, APngCopyLosesItsLocationWhereverThePhotoKeepsIt) {
    // EXIF in hex in a PNG text chunk (readers decode it; its bytes show no place as they are).
    expect_exif_place_gone({"place_raw.png"});
}

TEST(PhotoWorker, APngCopyIsCleanedWhereverItsPlaceHides) {
    expect_cleaned_or_refused({
        {"place_trailer.png", "NIKON CORPORATION"},  // an eXIf chunk after IEND
        {"place_text.png", "Spring holiday"},  // a tEXt "GPS", a zTXt comment with degrees
    });
}
