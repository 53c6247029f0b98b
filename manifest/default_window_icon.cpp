/*
 * Draws the window icon at compile time as 32 by 32 pixels of four bytes each, in the order red,
 * green, blue, alpha. Each pixel is tested first against the rounded corners and then against the
 * speech bubble, which picks one of three colours. The finished array is a constant, so no drawing
 * happens at run time.
 */
#include "manifest/default_window_icon.hpp"

#include <array>
#include <cstdint>

namespace paldrix {
namespace {

constexpr int icon_size = 32;
constexpr int corner_radius = 14;

struct Colour {
    std::uint8_t red, green, blue, alpha;
};

constexpr Colour transparent{0, 0, 0, 0};
constexpr Colour white{255, 255, 255, 255};
constexpr Colour blue_grey{96, 125, 139, 255};

// Work in doubled coordinates so that pixel centres fall on whole numbers.
constexpr bool outside_rounded_square(int x, int y) {
    // The doubled radius is 27. Pixel (0, 13) gives distances 27 and 1, and 729 + 1 exceeds 729,
    // so it is outside; (1, 13) gives 625 + 1 and is inside.
    const int doubled_radius = 2 * corner_radius - 1;
    const int corner_x = x < corner_radius ? doubled_radius - 2 * x : (x >= icon_size - corner_radius ? 2 * x - (2 * icon_size - 2 * corner_radius - 1) : 0);
    const int corner_y = y < corner_radius ? doubled_radius - 2 * y : (y >= icon_size - corner_radius ? 2 * y - (2 * icon_size - 2 * corner_radius - 1) : 0);
    if (corner_x <= 0 || corner_y <= 0) return false;
    return corner_x * corner_x + corner_y * corner_y > doubled_radius * doubled_radius;
}

constexpr bool inside_speech_bubble(int x, int y) {
    // An ellipse centred a little above the middle, with a tail towards the lower left.
    const int dx = 2 * x + 1 - 32;
    const int dy = 2 * y + 1 - 28;
    // The ellipse equation multiplied out to stay in whole numbers: half-axes of 14 and 10 doubled
    // units, or 7 and 5 pixels.
    const bool body = dx * dx * 100 + dy * dy * 196 <= 100 * 196;
    // The tail is four pixels wide down to row 20, then narrows to x = 9 alone at row 23.
    const bool tail = y >= 18 && y <= 23 && x >= 9 && x <= 12 && (x - 9) <= (23 - y);
    return body || tail;
}

constexpr Colour pixel_at(int x, int y) {
    if (outside_rounded_square(x, y)) return transparent;
    return inside_speech_bubble(x, y) ? blue_grey : white;
}

constexpr std::array<std::uint8_t, icon_size * icon_size * 4> make_pixels() {
    std::array<std::uint8_t, icon_size * icon_size * 4> pixels{};
    for (int y = 0; y < icon_size; ++y) {
        for (int x = 0; x < icon_size; ++x) {
            const Colour colour = pixel_at(x, y);
            const auto offset = static_cast<std::size_t>((y * icon_size + x) * 4);
            pixels[offset] = colour.red;
            pixels[offset + 1] = colour.green;
            pixels[offset + 2] = colour.blue;
            pixels[offset + 3] = colour.alpha;
        }
    }
    return pixels;
}

constexpr int count_transparent(const std::array<std::uint8_t, icon_size * icon_size * 4>& pixels) {
    int count = 0;
    // Starts at 3 because alpha is the fourth byte of each pixel.
    for (std::size_t offset = 3; offset < pixels.size(); offset += 4) count += pixels[offset] == 0 ? 1 : 0;
    return count;
}

constexpr auto pixels = make_pixels();
// Each corner contributes 56 pixels, so a change to the size or radius must update this number
// too.
static_assert(count_transparent(pixels) == 224, "the icon's corners hold exactly 224 transparent pixels");

}  // namespace

WindowIcon default_window_icon() { return WindowIcon{icon_size, icon_size, pixels}; }

}  // namespace paldrix
