// Clean copies of TIFF files: the TIFF cleaner knows one by its bytes, whatever its name.
#include "clean_copy_support.hpp"

using namespace parvula;
using namespace parvula::test;

TEST(PhotoWorker, ATiffCopyIsCleanedWhereverItsPlaceHides) {
    expect_cleaned_or_refused({
        {"place_tiff.jpg", "NIKON CORPORATION"},  // a TIFF named as a JPEG: GPS and maker note
    });
}
