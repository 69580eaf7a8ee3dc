// Every test reads the generated media in place at some point; none may change them.
#include "support.hpp"

namespace {

class GeneratedMediaUnchanged : public ::testing::Environment {
public:
    void SetUp() override { before_.add(PARVULA_TEST_MEDIA_DIR); }
    void TearDown() override { before_.expect_unchanged(); }

private:
    parvula::test::InputSnapshot before_;
};

[[maybe_unused]] auto* const registered = ::testing::AddGlobalTestEnvironment(new GeneratedMediaUnchanged);

}  // namespace
