#pragma once

// The outline's sweep on bits, written once for vectors of any width. Each file that includes it compiles it for its
// own instruction set, so everything here has internal linkage and nothing else is included.
#include "ops/OutlineKernel.h"

#include <cstdint>
#include <immintrin.h>

namespace ops::detail {
namespace {

struct Sse2 {
    using V = __m128i;
    static constexpr int N = 4;
    static V Load(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
    static void Store(std::uint32_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
    // On a boundary of a whole vector, and on one of 16 bytes: the same here.
    static void StreamWhole(std::uint32_t* p, V v) { _mm_stream_si128(reinterpret_cast<V*>(p), v); }
    static void StreamHalves(std::uint32_t* p, V v) { StreamWhole(p, v); }
    static V Set(std::uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
    // Each lane's own bit.
    static V Lanes() { return _mm_setr_epi32(1, 2, 4, 8); }
    static V SubBytes(V a, V b) { return _mm_sub_epi8(a, b); }
    static V MinBytes(V a, V b) { return _mm_min_epu8(a, b); }
    static V EqualBytes(V a, V b) { return _mm_cmpeq_epi8(a, b); }
    static V EqualWords(V a, V b) { return _mm_cmpeq_epi32(a, b); }
    static V GreaterWords(V a, V b) { return _mm_cmpgt_epi32(a, b); }
    static V And(V a, V b) { return _mm_and_si128(a, b); }
    static V Or(V a, V b) { return _mm_or_si128(a, b); }
    static unsigned Bits(V m) { return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(m))); }
    // The bits of four vectors of word masks at once, in the order of their pixels.
    static unsigned Bits(V a, V b, V c, V d)
    {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d))));
    }
    static V Select(V m, V a, V b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
};

#ifdef __AVX2__
struct Avx2 {
    using V = __m256i;
    static constexpr int N = 8;
    static V Load(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    static void Store(std::uint32_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
    static void StreamWhole(std::uint32_t* p, V v) { _mm256_stream_si256(reinterpret_cast<V*>(p), v); }
    static void StreamHalves(std::uint32_t* p, V v)
    {
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
        _mm_stream_si128(reinterpret_cast<__m128i*>(p + 4), _mm256_extracti128_si256(v, 1));
    }
    static V Set(std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
    static V Lanes() { return _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128); }
    static V SubBytes(V a, V b) { return _mm256_sub_epi8(a, b); }
    static V MinBytes(V a, V b) { return _mm256_min_epu8(a, b); }
    static V EqualBytes(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
    static V EqualWords(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
    static V GreaterWords(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
    static V And(V a, V b) { return _mm256_and_si256(a, b); }
    static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    static unsigned Bits(V m) { return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(m))); }
    static unsigned Bits(V a, V b, V c, V d)
    {
        // The packs work within each half of the vectors, which leaves the pixels' groups of four out of order.
        const V bytes = _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
        return static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7))));
    }
    static V Select(V m, V a, V b) { return _mm256_blendv_epi8(b, a, m); }
};
#endif

