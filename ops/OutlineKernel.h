#pragma once

#include <cstdint>

// The outline's row sweep as the processor runs it. Kept free of every other header of the program: one copy of the
// sweep is compiled for processors with AVX2, and nothing else may be compiled that way.
namespace ops::detail {

// The classes of one row's pixels, one bit per pixel: pixel x is bit x % 64 of word x / 64. The word before the first
// and the word after the last are readable and always zero, so a pixel's neighbours are read without a test.
// Inside is made for every block of 64 pixels at once; outside and keeps only for the blocks where a pixel inside may
// need them, which full marks, since in most pictures few pixels are inside.
struct ClassBits {
    std::uint64_t* inside = nullptr; // visible, every channel within its bounds
    std::uint64_t* outside = nullptr; // every channel beyond its bounds, or wholly transparent
    std::uint64_t* keeps
        = nullptr; // outside, and not visibly the replacing colour: it keeps a pixel to its right or below
    std::uint8_t* full = nullptr; // for each block: whether its outside and keeps are made
    // For each block: whether the sweep that made its classes also wrote it, unchanged, where the results go. Nothing
    // in a block without a pixel inside is painted, so it is written while its pixels are at hand.
    std::uint8_t* copied = nullptr;
};

// The tolerance bounds of each channel as one subtraction and one comparison of bytes: a channel lies within when its
// distance above its byte in low, wrapping below zero, is at most its byte in span. The fourth bytes of low and span
// are 0, so that the alpha counts as within exactly where the pixel is wholly transparent. excused is the colour a
// visible pixel must not have to keep another (three colour bytes, or a value no colour has).
struct ByteWindow {
    std::uint32_t low = 0;
    std::uint32_t span = 0;
    std::uint32_t excused = ~0u;
};

// One sweep along a row: the stencil over positions [from, end) of row y, 0 <= from < end <= width, while the classes
// of row y + 1 are made in the same sweep where next is given. A neighbour off the row counts as neither inside nor
// outside.
//
// Classes made late, from pixels a scan in place has painted meanwhile, are still right where they are used: a painted
// pixel was inside, so it kept nothing as a left or upper neighbour, and as the replacing colour it keeps nothing now.
struct OutlineRow {
    const std::uint32_t* source = nullptr; // row y's first pixel, as the scan reads it
    std::uint32_t* target = nullptr; // where row y's results go; source itself for a scan in place
    const std::uint32_t* abovePixels = nullptr; // the first pixel of the row whose classes are above
    const std::uint32_t* belowPixels = nullptr; // the same for below
    const std::uint32_t* next = nullptr; // belowPixels where below's classes are to be made in this sweep, else null
    std::uint32_t* nextTarget = nullptr; // where row y + 1's results go, for blocks copied as next is classified
    std::int32_t width = 0;
    std::int32_t from = 0;
    std::int32_t end = 0;
    ClassBits above; // row y - 1's, or centre's where the upper neighbour is not tested
    ClassBits centre;
    ClassBits below; // row y + 1's, or centre's where the lower neighbour is not tested
    ByteWindow window;
    std::uint32_t colour = 0; // the replacing colour's three bytes, painted under each pixel's own alpha
    bool stream = false; // results beside a picture larger than the caches go straight to memory
};

struct OutlineKernel {
    // The classes of pixels [0, width) of a row, as far as they are made at once.
    void (*classify)(const std::uint32_t* row, std::int32_t width, const ByteWindow& window, const ClassBits& bits);
    void (*sweep)(const OutlineRow& row);
};

// SSE2, which every x86-64 processor has.
const OutlineKernel& NarrowOutlineKernel();
// AVX2; only for processors that have it.
const OutlineKernel& WideOutlineKernel();
// The widest this processor runs, unless another was chosen.
const OutlineKernel& OutlineKernelInUse();
// For tests: the kernel every outline uses from now on; null gives the widest again.
void UseOutlineKernel(const OutlineKernel* kernel);

} // namespace ops::detail
