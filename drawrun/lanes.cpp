/*
 * Finds the draws of a long stretch of random values by parsing many equal segments of it side by
 * side, one per lane, each lane starting as if a draw began at its segment's first value.
 * parseLanes runs one kernel (AVX-512, AVX2 or plain integers); the kernels record the same
 * things: the steps where draws end near both edges of a segment, the draw counts, and the
 * candidate winners. joinLanes then walks the lanes in order, finds where each one's parse shares
 * a boundary with the next one's, and numbers the true draws across them. It needs the output of a
 * parseLanes call that was not cancelled, together with the same input. The only state kept
 * between calls is the forced kernel and the counts of values parsed, both atomic.
 */
#include "drawrun/lanes.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "drawrun/popcount.h"
#include "runtime/core/random.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace simulation {

namespace {

using rt::RandomSource;

// -1 means that no kernel is forced; otherwise it is the LaneKernel value as an int.
std::atomic<int> forcedKernel{-1};
// Indexed by LaneKernel value. These are running totals that order nothing else, so relaxed
// operations are enough.
std::atomic<uint64_t> valuesParsed[4];

// Bit i of an entry belongs to lane i. lead[t] marks a draw ending at step t, so a boundary at
// offset t + 1 of the lane's segment; trail[o] marks a boundary at offset o of the next segment.
// The entries must start at zero because the portable and AVX2 kernels OR their lanes in, eight at
// a time. zone must be at least 1. mainEnds is not reset here: a kernel that is not cancelled
// writes all of it.
void clearSteps(LaneOutput& out, const LaneInput& in) {
    out.lead.assign(in.zone - 1, 0);
    out.trail.assign(in.zone, 0);
    out.winners.clear();
    out.cancelled = false;
}

// Whether the run is to be given up.
inline bool stopAsked(const LaneInput& in) {
    // Relaxed is enough: the flag only asks for an early end and publishes no other data.
    return in.cancel && in.cancel->load(std::memory_order_relaxed);
}

// Whether step t is one where the run looks at its cancel flag, and the flag is set.
inline bool cancelledAt(const LaneInput& in, uint32_t t) {
    // The mask test stands for t % CancelSteps == 0, which holds only while CancelSteps is a power
    // of two. Step 0 qualifies, so a run cancelled beforehand stops at once.
    return (t & (CancelSteps - 1)) == 0 && stopAsked(in);
}

// PCG32's output of a state, its top 24 bits: the long-period generator's value.
inline uint32_t longValue(uint64_t s) {
    auto x = static_cast<uint32_t>(((s >> 18) ^ s) >> 27);
    auto rot = static_cast<uint32_t>(s >> 59);
    // The & 31 matters when rot is 0: a shift by 32 would be undefined, while a shift by 0 just
    // ORs x with itself.
    return ((x >> rot) | (x << ((32 - rot) & 31))) >> 8;
}

// Eight lanes of plain integers at a time; each step of a lane is free of branches but for
// the rare winner, so the eight interleave.
template <bool Long, class Popcount>
void portableGroup(const LaneInput& in, int group, LaneOutput& out) {
    constexpr int K = 8;
    uint64_t s[K];
    MarkMask mask[K] = {};
    int64_t count[K] = {};
    uint32_t start[K] = {};
    for (int j = 0; j < K; ++j) s[j] = in.state[group * K + j];
    // The last step is segment + zone - 2; a draw ending there has its boundary at offset zone - 1
    // of the next segment, the last one the trail holds.
    const uint32_t total = in.segment - 1 + in.zone;
    for (uint32_t t = 0; t < total; ++t) {
        if (cancelledAt(in, t)) [[unlikely]] {
            out.cancelled = true;
            return;
        }
        uint32_t ended = 0;
        for (int j = 0; j < K; ++j) {
            uint32_t v;
            if constexpr (Long) {
                // The long-period generator gives its value from the state before the step, the
                // short one from the state after it. Swapping either order would shift the lane by
                // one value.
                v = longValue(s[j]);
                s[j] = s[j] * RandomSource::PcgMultiplier + RandomSource::PcgIncrement;
            } else {
                s[j] = (s[j] * RandomSource::Multiplier + RandomSource::Increment) &
                       RandomSource::Mask;
                v = static_cast<uint32_t>(s[j]);
            }
            // Scales a 24-bit value to an index from 0 to 53 and sets bit index + 1, so bit n
            // stands for number n. For v = 1000000, v * 54 = 54000000, and shifted right by 24
            // that is 3: bit 4 is set. The product stays below 2^30, so 32 bits hold it. A number
            // drawn again sets no new bit, which is why a draw can take more than six values.
            mask[j] |= MarkMask{2} << ((v * static_cast<uint32_t>(selector::HighestNumber)) >> 24);
            const bool done = Popcount::count(mask[j]) == 6;
            if (done) [[unlikely]] {
                const int m =
                    std::max(Popcount::count(mask[j] & in.one), Popcount::count(mask[j] & in.two));
                // count[j] is still the index of the draw that just ended, and start[j] the offset
                // of its first value; both move on only below.
                if (m >= 4) [[unlikely]]
                    out.winners.push_back(
                        {static_cast<uint32_t>(group * K + j), start[j], count[j]});
                ++count[j];
                start[j] = t + 1;
                mask[j] = 0;
                ended |= 1u << j;
            }
        }
        const uint32_t bits = ended << (group * K);
        if (t + 1 < in.zone) out.lead[t] |= bits;
        if (t + 1 >= in.segment) out.trail[t - (in.segment - 1)] |= bits;
        if (t + 2 == in.segment) {
            // The last step of the segment's own draws: the counts so far end there.
            for (int j = 0; j < K; ++j) out.mainEnds[group * K + j] = count[j];
        }
    }
    // With a segment of one value, t + 2 == segment is never true, and no draw can end before the
    // segment does.
    if (in.segment == 1)
        for (int j = 0; j < K; ++j) out.mainEnds[group * K + j] = 0;
}

// Groups run one after another, so the winners come out ordered by group and then by step, not by
// lane; joinLanes sorts them.
template <class Popcount>
void parsePortable(const LaneInput& in, LaneOutput& out) {
    for (int g = 0; g < Lanes / 8 && !out.cancelled; ++g) {
        if (in.longPeriod)
            portableGroup<true, Popcount>(in, g, out);
        else
            portableGroup<false, Popcount>(in, g, out);
    }
}

#if defined(__x86_64__)
// Compiles a function for these instruction sets whatever the rest of the build targets. Such code
// may run only after cpuHasWideLanes() has said yes, so a feature added here must be tested there
// too.
#define WIDE_TARGET \
    __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,avx512vpopcntdq,popcnt")))

// wideSteps spells out maybe[0] to maybe[3], so it relies on this being four.
constexpr int Groups = Lanes / 8;

// The lanes' state between wideSteps calls. mask keeps a finished draw's numbers until the next
// step, when a clear bit in open makes that step replace them instead of adding to them.
struct WideLanes {
    __m512i s[Groups], mask[Groups], count[Groups], start[Groups];
    __mmask8 open[Groups];  // lanes whose draw goes on into the next step
};

// Steps t0 to t1 - 1 of the four groups; Record: the lanes' ends go to rec[t - t0].
template <bool Long, bool Record>
WIDE_TARGET inline __attribute__((always_inline)) void wideSteps(WideLanes& w, const LaneInput& in,
                                                                 uint32_t t0, uint32_t t1,
                                                                 uint32_t* rec, LaneOutput& out) {
    const __m512i mult = _mm512_set1_epi64(static_cast<int64_t>(
        Long ? RandomSource::PcgMultiplier : uint64_t{RandomSource::Multiplier}));
    const __m512i inc = _mm512_set1_epi64(static_cast<int64_t>(
        Long ? RandomSource::PcgIncrement : uint64_t{RandomSource::Increment}));
    const __m512i low24 = _mm512_set1_epi64(RandomSource::Mask);
    const __m512i c54 = _mm512_set1_epi64(selector::HighestNumber);
    const __m512i c2 = _mm512_set1_epi64(2);
    const __m512i c6 = _mm512_set1_epi64(6);
    const __m512i c4 = _mm512_set1_epi64(4);
    const __m512i c1 = _mm512_set1_epi64(1);
    const __m512i both = _mm512_set1_epi64(static_cast<int64_t>(in.one | in.two));
    const __m512i top24 = _mm512_set1_epi64(0xFFFFFF00);
    // Starts from t0 rather than 0, so that draw starts remain offsets from the lane's first value
    // across the separate calls.
    __m512i next = _mm512_set1_epi64(t0 + 1);
    for (uint32_t t = t0; t < t1; ++t) {
        uint32_t ended = 0;
        __mmask8 done[Groups], maybe[Groups];
#pragma GCC unroll 4
        for (int g = 0; g < Groups; ++g) {
            // The number's index, (v * 54) >> 24, as (v * 2^8 * 54) >> 32: the value stands in
            // the top 24 bits of the low 32, which the 32-bit multiply takes alone.
            __m512i index;
            if constexpr (Long) {
                const __m512i s = w.s[g];
                const __m512i x =
                    _mm512_srli_epi64(_mm512_xor_si512(_mm512_srli_epi64(s, 18), s), 27);
                // The rotation works on each 32-bit half; only the low half is the generator's
                // output, and the mask with top24 drops the high one along with the low 8 bits.
                const __m512i r = _mm512_rorv_epi32(x, _mm512_srli_epi64(s, 59));
                index = _mm512_srli_epi64(_mm512_mul_epu32(_mm512_and_si512(r, top24), c54), 32);
                w.s[g] = _mm512_add_epi64(_mm512_mullo_epi64(s, mult), inc);
            } else {
                w.s[g] =
                    _mm512_and_si512(_mm512_add_epi64(_mm512_mul_epu32(w.s[g], mult), inc), low24);
                index = _mm512_srli_epi64(_mm512_mul_epu32(w.s[g], c54), 24);
            }
            const __m512i bit = _mm512_sllv_epi64(c2, index);
            // A lane whose draw ended starts its next one with this bit alone.
            const __m512i mask = _mm512_mask_or_epi64(bit, w.open[g], w.mask[g], bit);
            w.mask[g] = mask;
            done[g] = _mm512_cmpeq_epi64_mask(_mm512_popcnt_epi64(mask), c6);
            // Four of one pick's numbers are four of both picks' together: a draw that has
            // fewer of those cannot have matched, and only the rest are scored exactly.
            maybe[g] = _mm512_mask_cmpge_epu64_mask(
                done[g], _mm512_popcnt_epi64(_mm512_and_si512(mask, both)), c4);
        }
        // Scoring has to come before the updates below, while count and start still describe the
        // draw that ended.
        if ((maybe[0] | maybe[1] | maybe[2] | maybe[3]) != 0) [[unlikely]] {
            for (int g = 0; g < Groups; ++g) {
                if (!maybe[g]) continue;
                alignas(64) int64_t counts[8], starts[8];
                alignas(64) uint64_t masks[8];
                _mm512_store_si512(counts, w.count[g]);
                _mm512_store_si512(starts, w.start[g]);
                _mm512_store_si512(masks, w.mask[g]);
                // A candidate may still lose here: two numbers of each pick make four of both
                // together, but only two of either.
                for (int j = 0; j < 8; ++j)
                    if ((maybe[g] >> j & 1) && std::max(std::popcount(masks[j] & in.one),
                                                        std::popcount(masks[j] & in.two)) >= 4)
                        out.winners.push_back({static_cast<uint32_t>(g * 8 + j),
                                               static_cast<uint32_t>(starts[j]), counts[j]});
            }
        }
#pragma GCC unroll 4
        for (int g = 0; g < Groups; ++g) {
            // Only lanes whose draw ended move on: their count rises by one and their next draw
            // starts at step t + 1.
            w.count[g] = _mm512_mask_add_epi64(w.count[g], done[g], w.count[g], c1);
            w.start[g] = _mm512_mask_mov_epi64(w.start[g], done[g], next);
            w.open[g] = static_cast<__mmask8>(~done[g]);
            if constexpr (Record) ended |= uint32_t{done[g]} << (8 * g);
        }
        if constexpr (Record) rec[t - t0] = ended;
        next = _mm512_add_epi64(next, c1);
    }
}

// Cuts the run into three parts so that the long middle one records no draw ends. This needs zone
// <= segment: the lead part ends at step zone - 2 and the trail part begins at segment - 1, and an
// overlap would take steps twice. The cancel flag is looked at only in the middle part.
template <bool Long>
WIDE_TARGET void parseWideWith(const LaneInput& in, LaneOutput& out) {
    WideLanes w;
    for (int g = 0; g < Groups; ++g) {
        w.s[g] = _mm512_loadu_si512(in.state + 8 * g);
        w.mask[g] = _mm512_setzero_si512();
        w.count[g] = _mm512_setzero_si512();
        w.start[g] = _mm512_setzero_si512();
        w.open[g] = 0xFF;
    }
    const uint32_t seg = in.segment, zone = in.zone;
    // Lead steps 0 .. zone - 2, then the segment's own up to segment - 2, then the trail.
    wideSteps<Long, true>(w, in, 0, zone - 1, out.lead.data(), out);
    for (uint32_t t = zone - 1; t < seg - 1;) {
        if (stopAsked(in)) [[unlikely]] {
            out.cancelled = true;
            return;
        }
        // Capped at seg - 1 so that no step of the trail is taken before the counts are stored in
        // mainEnds.
        const uint32_t until = std::min(seg - 1, t + CancelSteps);
        wideSteps<Long, false>(w, in, t, until, nullptr, out);
        t = until;
    }
    alignas(64) int64_t counts[8];
    for (int g = 0; g < Groups; ++g) {
        _mm512_store_si512(counts, w.count[g]);
        for (int j = 0; j < 8; ++j) out.mainEnds[8 * g + j] = counts[j];
    }
    wideSteps<Long, true>(w, in, seg - 1, seg - 1 + zone, out.trail.data(), out);
}

WIDE_TARGET void parseWide(const LaneInput& in, LaneOutput& out) {
    if (in.longPeriod)
        parseWideWith<true>(in, out);
    else
        parseWideWith<false>(in, out);
}
#define AVX2_TARGET __attribute__((target("avx2,popcnt")))

// Eight lanes at a time in two AVX2 registers of four (no 64-bit multiply, no vector popcount):
// a lane counts its draw's distinct numbers and those of either pick as it goes, in two 16-bit
// fields of one word.
template <bool Long>
AVX2_TARGET void avx2Pass(const LaneInput& in, int pass, LaneOutput& out) {
    constexpr int G = 2;
    __m256i s[G], mask[G], tally[G], count[G], start[G];
    for (int g = 0; g < G; ++g) {
        s[g] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in.state + 8 * pass + 4 * g));
        mask[g] = tally[g] = count[g] = start[g] = _mm256_setzero_si256();
    }
    const uint64_t mult = Long ? RandomSource::PcgMultiplier : uint64_t{RandomSource::Multiplier};
    const uint64_t incr = Long ? RandomSource::PcgIncrement : uint64_t{RandomSource::Increment};
    const __m256i multLow = _mm256_set1_epi64x(static_cast<int64_t>(mult & 0xFFFFFFFF));
    const __m256i multHigh = _mm256_set1_epi64x(static_cast<int64_t>(mult >> 32));
    const __m256i inc = _mm256_set1_epi64x(static_cast<int64_t>(incr));
    const __m256i low24 = _mm256_set1_epi64x(RandomSource::Mask);
    const __m256i top24 = _mm256_set1_epi64x(0xFFFFFF00);
    const __m256i c32 = _mm256_set1_epi32(32);
    // The same bound as selector::HighestNumber in the other kernels, written out here; the two
    // must agree.
    const __m256i c54 = _mm256_set1_epi64x(54);
    const __m256i c2 = _mm256_set1_epi64x(2);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i both = _mm256_set1_epi64x(static_cast<int64_t>(in.one | in.two));
    const __m256i distinct = _mm256_set1_epi64x(1);
    const __m256i eitherPick = _mm256_set1_epi64x(int64_t{1} << 16);
    const __m256i distinctField = _mm256_set1_epi64x(0xFFFF);
    const __m256i six = _mm256_set1_epi64x(6);
    // Greater than 3 in the picks' field; never in the others.
    const __m256i three = _mm256_set1_epi64x(0x7FFF7FFF00037FFF);
    const uint32_t total = in.segment - 1 + in.zone;
    __m256i next = _mm256_set1_epi64x(1);
    for (uint32_t t = 0; t < total; ++t) {
        if (cancelledAt(in, t)) [[unlikely]] {
            out.cancelled = true;
            return;
        }
        uint32_t ended = 0;
        __m256i done[G], maybe[G];
        for (int g = 0; g < G; ++g) {
            __m256i index;
            if constexpr (Long) {
                const __m256i x = s[g];
                const __m256i shifted =
                    _mm256_srli_epi64(_mm256_xor_si256(_mm256_srli_epi64(x, 18), x), 27);
                const __m256i rot = _mm256_srli_epi64(x, 59);
                // No & 31 is needed here: unlike a C++ shift, the vector shift by 32 gives 0 when
                // rot is 0, which leaves the value whole.
                const __m256i r =
                    _mm256_or_si256(_mm256_srlv_epi32(shifted, rot),
                                    _mm256_sllv_epi32(shifted, _mm256_sub_epi32(c32, rot)));
                index = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_and_si256(r, top24), c54), 32);
                // x * mult modulo 2^64 from 32-bit halves.
                const __m256i cross =
                    _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), multLow),
                                     _mm256_mul_epu32(x, multHigh));
                s[g] = _mm256_add_epi64(
                    _mm256_add_epi64(_mm256_mul_epu32(x, multLow), _mm256_slli_epi64(cross, 32)),
                    inc);
            } else {
                s[g] =
                    _mm256_and_si256(_mm256_add_epi64(_mm256_mul_epu32(s[g], multLow), inc), low24);
                index = _mm256_srli_epi64(_mm256_mul_epu32(s[g], c54), 24);
            }
            const __m256i bit = _mm256_sllv_epi64(c2, index);
            // Must be taken before the bit joins the mask, or every number would look like a
            // repeat. It is all ones for a new number and zero for a repeat, so a repeat adds
            // nothing to either field of the tally.
            const __m256i fresh = _mm256_cmpeq_epi64(_mm256_and_si256(mask[g], bit), zero);
            mask[g] = _mm256_or_si256(mask[g], bit);
            // A number of either pick: a draw with four of one pick's numbers has four of both's,
            // and only those with four or more are scored exactly, outside the lanes.
            const __m256i hit = _mm256_andnot_si256(
                _mm256_cmpeq_epi64(_mm256_and_si256(bit, both), zero), eitherPick);
            tally[g] =
                _mm256_add_epi64(tally[g], _mm256_and_si256(fresh, _mm256_or_si256(hit, distinct)));
            done[g] = _mm256_cmpeq_epi64(_mm256_and_si256(tally[g], distinctField), six);
            maybe[g] = _mm256_and_si256(done[g], _mm256_cmpgt_epi16(tally[g], three));
        }
        const __m256i anyMaybe = _mm256_or_si256(maybe[0], maybe[1]);
        if (!_mm256_testz_si256(anyMaybe, anyMaybe)) [[unlikely]] {
            for (int g = 0; g < G; ++g) {
                alignas(32) int64_t counts[4], starts[4], candidates[4];
                alignas(32) uint64_t masks[4];
                _mm256_store_si256(reinterpret_cast<__m256i*>(counts), count[g]);
                _mm256_store_si256(reinterpret_cast<__m256i*>(starts), start[g]);
                _mm256_store_si256(reinterpret_cast<__m256i*>(candidates), maybe[g]);
                _mm256_store_si256(reinterpret_cast<__m256i*>(masks), mask[g]);
                for (int j = 0; j < 4; ++j)
                    if (candidates[j] != 0 && std::max(std::popcount(masks[j] & in.one),
                                                       std::popcount(masks[j] & in.two)) >= 4)
                        out.winners.push_back({static_cast<uint32_t>(8 * pass + 4 * g + j),
                                               static_cast<uint32_t>(starts[j]), counts[j]});
            }
        }
        for (int g = 0; g < G; ++g) {
            // done is -1 in a lane whose draw ended and 0 elsewhere, so subtracting it adds one
            // draw. The same word clears the mask and the tally of just those lanes.
            count[g] = _mm256_sub_epi64(count[g], done[g]);
            start[g] = _mm256_blendv_epi8(start[g], next, done[g]);
            mask[g] = _mm256_andnot_si256(done[g], mask[g]);
            tally[g] = _mm256_andnot_si256(done[g], tally[g]);
            ended |= static_cast<uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(done[g])))
                     << (8 * pass + 4 * g);
        }
        if (t + 1 < in.zone) out.lead[t] |= ended;
        if (t + 1 >= in.segment) out.trail[t - (in.segment - 1)] |= ended;
        if (t + 2 == in.segment) {
            alignas(32) int64_t counts[4];
            for (int g = 0; g < G; ++g) {
                _mm256_store_si256(reinterpret_cast<__m256i*>(counts), count[g]);
                for (int j = 0; j < 4; ++j) out.mainEnds[8 * pass + 4 * g + j] = counts[j];
            }
        }
        next = _mm256_add_epi64(next, distinct);
    }
    // As in portableGroup, the store above never happens for a segment of one value.
    if (in.segment == 1)
        for (int j = 0; j < 8; ++j) out.mainEnds[8 * pass + j] = 0;
}