template<class Isa> struct OutlineBits {
    using V = typename Isa::V;
    static constexpr int N = Isa::N;
    static constexpr std::int32_t Block = 64;
    static constexpr std::int32_t Group = 4 * N;
    static constexpr std::int32_t PrefetchDistance = 16 * Block;
    enum Stores { Plain, StreamedHalves, StreamedWhole };

    // The bits of positions [lo, hi) of a block.
    static std::uint64_t Range(std::int32_t lo, std::int32_t hi)
    {
        const std::uint64_t below = hi == Block ? ~std::uint64_t {} : (std::uint64_t { 1 } << hi) - 1;
        return below & ~((std::uint64_t { 1 } << lo) - 1);
    }

    // The excused colour's distance above low, channel by channel; its fourth byte 0, which a pixel's distance has
    // exactly where it is wholly transparent.
    static std::uint32_t ExcusedDistance(const ByteWindow& w)
    {
        std::uint32_t d = 0;
        for (int c = 0; c < 3; ++c)
            d |= (((w.excused >> (8 * c)) - (w.low >> (8 * c))) & 0xFFu) << (8 * c);
        return d;
    }

    static bool HasExcused(const ByteWindow& w) { return (w.excused & 0xFF000000u) == 0; }

    // The same test as the vectors', on one pixel.
    static void ClassifyPixel(std::uint32_t p, const ByteWindow& w, std::uint64_t bit, std::uint64_t& inside,
        std::uint64_t& outside, std::uint64_t& excused)
    {
        unsigned within = 0;
        for (int c = 0; c < 3; ++c) {
            const unsigned distance = ((p >> (8 * c)) - (w.low >> (8 * c))) & 0xFFu;
            within |= static_cast<unsigned>(distance <= ((w.span >> (8 * c)) & 0xFFu)) << c;
        }
        const bool transparent = (p & 0xFF000000u) == 0;
        inside |= within == 7 && !transparent ? bit : 0;
        outside |= within == 0 || transparent ? bit : 0;
        excused |= HasExcused(w) && !transparent && (p & 0x00FFFFFFu) == w.excused ? bit : 0;
    }

    // The byte test's vectors, made once for a sweep.
    struct Window {
        V low, span, colour, one, alpha, excused, excusedMatch;
        explicit Window(const ByteWindow& w)
            : low(Isa::Set(w.low))
            , span(Isa::Set(w.span))
            , colour(Isa::Set(0x00FFFFFFu))
            , one(Isa::Set(1))
            , alpha(Isa::Set(0xFF000000u))
            // A pixel is visibly the excused colour exactly when its distance above low equals the colour's in the
            // three colour bytes and not in the fourth, which is 0 for a wholly transparent pixel alone. Where there
            // is no colour to excuse, the bytes are matched against a pattern no comparison gives.
            , excused(Isa::Set(ExcusedDistance(w)))
            , excusedMatch(Isa::Set(HasExcused(w) ? 0x00FFFFFFu : 0x12345678u))
        {
        }
    };

    struct Masks {
        V inside, outside, excused;
    };

    // The byte test on N pixels: their distance above low, and each byte all ones where its channel lies within (the
    // fourth where the pixel is wholly transparent). A word of it is 0x00FFFFFF for a visible pixel inside, 0 for a
    // visible one with no channel within, and negative for a transparent one.
    [[gnu::always_inline]] static void Measure(V v, const Window& w, V& distance, V& within)
    {
        distance = Isa::SubBytes(v, w.low);
        within = Isa::EqualBytes(Isa::MinBytes(distance, w.span), distance);
    }

    // The classes of N pixels at p, as word masks.
    [[gnu::always_inline]] static Masks Classes(const std::uint32_t* p, const Window& w)
    {
        V distance, within;
        Measure(Isa::Load(p), w, distance, within);
        return { Isa::EqualWords(within, w.colour), Isa::GreaterWords(w.one, within), Excused(distance, w) };
    }

    // The classes of N pixels at p, as bits i to i + N - 1.
    [[gnu::always_inline]] static void ClassifyVector(const std::uint32_t* p, const Window& w, std::int32_t i,
        std::uint64_t& inside, std::uint64_t& outside, std::uint64_t& excused)
    {
        const Masks m = Classes(p, w);
        inside |= std::uint64_t { Isa::Bits(m.inside) } << i;
        outside |= std::uint64_t { Isa::Bits(m.outside) } << i;
        excused |= std::uint64_t { Isa::Bits(m.excused) } << i;
    }

    [[gnu::always_inline]] static V Excused(V distance, const Window& w)
    {
        return Isa::EqualWords(Isa::EqualBytes(distance, w.excused), w.excusedMatch);
    }

    // 4 N pixels on their way to their classes: the pixels, their distances above low and which channels lie within.
    struct GroupWork {
        V pixels[4], distance[4], within[4];
    };

    // Whether each of 4 N pixels at p is inside, as 4 N bits.
    [[gnu::always_inline]] static unsigned InsideGroup(const std::uint32_t* p, const Window& w, GroupWork& g)
    {
        V m[4];
        for (int j = 0; j < 4; ++j) {
            g.pixels[j] = Isa::Load(p + j * N);
            Measure(g.pixels[j], w, g.distance[j], g.within[j]);
            m[j] = Isa::EqualWords(g.within[j], w.colour);
        }
        return Isa::Bits(m[0], m[1], m[2], m[3]);
    }

    [[gnu::always_inline]] static unsigned OutsideGroup(const GroupWork& g, const Window& w)
    {
        return Isa::Bits(Isa::GreaterWords(w.one, g.within[0]), Isa::GreaterWords(w.one, g.within[1]),
            Isa::GreaterWords(w.one, g.within[2]), Isa::GreaterWords(w.one, g.within[3]));
    }

    [[gnu::always_inline]] static unsigned ExcusedGroup(const GroupWork& g, const Window& w)
    {
        return Isa::Bits(
            Excused(g.distance[0], w), Excused(g.distance[1], w), Excused(g.distance[2], w), Excused(g.distance[3], w));
    }

    // Every class of 4 N pixels at p, as bits i to i + 4 N - 1.
    [[gnu::always_inline]] static void ClassifyGroup(const std::uint32_t* p, const Window& w, std::int32_t i,
        std::uint64_t& inside, std::uint64_t& outside, std::uint64_t& excused)
    {
        GroupWork g;
        inside |= std::uint64_t { InsideGroup(p, w, g) } << i;
        outside |= std::uint64_t { OutsideGroup(g, w) } << i;
        excused |= std::uint64_t { ExcusedGroup(g, w) } << i;
    }

    static void Keep(
        const ClassBits& bits, std::int32_t k, std::uint64_t inside, std::uint64_t outside, std::uint64_t excused)
    {
        bits.inside[k] = inside;
        bits.outside[k] = outside;
        bits.keeps[k] = outside & ~excused;
        bits.full[k] = 1;
    }

    static std::int32_t Count(std::int32_t k, std::int32_t width)
    {
        return width - k * Block < Block ? width - k * Block : Block;
    }

    // Every class of block k of a row of the given width.
    static void ClassifyFull(const std::uint32_t* row, std::int32_t k, std::int32_t width, const ByteWindow& bytes,
        const Window& w, const ClassBits& bits)
    {
        const std::uint32_t* p = row + k * Block;
        const std::int32_t count = Count(k, width);
        std::uint64_t inside = 0, outside = 0, excused = 0;
        std::int32_t i = 0;
        for (; i + Group <= count; i += Group)
            ClassifyGroup(p + i, w, i, inside, outside, excused);
        for (; i + N <= count; i += N)
            ClassifyVector(p + i, w, i, inside, outside, excused);
        for (; i < count; ++i)
            ClassifyPixel(p[i], bytes, std::uint64_t { 1 } << i, inside, outside, excused);
        Keep(bits, k, inside, outside, excused);
    }

    // Block k's classes as far as they are made at once: inside alone for a whole block, everything for the last,
    // shorter one.
    [[gnu::always_inline]] static void ClassifyBlock(const std::uint32_t* row, std::int32_t k, std::int32_t width,
        const ByteWindow& bytes, const Window& w, const ClassBits& bits)
    {
        if (Count(k, width) < Block) {
            ClassifyFull(row, k, width, bytes, w, bits);
            bits.copied[k] = 0;
            return;
        }
        std::uint64_t inside = 0;
        for (std::int32_t i = 0; i < Block; i += Group) {
            GroupWork g;
            inside |= std::uint64_t { InsideGroup(row + k * Block + i, w, g) } << i;
        }
        bits.inside[k] = inside;
        bits.full[k] = 0;
        bits.copied[k] = 0;
    }

    static void Classify(const std::uint32_t* row, std::int32_t width, const ByteWindow& w, const ClassBits& bits)
    {
        const Window vectors(w);
        for (std::int32_t k = 0; k * Block < width; ++k)
            ClassifyBlock(row, k, width, w, vectors, bits);
    }

    // Makes the rest of block k's classes where they are not made yet; a block before the first or past the last
    // has none to make.
    static void Complete(const std::uint32_t* row, std::int32_t k, std::int32_t width, const ByteWindow& bytes,
        const Window& w, const ClassBits& bits)
    {
        if (k >= 0 && k * Block < width && !bits.full[k])
            ClassifyFull(row, k, width, bytes, w, bits);
    }

    // Painted: inside, and kept by no neighbour. Where nothing is inside, nothing else is needed.
    static std::uint64_t Paint(const OutlineRow& r, std::int32_t k, const Window& w)
    {
        if (r.centre.inside[k] == 0)
            return 0;
        Complete(r.source, k - 1, r.width, r.window, w, r.centre);
        Complete(r.source, k, r.width, r.window, w, r.centre);
        Complete(r.source, k + 1, r.width, r.window, w, r.centre);
        Complete(r.abovePixels, k, r.width, r.window, w, r.above);
        Complete(r.belowPixels, k, r.width, r.window, w, r.below);
        const std::uint64_t left = (r.centre.keeps[k] << 1) | (r.centre.keeps[k - 1] >> 63);
        const std::uint64_t right = (r.centre.outside[k] >> 1) | (r.centre.outside[k + 1] << 63);
        return r.centre.inside[k] & ~left & ~right & ~r.above.keeps[k] & ~r.below.outside[k];
    }

    // Positions [lo, hi) of a block: each its own pixel recoloured where painted, its alpha kept, else as it is. In
    // place only the painted ones are written; beside the picture every one is.
    template<bool InPlace, Stores Streamed>
    [[gnu::always_inline]] static void Write(const std::uint32_t* source, std::uint32_t* target, std::uint64_t paint,
        std::int32_t lo, std::int32_t hi, std::uint32_t colour, const Window& w)
    {
        paint &= Range(lo, hi);
        if (InPlace && paint == 0)
            return;
        const V fill = Isa::Set(colour);
        const V lanes = Isa::Lanes();
        for (std::int32_t i = 0; i < Block; i += N) {
            if (i + N <= lo || i >= hi)
                continue;
            const auto bits = static_cast<unsigned>(paint >> i) & ((1u << N) - 1);
            if (InPlace && bits == 0)
                continue;
            if (i < lo || i + N > hi) {
                for (std::int32_t x = i < lo ? lo : i; x < i + N && x < hi; ++x)
                    if (InPlace ? (paint >> x) & 1 : true)
                        target[x] = (paint >> x) & 1 ? (source[x] & 0xFF000000u) | colour : source[x];
                continue;
            }
            Put<Streamed>(target + i, Result(source + i, bits, fill, lanes, w));
        }
    }

    // N results: the pixels at source where their bits are clear, where set the same under fill's colour. Most
    // vectors are all one or the other.
    [[gnu::always_inline]] static V Result(const std::uint32_t* source, unsigned bits, V fill, V lanes, const Window& w)
    {
        const V pixels = Isa::Load(source);
        if (bits == 0)
            return pixels;
        const V painted = Isa::Or(Isa::And(pixels, w.alpha), fill);
        if (bits == (1u << N) - 1)
            return painted;
        return Isa::Select(Isa::EqualWords(Isa::And(Isa::Set(bits), lanes), lanes), painted, pixels);
    }

    template<Stores Streamed> [[gnu::always_inline]] static void Put(std::uint32_t* target, V v)
    {
        if (Streamed == StreamedWhole)
            Isa::StreamWhole(target, v);
        else if (Streamed == StreamedHalves)
            Isa::StreamHalves(target, v);
        else
            Isa::Store(target, v);
    }

    // The classes of the row below's block k as its groups are made one by one. A group with a pixel inside is
    // likely to be painted and so gets every class while its pixels are at hand; one without any, where results go
    // beside the picture, is copied there at once.
    struct NextClasses {
        std::uint64_t inside = 0, outside = 0, excused = 0;
        bool full = true;
    };

    template<Stores Streamed>
    [[gnu::always_inline]] static void NextGroup(
        const OutlineRow& r, std::int32_t k, std::int32_t i, const Window& w, NextClasses& c)
    {
        GroupWork g;
        const unsigned inside = InsideGroup(r.next + k * Block + i, w, g);
        if (inside != 0) {
            c.inside |= std::uint64_t { inside } << i;
            c.outside |= std::uint64_t { OutsideGroup(g, w) } << i;
            c.excused |= std::uint64_t { ExcusedGroup(g, w) } << i;
            return;
        }
        c.full = false;
        if (r.nextTarget)
            for (int j = 0; j < 4; ++j)
                Put<Streamed>(r.nextTarget + k * Block + i + j * N, g.pixels[j]);
    }

    template<Stores Streamed> static void ClassifyNext(const OutlineRow& r, std::int32_t k, const Window& w)
    {
        if (Count(k, r.width) < Block) {
            ClassifyBlock(r.next, k, r.width, r.window, w, r.below);
            return;
        }
        NextClasses c;
        for (std::int32_t i = 0; i < Block; i += Group)
            NextGroup<Streamed>(r, k, i, w, c);
        Made(r, k, c);
    }

    static void Made(const OutlineRow& r, std::int32_t k, const NextClasses& c)
    {
        if (c.full)
            Keep(r.below, k, c.inside, c.outside, c.excused);
        else {
            r.below.inside[k] = c.inside;
            r.below.full[k] = 0;
        }
        r.below.copied[k] = r.nextTarget && c.inside == 0;
    }

    // Block k written while the row below's block k + 1, a whole one, is classified in the same loop, so that the
    // work of the one overlaps the memory traffic of the other.
    template<bool InPlace, Stores Streamed>
    [[gnu::always_inline]] static void WriteAndClassify(
        const OutlineRow& r, std::int32_t k, std::uint64_t paint, const Window& w)
    {
        const V fill = Isa::Set(r.colour);
        const V lanes = Isa::Lanes();
        const std::uint32_t* source = r.source + k * Block;
        std::uint32_t* target = r.target + k * Block;
        // The work between reads leaves few of them in flight, so the row below is asked for ahead of them.
        for (std::int32_t line = 0; line < Block; line += 16)
            _mm_prefetch(
                reinterpret_cast<const char*>(r.next + (k + 1) * Block + PrefetchDistance + line), _MM_HINT_T0);
        // A block already copied, or with nothing painted in place, has nothing to write.
        const bool write = !(InPlace ? paint == 0 : r.centre.copied[k] != 0);
        NextClasses c;
        for (std::int32_t i = 0; i < Block; i += Group) {
            NextGroup<Streamed>(r, k + 1, i, w, c);
            if (!write)
                continue;
            for (std::int32_t j = i; j < i + Group; j += N) {
                const auto bits = static_cast<unsigned>(paint >> j) & ((1u << N) - 1);
                if (InPlace && bits == 0)
                    continue;
                Put<Streamed>(target + j, Result(source + j, bits, fill, lanes, w));
            }
        }
        Made(r, k + 1, c);
    }

    // Row to row. The scan sweeps rows top to bottom, and each row's classes serve three sweeps: as the row below, as
    // the centre and as the row above. RowClasses (Outline.cpp) keeps the last three rows' classes so that each row
    // is classified once, when it is first wanted as the row below, and leaves that to this sweep (next), which
    // classifies the row below's block k + 1 while it writes the centre's block k: every row is read from memory
    // once, the work of the one overlapping the memory traffic of the other, and is still in the cache when it
    // becomes the centre. A block's classes come in two steps: inside at once; outside and keeps, which only a pixel
    // inside needs of its neighbours, at once where every group of the block has a pixel inside, else only when a
    // pixel inside in it or beside it asks (Complete); full tells which blocks have them. Beside the picture, a group
    // of the row below with nothing inside cannot be painted, so it is written to the result while its pixels are at
    // hand, and copied marks a block written whole that way, which the sweep of its own row then leaves alone. Both
    // flags live with the classes, which RowClasses drops whenever events ran, so no block is skipped on the strength
    // of a picture that a yield replaced. Classifying each row on its own instead, without next and copied, is as
    // fast in place but takes about half as long again beside the picture, as the window runs it.
    template<bool InPlace, Stores Streamed> static void SweepAs(const OutlineRow& r)
    {
        const std::int32_t first = r.from / Block;
        const std::int32_t last = (r.end - 1) / Block;
        const std::int32_t blocks = (r.width + Block - 1) / Block;
        const Window w(r.window);
        // The row below's blocks are classified one ahead of the stencil, which needs a whole block of them.
        for (std::int32_t k = 0; r.next && k < blocks; ++k)
            if (k < first || k == first || k > last)
                ClassifyNext<Streamed>(r, k, w);
        for (std::int32_t k = first; k <= last; ++k) {
            const std::int32_t at = k * Block;
            const std::int32_t lo = r.from > at ? r.from - at : 0;
            const std::int32_t hi = r.end - at < Block ? r.end - at : Block;
            const std::uint64_t paint = Paint(r, k, w);
            const bool classifyNext = r.next && k < last;
            if (classifyNext && lo == 0 && hi == Block && (k + 2) * Block <= r.width)
                WriteAndClassify<InPlace, Streamed>(r, k, paint, w);
            else {
                if (InPlace || !r.centre.copied[k])
                    Write<InPlace, Streamed>(r.source + at, r.target + at, paint, lo, hi, r.colour, w);
                if (classifyNext)
                    ClassifyNext<Streamed>(r, k + 1, w);
            }
        }
        if (Streamed != Plain)
            _mm_sfence();
    }

    static void Sweep(const OutlineRow& row)
    {
        const auto address = reinterpret_cast<std::uintptr_t>(row.target);
        const auto alignment = [](const void* p, std::uintptr_t a) { return reinterpret_cast<std::uintptr_t>(p) % a; };
        // The row below is copied only where its stores may be of the same kind.
        OutlineRow r = row;
        if (r.target == r.source || !r.next || alignment(r.nextTarget, sizeof(V)) != alignment(r.target, sizeof(V)))
            r.nextTarget = nullptr;
        if (r.target == r.source)
            SweepAs<true, Plain>(r);
        else if (r.stream && address % sizeof(V) == 0)
            SweepAs<false, StreamedWhole>(r);
        else if (r.stream && address % 16 == 0)
            SweepAs<false, StreamedHalves>(r);
        else
            SweepAs<false, Plain>(r);
    }

    static constexpr OutlineKernel Kernel { Classify, Sweep };
};

} // namespace
} // namespace ops::detail
