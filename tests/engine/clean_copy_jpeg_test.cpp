// Clean copies of JPEG photos: each place the JPEG cleaner takes a location out of.
#include "clean_copy_support.hpp"

using namespace parvula;
using namespace parvula::test;

TEST(PhotoWorker, AJpegCopyLosesItsLocationWhereverThePhotoKeepsIt) {
    // An extended XMP packet in two pieces and a second picture with its own EXIF after the
    // first.
    expect_exif_place_gone({"place_more.jpg"});
    // The second picture's own EXIF had the place too, in binary.
    ASSERT_NE(read_file(media("place_more.jpg")).rfind(rationals({48, 1, 51, 1, 29, 1})),
              read_file(media("place_more.jpg")).find(rationals({48, 1, 51, 1, 29, 1})));
}

TEST(PhotoWorker, AJpegCopyIsCleanedWhereverItsPlaceHides) {
    expect_cleaned_or_refused({
        {"place_ifd1.jpg", "NIKON CORPORATION"},  // the GPS pointer in IFD1
        {"place_coverage.jpg", "Spring holiday"},  // positions in dc:coverage and xmp:Label
    });
}