AVX2_TARGET void parseAvx2(const LaneInput& in, LaneOutput& out) {
    for (int pass = 0; pass < Lanes / 8 && !out.cancelled; ++pass) {
        if (in.longPeriod)
            avx2Pass<true>(in, pass, out);
        else
            avx2Pass<false>(in, pass, out);
    }
}
#endif

}  // namespace

// The features are tested once and the answer kept. It must cover everything WIDE_TARGET names.
bool cpuHasWideLanes() {
#if defined(__x86_64__)
    static const bool has =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vpopcntdq") && __builtin_cpu_supports("popcnt");
    return has;
#else
    return false;
#endif
}

bool cpuHasAvx2Lanes() {
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return has;
#else
    return false;
#endif
}

// The choice without a forced kernel is Wide, then Avx2, then Scalar; Portable is returned only
// when it is forced.
LaneKernel laneKernel() {
    const int forced = forcedKernel.load(std::memory_order_relaxed);
    if (forced >= 0) return static_cast<LaneKernel>(forced);
    if (cpuHasWideLanes()) return LaneKernel::Wide;
    return cpuHasAvx2Lanes() ? LaneKernel::Avx2 : LaneKernel::Scalar;
}

// Forcing a kernel the processor lacks does not run it: parseLanes checks again and falls back to
// the portable code.
void forceLaneKernelForTests(LaneKernel kernel) {
    forcedKernel.store(static_cast<int>(kernel));
}

