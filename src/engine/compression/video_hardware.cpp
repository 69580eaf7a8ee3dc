/*
 * Finds a graphics card that can encode a format by having FFmpeg run a tiny encode on it, and
 * turns the arguments of a software encode into ones for that card. A lookup builds a key from the
 * FFmpeg file, the format and the drivers, and runs the tests only when no answer is kept under
 * that key. The kept answers and the render folder are shared by all threads under one mutex,
 * taken by the public functions and not by the helpers. Rewriting arguments touches no shared
 * state.
 */
#include "engine/compression/video_hardware.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "engine/compression/tool_runner.hpp"
#include "engine/os/log.hpp"
#include "engine/os/process.hpp"

namespace parvula {

namespace {

using namespace std::chrono_literals;

// Not recursive: code that runs during a detection must not call find_hardware_encoder or
// set_render_node_folder, or it would deadlock.
std::mutex& state_mutex() {
    static std::mutex m;
    return m;
}
std::filesystem::path& render_folder() {
    static std::filesystem::path folder = "/dev/dri";
    return folder;
}
// Answers by FFmpeg, format and driver (see cache_key).
std::map<std::string, HardwareEncoder>& answers() {
    // Entries are not removed: a changed driver gives a new key beside the old one.
    static std::map<std::string, HardwareEncoder> kept;
    return kept;
}

constexpr const char* kNvidiaControl = "/dev/nvidiactl";

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::filesystem::path> render_nodes() {
    std::vector<std::filesystem::path> nodes;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty range instead of an
    // exception, so the result is no nodes.
    for (const auto& entry : std::filesystem::directory_iterator(render_folder(), ec))
        if (entry.path().filename().string().starts_with("renderD")) nodes.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the cache key stable and makes detect try the
    // nodes in the same order each time.
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

// Which driver serves a render node (its kernel module), "" when it cannot be told.
std::string node_driver(const std::filesystem::path& node) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/sys/class/drm" / node.filename() / "device/driver", ec);
    // The link ends in the driver's name: a target of "../../bus/pci/drivers/amdgpu" gives
    // "amdgpu".
    return ec ? std::string() : target.filename().string();
}

// The FFmpeg file (path, identity and change time), the format, each render node with its
// driver and NVIDIA's driver version: another FFmpeg or driver is asked again.
std::string cache_key(const std::filesystem::path& ffmpeg, std::string_view format) {
    std::ostringstream key;
    key << ffmpeg.string() << '\n' << format << '\n';
    struct stat st {};
    // When stat fails this line is left out, and the key rests on the path and the drivers.
    if (::stat(ffmpeg.c_str(), &st) == 0)
        key << st.st_dev << ':' << st.st_ino << ':' << st.st_size << ':' << st.st_mtim.tv_sec << '.'
            << st.st_mtim.tv_nsec << '\n';
    for (const auto& node : render_nodes()) key << node.string() << '=' << node_driver(node) << '\n';
    key << file_text("/proc/driver/nvidia/version");
    return key.str();
}

bool device_opens(const std::filesystem::path& device) {
    // Opened for reading and writing, so a node this user may not use counts as absent.
    const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The encoder names FFmpeg lists ("-encoders": " V....D h264_vaapi  H.264/AVC (VAAPI)").
std::vector<std::string> listed_encoders(const std::string& ffmpeg) {
    CaptureOptions options;
    options.time_limit = 10s;
    auto run = run_captured(ffmpeg, {"-hide_banner", "-nostdin", "-encoders"}, false, options);
    std::vector<std::string> names;
    // A failed or timed-out listing reads as no encoders, so detect then finds no card.
    if (!run || !run->exited_zero()) return names;
    std::istringstream lines(run->out);
    std::string flags, name, rest;
    // Takes the first two words and drops the rest of the line, so a description is not read as a
    // name. Legend lines such as "A..... = Audio" add a harmless "=".
    while (lines >> flags >> name) {
        names.push_back(name);
        std::getline(lines, rest);
    }
    return names;
}

// Encodes 0.2 s of grey with `codec` (after `before`, the device options), as a real encode
// is run: at the tools' priority, with its memory cap for the card and its environment.
bool test_encode(const std::string& ffmpeg, std::vector<std::string> before, const std::string& codec,
                 std::vector<std::string> codec_args) {
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-loglevel", "error"};
    args.insert(args.end(), before.begin(), before.end());
    // FFmpeg applies options to the file that follows them, so the order is device, input, codec
    // options, output. At 25 frames per second, 0.2 s is five frames, and the null output discards
    // them.
    args.insert(args.end(), {"-f", "lavfi", "-i", "color=c=gray:s=256x256:r=25:d=0.2"});
    args.insert(args.end(), codec_args.begin(), codec_args.end());
    args.insert(args.end(), {"-c:v", codec, "-f", "null", "-"});
    const auto environment = encoder_environment();
    const auto limits = encoder_limits(EncoderCap::data);
    CaptureOptions options;
    options.time_limit = 20s;
    options.data_limit = limits.data_limit;
    // Only the address is passed, so `environment` has to outlive the run.
    options.environment = &environment;
    auto run = run_captured(ffmpeg, args, false, options);
    return run && run->end == RunEnd::exited && run->exited_zero();
}

// The first encoder that passes its test wins: VAAPI on each node that opens, in sorted order,
// then NVENC.
HardwareEncoder detect(const std::string& ffmpeg, VideoFormat format) {
    const std::string codec_name(word_of(format));
    // No device, no card: FFmpeg is not even asked.
    std::vector<std::filesystem::path> nodes;
    for (const auto& node : render_nodes())
        if (device_opens(node)) nodes.push_back(node);
    const bool nvidia = device_opens(kNvidiaControl);
    if (nodes.empty() && !nvidia) return {};
    const auto listed = listed_encoders(ffmpeg);
    auto lists = [&](const std::string& name) { return std::find(listed.begin(), listed.end(), name) != listed.end(); };
    if (lists(codec_name + "_vaapi"))
        for (const auto& node : nodes) {
            // VAAPI encodes frames held in the card's memory, hence the upload filter; NVENC below
            // takes ordinary frames and needs no device path.
            if (test_encode(ffmpeg, {"-vaapi_device", node.string()}, codec_name + "_vaapi",
                            {"-vf", "format=nv12,hwupload", "-qp", "25"}))
                return {VideoHardware::vaapi, node.string()};
        }
    if (nvidia && lists(codec_name + "_nvenc") &&
        test_encode(ffmpeg, {}, codec_name + "_nvenc", {"-pix_fmt", "yuv420p", "-rc", "constqp", "-qp", "25"}))
        return {VideoHardware::nvenc, {}};
    return {};
}

// Removes `flag` and the value after it, if there.
void drop_option(std::vector<std::string>& args, std::string_view flag) {
    auto at = std::find(args.begin(), args.end(), flag);
    if (at != args.end() && at + 1 != args.end()) args.erase(at, at + 2);
}

// Points into `args`: use it before anything is inserted or erased.
std::string* option_value(std::vector<std::string>& args, std::string_view flag) {
    auto at = std::find(args.begin(), args.end(), flag);
    return at != args.end() && at + 1 != args.end() ? &*(at + 1) : nullptr;
}

}  // namespace

// These words are also the endings of FFmpeg's encoder names, as hardware_video_args joins them.
std::string_view hardware_name(VideoHardware hardware) {
    switch (hardware) {
        case VideoHardware::vaapi: return "vaapi";
        case VideoHardware::nvenc: return "nvenc";
        case VideoHardware::none: break;
    }
    return "";
}

void set_render_node_folder(std::filesystem::path folder) {
    std::lock_guard lock(state_mutex());
    // Kept answers need no clearing, since the key lists the nodes found in the folder.
    render_folder() = std::move(folder);
}

HardwareEncoder find_hardware_encoder(const AppHandle& app, VideoFormat format) {
    auto ffmpeg = app.resolve_resource("resources/ffmpeg");
    if (!ffmpeg) return {};
    // One detection at a time: a run and the page asking at once share the answer.
    std::lock_guard lock(state_mutex());
    // Built at every call, even for a known answer, so a driver change is noticed while the
    // application runs.
    const auto key = cache_key(*ffmpeg, word_of(format));
    if (auto known = answers().find(key); known != answers().end()) return known->second;
    auto found = detect(ffmpeg->string(), format);
    if (found.kind != VideoHardware::none)
        log_line(LogStream::out, "videos in " + std::string(word_of(format)) + " are encoded with " +
                                     std::string(hardware_name(found.kind)) +
                                     (found.device.empty() ? "" : " on " + found.device));
    // "None" is kept as well, so a machine without a usable card is not tested again until its key
    // changes.
    answers().emplace(key, found);
    return found;
}

VideoHardware detect_video_hardware(const AppHandle& app) {
    // HEVC is asked only when H.264 finds nothing, so a card that encodes just HEVC is still
    // reported.
    for (VideoFormat format : {VideoFormat::h264, VideoFormat::hevc})
        if (auto found = find_hardware_encoder(app, format); found.kind != VideoHardware::none) return found.kind;
    return VideoHardware::none;
}

// Works on its own copy: compress_video keeps the software arguments for its second attempt on the
// processor.
std::vector<std::string> hardware_video_args(std::vector<std::string> args, const HardwareEncoder& encoder,
                                             const CompressionSettings& settings) {
    const bool hevc = settings.video_format == VideoFormat::hevc;
    const HardwareGrades& grades = hevc ? kHevcHardwareGrades : kH264HardwareGrades;
    const int qp = settings.quality == Quality::best  ? grades.best
                   : settings.quality == Quality::good ? grades.good
                                                       : grades.great;
    const std::string codec = std::string(hevc ? "hevc" : "h264") + "_" + std::string(hardware_name(encoder.kind));
    if (auto* value = option_value(args, "-c:v")) *value = codec;
    // Replaced in place, so the output path stays last and the NVENC branch can find "-qp".
    if (auto crf = std::find(args.begin(), args.end(), "-crf"); crf != args.end() && crf + 1 != args.end()) {
        *crf = "-qp";
        *(crf + 1) = std::to_string(qp);
    }
    // x265's own options mean nothing to the card's encoder.
    drop_option(args, "-x265-params");
    drop_option(args, "-profile:v");
    if (encoder.kind == VideoHardware::vaapi) {
        // Scaled on the processor, then handed to the card as NV12.
        drop_option(args, "-pix_fmt");
        drop_option(args, "-preset");
        // The upload has to end the chain, as the filters before it work in ordinary memory:
        // "scale=-1:-1" becomes "scale=-1:-1,format=nv12,hwupload".
        if (auto* filter = option_value(args, "-vf")) *filter += ",format=nv12,hwupload";
        args.insert(args.begin(), {"-vaapi_device", encoder.device});
    } else if (auto* preset = option_value(args, "-preset")) {
        // NVENC's presets, p1 (fastest) to p7, by speed as the software ones.
        *preset = settings.speed == Speed::fast ? "p5" : settings.speed == Speed::ultra_fast ? "p3" : "p4";
        auto at = std::find(args.begin(), args.end(), "-qp");
        // Sets constant-QP rate control just ahead of the value: "-qp 25" becomes "-rc constqp -qp
        // 25".
        if (at != args.end()) args.insert(at, {"-rc", "constqp"});
    }
    return args;
}

}  // namespace parvula
