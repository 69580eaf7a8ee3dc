#pragma once
// The choices a run is made with. The page gives each as text; it is read once, here, into
// what the encoders act on, and the text is kept as given, for where it is echoed back. A text
// that names no choice stands for the middle one (the default's grade, the reducing size, the
// middle speed, H.264): an encode never fails for an unknown word.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace parvula {

enum class Quality { best, great, good };
enum class SizeChoice { original, reduced, max_3840, max_2560, max_1920 };
enum class Speed { fast, super_fast, ultra_fast };
enum class VideoFormat { h264, hevc };

// Each choice's words, and what a word that names none stands for.
template <typename E>
struct ChoiceWords;
template <>
struct ChoiceWords<Quality> {
    static constexpr std::array<std::pair<std::string_view, Quality>, 3> words{
        {{"best", Quality::best}, {"great", Quality::great}, {"good", Quality::good}}};
    static constexpr Quality otherwise = Quality::great;
};
template <>
struct ChoiceWords<SizeChoice> {
    static constexpr std::array<std::pair<std::string_view, SizeChoice>, 5> words{
        {{"original", SizeChoice::original},
         {"reduced", SizeChoice::reduced},
         {"max-3840", SizeChoice::max_3840},
         {"max-2560", SizeChoice::max_2560},
         {"max-1920", SizeChoice::max_1920}}};
    static constexpr SizeChoice otherwise = SizeChoice::reduced;
};
template <>
struct ChoiceWords<Speed> {
    static constexpr std::array<std::pair<std::string_view, Speed>, 3> words{
        {{"fast", Speed::fast}, {"super-fast", Speed::super_fast}, {"ultra-fast", Speed::ultra_fast}}};
    static constexpr Speed otherwise = Speed::super_fast;
};
template <>
struct ChoiceWords<VideoFormat> {
    static constexpr std::array<std::pair<std::string_view, VideoFormat>, 2> words{
        {{"h264", VideoFormat::h264}, {"hevc", VideoFormat::hevc}}};
    static constexpr VideoFormat otherwise = VideoFormat::h264;
};

// The choice `text` names exactly (no case folding, no trimming), if any.
template <typename E>
constexpr std::optional<E> choice_named(std::string_view text) {
    for (const auto& [word, value] : ChoiceWords<E>::words)
        if (word == text) return value;
    return std::nullopt;
}

// The word for a choice.
template <typename E>
constexpr std::string_view word_of(E value) {
    for (const auto& [word, v] : ChoiceWords<E>::words)
        if (v == value) return word;
    return {};
}

// A choice as given (text) and as it acts (value).
template <typename E>
class Choice {
public:
    Choice(std::string text) : text_(std::move(text)), value_(choice_named<E>(text_).value_or(ChoiceWords<E>::otherwise)) {}
    Choice(const char* text) : Choice(std::string(text)) {}
    Choice(E value) : text_(word_of(value)), value_(value) {}

    E value() const { return value_; }
    const std::string& text() const { return text_; }
    // Whether the text named a choice rather than standing for one.
    bool known() const { return choice_named<E>(text_).has_value(); }

    bool operator==(const Choice& o) const { return text_ == o.text_; }
    bool operator==(E value) const { return value_ == value; }

private:
    std::string text_;
    E value_;
};

}  // namespace parvula