void resetLaneKernelForTests() {
    forcedKernel.store(-1);
}

// Values are booked under the kernel that ran, not the one asked for, so the count for Scalar
// stays 0: parseLanes turns it into Portable.
uint64_t valuesParsedBy(LaneKernel kernel) {
    return valuesParsed[static_cast<int>(kernel)].load(std::memory_order_relaxed);
}

void parseLanes(LaneKernel kernel, const LaneInput& in, LaneOutput& out) {
    clearSteps(out, in);
#if defined(__x86_64__)
    if (kernel == LaneKernel::Wide && cpuHasWideLanes()) {
        parseWide(in, out);
    } else if (kernel == LaneKernel::Avx2 && cpuHasAvx2Lanes()) {
        parseAvx2(in, out);
    } else
#endif
    {
        // Changed so that the count below goes to the code that really ran.
        kernel = LaneKernel::Portable;
        withPopcount([&](auto popcount) { parsePortable<decltype(popcount)>(in, out); });
    }
    valuesParsed[static_cast<int>(kernel)].fetch_add(uint64_t{Lanes} * (in.segment - 1 + in.zone),
                                                     std::memory_order_relaxed);
}

// Lane 0 is taken as true from its first value; each later lane becomes true at the first boundary
// it shares with the one before. Winners are appended to hits, which is not emptied here, with
// draw numbers and offsets counted from lane 0's start. out.winners is left sorted by lane and
// draw index, which lets one iterator pass over them once.
JoinedLanes joinLanes(const LaneInput& in, LaneOutput& out, std::vector<LaneHit>& hits) {
    std::sort(out.winners.begin(), out.winners.end(), [](const LaneWinner& a, const LaneWinner& b) {
        return a.lane != b.lane ? a.lane < b.lane : a.index < b.index;
    });
    const uint32_t zone = in.zone;
    const uint64_t seg = in.segment;
    auto endsAt = [](const std::vector<uint32_t>& steps, size_t step, int lane) {
        return (steps[step] >> lane & 1) != 0;
    };
    // Lane i is in step with the true draws from its offset `from` on, where its own parse
    // has made `skipped` draws; `draws` true draws come before it.
    uint32_t from = 0;
    int64_t skipped = 0, draws = 0;
    auto winner = out.winners.begin();
    for (int i = 0; i < Lanes; ++i) {
        // The first offset from the next lane's start where both parses have a boundary (the
        // last lane: its first boundary there, where the scalar parse takes over).
        uint32_t meet = 0;
        int64_t trailBefore = 0;
        bool met = false;
        // Say seg is 1000 and lane 0 made 158 draw ends before offset 1000. If its trail has
        // boundaries at 3 and 12, and lane 1's first draw ends at offset 12, they meet at 12 with
        // trailBefore 1. Lane 0 then gives 158 + 1 + 1 = 160 true draws, and lane 1 goes on from
        // its draw 1, so skipped becomes 1.
        for (uint32_t o = 0; o < zone; ++o) {
            const bool mine = endsAt(out.trail, o, i);
            // Offset 0 is a boundary of the next lane because it starts there, and lead has no
            // entry for it. The test for the last lane comes first, so no lane past the end is
            // read.
            const bool theirs = i + 1 == Lanes || o == 0 || endsAt(out.lead, o - 1, i + 1);
            if (mine && theirs) {
                meet = o;
                met = true;
                break;
            }
            trailBefore += mine;
        }
        // Reports how far the join got: lane i is true from i * seg + from on, draws true draws
        // come before that offset, and hits has the winners of those draws and none of lane i's.
        // The last field is the first offset past the zone that was searched.
        if (!met) return {false, i * seg + from, draws, (i + 1) * seg + zone};
        // The added 1 is the draw that starts at the lane's own offset 0, which no recorded end
        // stands for.
        const int64_t trueDraws = out.mainEnds[i] + 1 - skipped + trailBefore;
        // Both lanes at a border parse the values around it, so a winner there can be in the list
        // twice. The range of indexes keeps the one from the lane that is true at that point, and
        // drops those of draws made before the lane fell into step.
        for (; winner != out.winners.end() && winner->lane == static_cast<uint32_t>(i); ++winner)
            if (winner->index >= skipped && winner->index < skipped + trueDraws)
                hits.push_back({draws + winner->index - skipped, i * seg + winner->start});
        draws += trueDraws;
        if (i + 1 < Lanes) {
            // Counts the next lane's draws that start before the meeting point: the one at its
            // offset 0, then one for each boundary before meet. Meeting at offset 0 skips none.
            int64_t before = meet > 0 ? 1 : 0;
            for (uint32_t o = 1; o < meet; ++o) before += endsAt(out.lead, o - 1, i + 1);
            skipped = before;
        }
        from = meet;
    }
    // The offset is a true boundary just past the last segment's end, from which a further parse
    // can go on without a join.
    return {true, Lanes * seg + from, draws, 0};
}

}  // namespace simulation
