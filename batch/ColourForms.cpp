/*
 * Sorts a colour's text into one of four kinds by its spelling, and works out the value when the
 * text is made of numbers. The tests run from the most distinctive opening to the loosest: a
 * leading #, the function forms, a bare list of numbers, then a plain word. Forms with
 * transparency get a kind of their own, apart from malformed text. No state is kept between calls.
 */
#include "batch/ColourForms.h"

#include <algorithm>
#include <optional>
#include <string>

namespace batch {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The white space of the number forms: ASCII's, as in a regular expression's \s.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int HexValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "r,g,b", each of one to three digits up to 255, with white space around any of them.
std::optional<color::ColorValue> Channels(std::string_view list)
{
    int c[3];
    std::size_t at = 0;
    const auto skipSpace = [&] {
        while (at < list.size() && IsSpace(list[at]))
            ++at;
    };
    for (int i = 0; i < 3; ++i) {
        skipSpace();
        if (i > 0) {
            if (at == list.size() || list[at] != ',')
                return std::nullopt;
            ++at;
            skipSpace();
        }
        const std::size_t first = at;
        // Stopping at three digits keeps std::stoi within range. A fourth digit is then met where
        // a comma or the end must be, so "1234,0,0" is refused.
        while (at < list.size() && IsDigit(list[at]) && at - first < 3)
            ++at;
        if (at == first)
            return std::nullopt;
        c[i] = std::stoi(std::string(list.substr(first, at - first)));
        if (c[i] > 255)
            return std::nullopt;
    }
    skipSpace();
    if (at != list.size())
        return std::nullopt;
    return color::RGB(c[0], c[1], c[2]);
}

} // namespace

ColourForm ReadColourForm(std::string_view text)
{
    using Kind = ColourForm::Kind;
    if (text.starts_with('#')) {
        const std::string_view digits = text.substr(1);
        // The digits are checked before their number, so "#12g4" is not a colour rather than a
        // form with alpha. all_of holds for an empty range, hence the separate test for a lone
        // "#".
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return HexValue(c) >= 0; }))
            return { Kind::NotAColour };
        if (digits.size() == 4 || digits.size() == 8)
            return { Kind::WithAlpha };
        if (digits.size() != 3 && digits.size() != 6)
            return { Kind::NotAColour };
        // A short form's digit stands for itself doubled: 8 gives 8 * 17 = 136, which is 0x88. In
        // #1a2b3c, channel 1 reads "2b" as 2 * 16 + 11 = 43.
        const auto channel = [&digits](int i) {
            return digits.size() == 3 ? HexValue(digits[static_cast<std::size_t>(i)]) * 17
                                      : HexValue(digits[static_cast<std::size_t>(2 * i)]) * 16
                    + HexValue(digits[static_cast<std::size_t>(2 * i + 1)]);
        };
        return { Kind::Colour, color::RGB(channel(0), channel(1), channel(2)) };
    }
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    const auto commas = std::count(text.begin(), text.end(), ',');
    if (lower.starts_with("rgba(") || lower.starts_with("hsla("))
        return { Kind::WithAlpha };
    if (lower.starts_with("rgb(") && lower.ends_with(')')) {
        if (commas == 3)
            return { Kind::WithAlpha };
        // Drops the four characters of "rgb(" and the closing bracket: "rgb(1,2,3)" has 10
        // characters, and the 5 from index 4 are "1,2,3". The shortest text to get here is
        // "rgb()", so the length cannot go below zero.
        const auto colour = Channels(text.substr(4, text.size() - 5));
        return colour ? ColourForm { Kind::Colour, *colour } : ColourForm { Kind::NotAColour };
    }
    if (const auto colour = Channels(text))
        return { Kind::Colour, *colour };
    // Only the commas are counted, not what lies between them. This has to come before the letters
    // test, which would call such text not a colour.
    if (commas == 3)
        return { Kind::WithAlpha };
    if (text.empty() || !std::all_of(text.begin(), text.end(), IsLetter))
        return { Kind::NotAColour };
    if (lower == "transparent")
        return { Kind::WithAlpha };
    // The word is not looked up here, so any run of ASCII letters gets this far.
    return { Kind::Name };
}

} // namespace batch
