/*
 * Calls the engine's commands by name with JSON text, as the page does, and checks the answers
 * along with the state they leave. The queue and the settings live in the engine, so a test fills
 * them first, makes calls that must be refused, and then reads them back under their locks to see
 * that nothing moved. Other tests go straight to the parts behind the commands: the message
 * limits, the worker pool, the guarded value, and the records with their JSON and error texts.
 * Those texts are compared exactly, so a changed word or key order fails here.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <optional>
#include <thread>

#include "engine/engine.hpp"
#include "app/command_table.hpp"
#include "support/page_calls.hpp"
#include "support/test_app.hpp"
#include "app/message_limits.hpp"

using namespace parvula;

namespace {

// Calls one command through a registry of the engine's commands and waits for its answer;
// nothing when no command has the name.
std::optional<test::Answer> call(Engine& engine, std::string_view name, std::string_view args = "{}") {
    // The registry is new for every call, but the state is in the engine passed in, so several
    // calls on one engine see each other's effects.
    test::PageCalls calls(engine, std::make_shared<test::TestApp>("/nonexistent"));
    return calls.call(name, args, std::chrono::seconds(20));
}

// The text the reader of `name`'s arguments gives, without running anything.
std::string argument_error(std::string_view name, std::string_view args) {
    // A reader does not throw on a bad argument: it remembers the failure, which is asked for once
    // the reading is done.
    ArgReader in(CallKind::command, name, args);
    // Only the setup command has a shape of its own here; any other name is read as a command that
    // takes one folder path.
    if (name == "setup_files_compression") {
        SetupFilesArgs read;
        from_args(in, read);
    } else {
        FolderArgs read;
        from_args(in, read);
    }
    return in.failed() ? in.error() : "";
}

}  // namespace

TEST(CallRegistry, OnlyTheExactNamesAreTaken) {
    Engine engine;
    // Near misses of real names: cut short, one letter too long, another case, a leading space,
    // singular for plural. A lookup by prefix, or one that trims or folds case, would let some of
    // them through.
    for (const char* name : {"", "scan", "scan_folderx", "Scan_folder", "get_folder_sizes", "stop_compressio",
                             " scan_folder", "setup_files_compression_", "start_compression2",
                             "stop_folder_scam", "get_saved_setting", "Get_saved_settings", "save_setting",
                             "collect_file"}) {
        EXPECT_FALSE(call(engine, name).has_value()) << name;
    }
    EXPECT_EQ(command_not_found_text("scan_folderx"), "command scan_folderx not found");
    test::PageCalls calls(engine, std::make_shared<test::TestApp>("/nonexistent"));
    // The names are compared in order, which is alphabetical. A new command has to be added to
    // this list at its place.
    EXPECT_EQ(calls.registry().names(),
              (std::vector<std::string>{"collect_files", "get_folder_size", "get_saved_settings", "get_video_encoders",
                                        "put_originals_back", "save_settings", "scan_folder", "setup_files_compression",
                                        "start_compression", "stop_compression", "stop_folder_scan"}));
}

TEST(CallRegistry, StopCommandsReachTheirOwnWorkAndAnswerNullAtOnce) {
    Engine engine;
    // The handle is kept because its stop flag is what the command has to set.
    auto scan = engine.begin_scan();
    *engine.queue().lock() = QueuedRun{"/out", {}};
    // Takes the pointer to the run's flag now, so the flag can be watched later without the
    // queue's lock. The guard is a temporary and is released at the end of this statement, before
    // any command runs.
    auto queued_stop = engine.queue().lock()->value().stop;
    // The arguments are not JSON and the call still succeeds: this command takes none, so it must
    // not fail on reading them.
    auto a = call(engine, "stop_folder_scan", "not even json");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->ok);
    EXPECT_TRUE(a->value.is_null());
    EXPECT_TRUE(scan.stop->load());
    // Stopping the scan must leave the queued run alone; its flag goes up only after
    // stop_compression below.
    EXPECT_FALSE(queued_stop->load());
    a = call(engine, "stop_compression");
    ASSERT_TRUE(a && a->ok);
    EXPECT_TRUE(queued_stop->load());
}

TEST(CallRegistry, ArgumentErrorsNameTheKeyAndTheCommandAndLeaveStateAlone) {
    Engine engine;
    {
        // The braces end this guard before the commands are called. Held any longer, it would
        // block a command that needs the queue, and also the lock taken at the end of this test.
        auto state = engine.queue().lock();
        *state = QueuedRun{"/out", {CompressibleFile{"/in/a.jpg", "/out/a.jpg", 1, false, true}}};
    }
    *engine.settings().lock() = CompressionSettings{"best", "original", "ultra-fast"};

    // A call that must be refused, and the argument its error must name. A fault inside the
    // settings is reported under "settings", not under the inner field. Keys are matched by exact
    // case, so "folderpath" counts as missing, and a field given twice is an error rather than the
    // last one winning.
    struct Case {
        const char* name;
        const char* args;
        const char* key;
    } cases[] = {
        {"get_folder_size", "{}", "folderPath"},
        {"get_folder_size", R"({"folderPath": 7})", "folderPath"},
        {"scan_folder", R"({"folderpath": "/tmp"})", "folderPath"},
        {"setup_files_compression", R"({"filePaths": [], "settings": {}})", "outFolderPath"},
        {"setup_files_compression", R"({"outFolderPath": "/o", "filePaths": ["/a", 3],
            "settings": {"quality": "great", "size": "reduced", "speed": "fast"}})", "filePaths"},
        {"setup_files_compression", R"({"outFolderPath": "/o", "filePaths": [],
            "settings": {"quality": 1, "size": "reduced", "speed": "fast"}})", "settings"},
        {"setup_files_compression", R"({"outFolderPath": "/o", "filePaths": [],
            "settings": {"quality": "good", "size": "reduced"}})", "settings"},
        {"setup_files_compression", R"({"outFolderPath": "/o", "filePaths": [],
            "settings": {"quality": "good", "quality": "best", "size": "reduced", "speed": "fast"}})", "settings"},
        // A run's own settings are read as a setup's; a bad one starts nothing.
        {"start_compression", R"({"settings": {"quality": "good", "size": "reduced"}})", "settings"},
        {"start_compression", R"({"settings": {"quality": "good", "size": "reduced", "speed": "fast",
            "replace_originals": "yes"}})", "settings"},
    };
    for (const auto& c : cases) {
        auto a = call(engine, c.name, c.args);
        // An empty answer would mean that no command has the name, and the lines below would then
        // read through nothing.
        ASSERT_TRUE(a) << c.args;
        EXPECT_FALSE(a->ok) << c.args;
        ASSERT_TRUE(a->value.is_string());
        auto text = a->value.get<std::string>();
        // Only the quoted key and the command's name are looked for, so the rest of the wording is
        // free to change.
        EXPECT_NE(text.find(std::string("`") + c.key + "`"), std::string::npos) << text;
        EXPECT_NE(text.find(c.name), std::string::npos) << text;
    }

    // The guard stays in a variable because several checks read through it. The output folder is
    // still the one stored at the start, so the refused setups did not replace the queued run.
    auto state = engine.queue().lock();
    ASSERT_TRUE(state->has_value());
    EXPECT_EQ((*state)->output_folder, "/out");
    auto settings = engine.settings().lock();
    EXPECT_EQ(*settings, (CompressionSettings{"best", "original", "ultra-fast"}));
}

TEST(CallRegistry, APathHoldingNulIsAnArgumentErrorInEveryCommand) {
    Engine engine;
    *engine.settings().lock() = CompressionSettings{"best", "original", "ultra-fast"};
    // Valid settings that complete each setup below, so that the path is the only thing wrong with
    // it.
    const std::string settings = R"("settings": {"quality": "good", "size": "reduced", "speed": "fast"})";
    struct Case {
        const char* name;
        std::string args;
        const char* key;
    } cases[] = {
        {"get_folder_size", R"({"folderPath": "/tmp\u0000/etc"})", "folderPath"},
        {"scan_folder", R"({"folderPath": "/tmp/\u0000"})", "folderPath"},
        {"setup_files_compression", R"({"outFolderPath": "/tmp/out\u0000x", "filePaths": [], )" + settings + "}",
         "outFolderPath"},
        {"setup_files_compression",
         R"({"outFolderPath": "/tmp/out", "filePaths": ["/tmp/a.jpg\u0000x.jpg"], )" + settings + "}", "filePaths"},
        {"setup_files_compression",
         R"({"outFolderPath": "/tmp/out", "filePaths": ["/tmp/a.jpg", "\u0000"], )" + settings + "}", "filePaths"},
    };
    for (const auto& c : cases) {
        auto a = call(engine, c.name, c.args);
        ASSERT_TRUE(a) << c.args;
        EXPECT_FALSE(a->ok) << c.args;
        EXPECT_EQ(a->value, std::string("invalid args `") + c.key + "` for command `" + c.name +
                                "`: a path must not contain a NUL byte");
        // The argument reader alone gives the same text, which shows that the refusal comes from
        // reading the arguments and not from the command's work.
        EXPECT_EQ(nlohmann::json(argument_error(c.name, c.args)), a->value);
    }
    // The queue was empty at the start and still is: no refused setup stored a run.
    EXPECT_FALSE(engine.queue().lock()->has_value());
    auto stored = engine.settings().lock();
    EXPECT_EQ(*stored, (CompressionSettings{"best", "original", "ultra-fast"}));
}

TEST(CallRegistry, ArgumentsOverTheMessageLimitsAreRefusedBeforeParsing) {
    Engine engine;
    // The brackets are never closed, so a parser would have its own complaint about this text. The
    // answer must be about the depth, which shows that the limit is checked first.
    const std::string deep = R"({"folderPath": )" + std::string(50000, '[');
    // The path alone fills the whole allowance; the key, quotes and braces around it push the
    // message over.
    const std::string wide = R"({"folderPath": ")" + std::string(kMaxMessageBytes, 'a') + "\"}";
    for (const auto& [args, why] : {std::pair{deep, "message nested too deeply (at most 32 levels)"},
                                     std::pair{wide, "message too large"}}) {
        for (const char* name : {"get_folder_size", "scan_folder", "setup_files_compression"}) {
            auto a = call(engine, name, args);
            ASSERT_TRUE(a);
            EXPECT_FALSE(a->ok);
            EXPECT_NE(a->value.get<std::string>().find(why), std::string::npos) << a->value;
            // A refusal for size or depth has the same opening as any other argument error, so the
            // page can treat both alike.
            EXPECT_EQ(a->value.get<std::string>().rfind("invalid args `", 0), 0u) << a->value;
        }
    }
}

TEST(MessageLimits, NestingIsCountedOutsideStringsAndSizeIsBounded) {
    // Opens and closes the given number of arrays, one inside the other: 2 gives "[[]]".
    auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // Both limits are inclusive: 32 levels pass and 33 do not, 4194304 bytes pass and one more
    // does not. Only depth and length matter here, so an empty text, lone closers and plain spaces
    // are accepted although they are not JSON.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {R"({"name": "x", "args": {"settings": {"quality": "good"}}})", true},
        {nested(kMaxMessageDepth), true},
        {nested(kMaxMessageDepth + 1), false},
        {std::string(50000, '['), false},
        {std::string(50000, '{'), false},
        {"\"" + std::string(50000, '[') + "\"", true},             // inside a string
        {"\"\\\"" + std::string(50000, '[') + "\"", true},     // after an escaped quote, still inside
        {std::string(100000, ']') + nested(kMaxMessageDepth), true},  // stray closers give no credit
        {std::string(kMaxMessageBytes, ' '), true},
        {std::string(kMaxMessageBytes + 1, ' '), false},
    };
    for (const auto& [text, ok] : cases) {
        // No error means the text is within the limits, hence the negation. The message shows only
        // the first 80 characters, since some cases are megabytes long.
        EXPECT_EQ(!message_limit_error(text), ok) << text.substr(0, 80) << " (" << text.size() << " bytes)";
    }
    // The limit is 4 * 1024 * 1024 = 4194304 bytes, and the text gives the actual size, here one
    // byte more.
    EXPECT_EQ(message_limit_error(std::string(kMaxMessageBytes + 1, ' ')),
              "message too large: 4194305 bytes (at most 4194304)");
    EXPECT_EQ(message_limit_error(nested(40)), "message nested too deeply (at most 32 levels)");
}

TEST(CallRegistry, SettingsIgnoreExtraKeys) {
    auto parsed = settings_from_json(nlohmann::json::parse(
        R"({"quality": "Best", "size": "original", "speed": "", "extra": 1})"));
    ASSERT_TRUE(parsed);
    // This reader checks the types of the fields and not their values: "Best" and an empty speed
    // are taken as they stand. Refusing unknown values is left to the settings store, which does
    // so on loading and on saving.
    EXPECT_EQ(*parsed, (CompressionSettings{"Best", "original", ""}));
    // Fixes the defaults a run has when nothing was chosen.
    EXPECT_EQ(CompressionSettings{}, (CompressionSettings{"great", "reduced", "fast", false}));

    // "keep_location" may be left out, and is a boolean when given.
    struct Case {
        const char* json;
        std::optional<bool> keep;  // none: refused
    } cases[] = {
        {R"({"quality": "good", "size": "original", "speed": "fast", "keep_location": true})", true},
        {R"({"quality": "good", "size": "original", "speed": "fast", "keep_location": false})", false},
        {R"({"quality": "good", "size": "original", "speed": "fast", "keep_location": "yes"})", std::nullopt},
        {R"({"quality": "good", "size": "original", "speed": "fast", "keep_location": 1})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = settings_from_json(nlohmann::json::parse(c.json));
        // Must stop the test on a mismatch, because the lines below read either the value or the
        // error, whichever the case expects.
        ASSERT_EQ(static_cast<bool>(got), c.keep.has_value()) << c.json;
        if (c.keep) EXPECT_EQ(got->keep_location, *c.keep) << c.json;
        else EXPECT_EQ(got.error().text(), "invalid type for field `keep_location`: expected a boolean");
    }
}

TEST(WorkerPool, AJobThatThrowsIsReportedWithThePoolsText) {
    WorkerPool pool;
    std::promise<std::string> failure;
    // The second function is called with the text when the job throws. It runs apart from this
    // thread, so the text comes back through a promise.
    pool.submit([] { throw std::runtime_error("boom"); }, [&](std::string text) { failure.set_value(text); });
    EXPECT_EQ(failure.get_future().get(), "background job failed: boom");
}

TEST(WorkerPool, ASecondJobDoesNotWaitBehindALongFirstOne) {
    WorkerPool pool;
    // The first job is there only to make the pool start a thread, which then has to be found
    // idle.
    std::promise<void> warmed;
    pool.submit([&] { warmed.set_value(); }, [](std::string) {});
    warmed.get_future().wait();
    // The job signals before its thread has gone back to waiting, so the count may still be 0 just
    // after. This looks again every 10 ms, up to 500 times, which is about five seconds.
    for (int i = 0; i < 500 && pool.idle_threads() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(pool.idle_threads(), 1u);

    // Both submitted before the idle thread wakes: the first holds its thread until the
    // second has run, which needs a thread of its own.
    std::promise<void> second_ran;
    // A shared future can be waited on from inside the first job, which takes it by reference.
    auto second = second_ran.get_future().share();
    std::promise<bool> first_saw_second;
    // The wait has an end: a pool that counted the one idle thread twice would leave the second
    // job queued behind this one, and after ten seconds the promise gets false instead of the test
    // hanging.
    pool.submit([&] { first_saw_second.set_value(second.wait_for(std::chrono::seconds(10)) == std::future_status::ready); },
                [](std::string) {});
    pool.submit([&] { second_ran.set_value(); }, [](std::string) {});
    EXPECT_TRUE(first_saw_second.get_future().get());
}

TEST(GuardedValue, ABrokenLockStaysBrokenAndFailsLaterJobs) {
    GuardedValue<int> value(1);
    try {
        // The guard is destroyed while the exception passes through this block, and that is what
        // marks the value as broken: its holder may have left it half changed. Here it already
        // holds 2.
        auto g = value.lock();
        *g = 2;
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(value.is_broken());
    // Asked twice, because a refused lock must not clear the mark; a second caller has to be
    // refused as well.
    EXPECT_THROW(value.lock(), LockBroken);
    EXPECT_THROW(value.lock(), LockBroken);

    // Through the pool, a job meeting the broken lock fails with the pool's text.
    WorkerPool pool;
    std::promise<std::string> failure;
    pool.submit([&] { *value.lock() = 3; }, [&](std::string text) { failure.set_value(text); });
    auto text = failure.get_future().get();
    // Only the pool's own opening is compared; what follows is the text of the lock's exception.
    EXPECT_EQ(text.rfind("background job failed: ", 0), 0u) << text;
}

TEST(Engine, ResetEmptiesTheQueueAndRestoresDefaultSettings) {
    Engine engine;
    *engine.queue().lock() = QueuedRun{"/out", {}};
    *engine.settings().lock() = CompressionSettings{"good", "original", "ultra-fast"};
    // Both guards above ended with their statements, so this thread holds no lock when reset needs
    // the queue and the settings.
    engine.reset();
    EXPECT_FALSE(engine.queue().lock()->has_value());
    EXPECT_EQ(*engine.settings().lock(), CompressionSettings{});
}

TEST(Records, JsonKeysInFieldOrder) {
    // The counts and sizes are all different, so two fields swapped in the JSON would show.
    FolderStats s{1, 2, 300000, 4, 5, 6, "/p_compressed"};
    EXPECT_EQ(to_json(s).dump(),
              R"({"image_count":1,"video_count":2,"total_image_size":300000,"total_video_size":4,)"
              R"("compressed_image_count":5,"compressed_video_count":6,"output_folder":"/p_compressed"})");
    // The time is the largest 64-bit unsigned number and must come out digit for digit, neither
    // rounded as a floating point number nor turned negative. One path holds quotes, which have to
    // be escaped. Of the two files, one has no output and no result size, the other no reason:
    // each gap is written as null, so the keys are the same for every file.
    CompressionResults r{"/o", 10, 5, 1, 0, 2, 7, {"/a.png", "/b \"q\".mov"}, 18446744073709551615ull,
                         {"FFmpeg process failed", "Not a regular file"},
                         {{"/a.png", std::nullopt, 3, std::nullopt, FileOutcome::failed, "The disk is full"},
                          {"/c.jpg", "/o/c.jpg", 9, 4, FileOutcome::compressed, std::nullopt}}};
    // The reasons and the account of each file come after the fields the page has always read,
    // and what a replacing run did after those.
    EXPECT_EQ(to_json(r).dump(),
              R"({"compressed_folder":"/o","original_size":10,"compressed_size":5,"compressed_images":1,)"
              R"("compressed_videos":0,"copied_files":2,"copied_files_size":7,)"
              R"("failed_files":["/a.png","/b \"q\".mov"],"time_taken":18446744073709551615,)"
              R"("failed_reasons":["FFmpeg process failed","Not a regular file"],)"
              R"("files":[{"input":"/a.png","output":null,"original_size":3,"result_size":null,"outcome":"failed",)"
              R"("reason":"The disk is full","replaced":false,"note":null},)"
              R"({"input":"/c.jpg","output":"/o/c.jpg","original_size":9,"result_size":4,)"
              R"("outcome":"compressed","reason":null,"replaced":false,"note":null}],)"
              R"("replaced_originals":0,"space_freed":0,"can_put_back":false})");
    // 0.25 is exact in binary, so its printed form does not depend on rounding.
    EXPECT_EQ(to_json(CompressionProgress{"/x.jpg", 2, 8, 0.25}).dump(),
              R"({"file_name":"/x.jpg","current":2,"total":8,"work_done":0.25})");
}

TEST(Records, DebugFormOfCompressionErrors) {
    // The debug form quotes and escapes the text, so a line break inside an error appears as \n
    // and the form stays on one line.
    EXPECT_EQ(debug_form(Error::command("FFmpeg process failed")), R"(CommandFailed("FFmpeg process failed"))");
    EXPECT_EQ(debug_form(Error::command("bad \"x\"\n")), R"(CommandFailed("bad \"x\"\n"))");
    EXPECT_EQ(debug_form(Error::io(2)),
              R"(IoError(Os { code: 2, message: "No such file or directory" }))");
}

TEST(Records, AnErrorsTextIsTheLineAUserSees) {
    EXPECT_EQ(Error::io(ENOSPC).text(), "No space left on device (os error 28)");
    // The detail follows the message after a colon; the same error without a detail, as in the
    // test above, is the bare message.
    EXPECT_EQ(Error::command("FFmpeg process failed", "moov atom not found").text(),
              "FFmpeg process failed: moov atom not found");
    EXPECT_EQ(Error::invalid("missing field `size`").text(), "missing field `size`");
    EXPECT_EQ(Error::unreadable_photo("Not a JPEG").text(), "The photo could not be decoded: Not a JPEG");
    EXPECT_EQ(Error::too_many_pixels().text(), kTooManyPixels);
    // Being stopped has no form of its own: it shows as a failed command with a fixed text.
    EXPECT_EQ(debug_form(Error::stopped()), R"(CommandFailed("Compression stopped by user"))");
}

TEST(Records, AlreadyCompressedThresholds) {
    // The limit is 200 * 1024 = 204800 bytes, and a photo of exactly that size does not count as
    // compressed.
    EXPECT_TRUE(image_is_compressed(204799));
    EXPECT_FALSE(image_is_compressed(204800));
    // For videos the size is weighed against the length: 1310720 bytes over 10 seconds is 131072
    // bytes a second, or 1048576 bits. One byte less falls below the limit.
    EXPECT_TRUE(video_is_compressed(1310719, 10.0));
    EXPECT_FALSE(video_is_compressed(1310720, 10.0));
    // Without a usable length there is no rate to judge by, so even a video of one byte counts as
    // not compressed. NaN needs its own line, because a test such as "length <= 0" is false for
    // it.
    EXPECT_FALSE(video_is_compressed(1, 0.0));
    EXPECT_FALSE(video_is_compressed(1, -1.0));
    EXPECT_FALSE(video_is_compressed(1, std::nan("")));
}
