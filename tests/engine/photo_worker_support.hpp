/*
 * Opens the files for a clean copy, has a photo worker make it and hands back the outcome with the
 * bytes written, and turns outcomes into text for assertions.
 */
#pragma once
// The real photo worker run from a test: a clean copy made, and what a failure says.
#include <fcntl.h>

#include <atomic>
#include <string>
#include <utility>
#include <variant>

#include "engine/compression/compress.hpp"
#include "engine/compression/input_file.hpp"
#include "engine/compression/photo_workers.hpp"
#include "support.hpp"

namespace parvula::test {

inline std::string text_of(const CompressionOutcome& r) { return r.ok() ? "ok" : r.error().text(); }

struct Clean {
    CompressionOutcome outcome;
    std::string result;
};

// The output must not exist yet, since O_EXCL refuses an existing file. If the input cannot be
// opened, the expectation fails but the call still goes on with -1.
inline Clean clean_copy(const AppHandle& app, const fs::path& input, const fs::path& output) {
    std::atomic<bool> stop{false};
    auto in = open_input(input.string());
    EXPECT_TRUE(in.ok());
    UniqueFd out(open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    auto outcome = clean_copy_in_worker(app, in ? in->get() : -1, out.get(), WorkerLimits{}, stop);
    return {std::move(outcome), read_file(output)};
}

inline std::string detail_of(const CompressionOutcome& r) {
    if (r.ok()) return "";
    return r.error().detail;
}

}  // namespace parvula::test
