// Clean copies of films: their metadata boxes cleaned, and their own tracks refused when they
// carry a position.
#include "clean_copy_support.hpp"

using namespace parvula;
using namespace parvula::test;

TEST(PhotoWorker, AFilmCopyIsCleanedOrRefusedWhereverItsPlaceHides) {
    expect_cleaned_or_refused({
        {"place_subtitles.mp4", nullptr},  // subtitles with a drone's position
        {"place_gpmd.mp4", nullptr},  // an action camera's GPS stream
        {"place_comment.mp4", "Spring holiday"},  // a film's comment with a position
    });
}
