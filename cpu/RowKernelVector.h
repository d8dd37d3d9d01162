// The row kernel's vector vocabulary, for the width its build chooses (UDN_ROW_WIDTH lanes: 4 for SSE2 and for
// AVX2 at 128 bits, 8 for AVX2 at 256 bits, 16 for AVX-512). VF holds one float of W pixels, VI one int of W
// pixels, VM a lane mask. Every operation is the single IEEE operation the device source writes, lane by lane;
// the comparisons keep the device's forms, since the operand a false comparison returns decides -0 and NaN.
// A pixel's four channels (one filtered sample) stay in a 128-bit register at every width.
// Part of the row kernel: included by RowKernel.h, once per instruction set, and by its tests.
#pragma once

#include <immintrin.h>
#include <stdint.h>

#include "engine/UDNDevice.h"

#if defined(__GNUC__)
#define UDN_ROW_INLINE inline __attribute__((always_inline))
// A rare path kept out of the loops it sits in, so that it takes no registers there.
#define UDN_ROW_COLD __attribute__((noinline, cold))
#else
#define UDN_ROW_INLINE inline
#define UDN_ROW_COLD
#endif

namespace udn {
namespace UDN_ROW_KERNEL {
namespace {

constexpr int W = UDN_ROW_WIDTH;
static_assert(W == 4 || W == 8 || W == 16, "the row kernel runs 4, 8 or 16 lanes");
constexpr int VALIGN = W * 4;  // bytes, the alignment of a lane array

#if UDN_ROW_WIDTH == 16

using VF = __m512;
using VI = __m512i;
using VM = __mmask16;

UDN_ROW_INLINE VF vset(float v) { return _mm512_set1_ps(v); }
UDN_ROW_INLINE VF vzero() { return _mm512_setzero_ps(); }
UDN_ROW_INLINE VF vload(const float* p) { return _mm512_load_ps(p); }
UDN_ROW_INLINE VF vloadu(const float* p) { return _mm512_loadu_ps(p); }
UDN_ROW_INLINE void vstore(float* p, VF v) { _mm512_store_ps(p, v); }
UDN_ROW_INLINE void vstoreu(float* p, VF v) { _mm512_storeu_ps(p, v); }
UDN_ROW_INLINE VF vadd(VF a, VF b) { return _mm512_add_ps(a, b); }
UDN_ROW_INLINE VF vsub(VF a, VF b) { return _mm512_sub_ps(a, b); }
UDN_ROW_INLINE VF vmul(VF a, VF b) { return _mm512_mul_ps(a, b); }
UDN_ROW_INLINE VF vdiv(VF a, VF b) { return _mm512_div_ps(a, b); }
UDN_ROW_INLINE VF vsqrt(VF a) { return _mm512_sqrt_ps(a); }
// a < b ? a : b and a > b ? a : b, as udn_minf and udn_maxf.
UDN_ROW_INLINE VF vmin(VF a, VF b) { return _mm512_min_ps(a, b); }
UDN_ROW_INLINE VF vmax(VF a, VF b) { return _mm512_max_ps(a, b); }
UDN_ROW_INLINE VF vneg(VF a)
{
    return _mm512_castsi512_ps(_mm512_xor_si512(_mm512_castps_si512(a), _mm512_set1_epi32(INT32_MIN)));
}
UDN_ROW_INLINE VM vlt(VF a, VF b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
UDN_ROW_INLINE VM vle(VF a, VF b) { return _mm512_cmp_ps_mask(a, b, _CMP_LE_OQ); }
UDN_ROW_INLINE VM vgt(VF a, VF b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
UDN_ROW_INLINE VM vge(VF a, VF b) { return _mm512_cmp_ps_mask(a, b, _CMP_GE_OQ); }
UDN_ROW_INLINE VM veq(VF a, VF b) { return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ); }
UDN_ROW_INLINE VM mand(VM a, VM b) { return static_cast<VM>(a & b); }
UDN_ROW_INLINE VM mor(VM a, VM b) { return static_cast<VM>(a | b); }
UDN_ROW_INLINE int mbits(VM m) { return static_cast<int>(m); }
// mask ? a : b, lane by lane.
UDN_ROW_INLINE VF select(VM mask, VF a, VF b) { return _mm512_mask_blend_ps(mask, b, a); }
UDN_ROW_INLINE VI selectI(VM mask, VI a, VI b) { return _mm512_mask_blend_epi32(mask, b, a); }
UDN_ROW_INLINE VF vfloor(VF v) { return _mm512_roundscale_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }

UDN_ROW_INLINE VI vseti(int v) { return _mm512_set1_epi32(v); }
UDN_ROW_INLINE VI viota() { return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
UDN_ROW_INLINE VI vloadi(const void* p) { return _mm512_loadu_si512(p); }
UDN_ROW_INLINE void vstorei(void* p, VI v) { _mm512_store_si512(p, v); }
UDN_ROW_INLINE void vstoreui(void* p, VI v) { _mm512_storeu_si512(p, v); }
UDN_ROW_INLINE VI vaddi(VI a, VI b) { return _mm512_add_epi32(a, b); }
UDN_ROW_INLINE VI vsubi(VI a, VI b) { return _mm512_sub_epi32(a, b); }
UDN_ROW_INLINE VI vandi(VI a, VI b) { return _mm512_and_si512(a, b); }
UDN_ROW_INLINE VI vxori(VI a, VI b) { return _mm512_xor_si512(a, b); }
UDN_ROW_INLINE VM veqi(VI a, VI b) { return _mm512_cmpeq_epi32_mask(a, b); }
UDN_ROW_INLINE VM vgti(VI a, VI b) { return _mm512_cmpgt_epi32_mask(a, b); }
UDN_ROW_INLINE VF vtofloat(VI v) { return _mm512_cvtepi32_ps(v); }
UDN_ROW_INLINE VI vtruncate(VF v) { return _mm512_cvttps_epi32(v); }
UDN_ROW_INLINE VI vbits(VF v) { return _mm512_castps_si512(v); }

#elif UDN_ROW_WIDTH == 8

using VF = __m256;
using VI = __m256i;
using VM = __m256;  // all ones or all zeros per lane

UDN_ROW_INLINE VF vset(float v) { return _mm256_set1_ps(v); }
UDN_ROW_INLINE VF vzero() { return _mm256_setzero_ps(); }
UDN_ROW_INLINE VF vload(const float* p) { return _mm256_load_ps(p); }
UDN_ROW_INLINE VF vloadu(const float* p) { return _mm256_loadu_ps(p); }
UDN_ROW_INLINE void vstore(float* p, VF v) { _mm256_store_ps(p, v); }
UDN_ROW_INLINE void vstoreu(float* p, VF v) { _mm256_storeu_ps(p, v); }
UDN_ROW_INLINE VF vadd(VF a, VF b) { return _mm256_add_ps(a, b); }
UDN_ROW_INLINE VF vsub(VF a, VF b) { return _mm256_sub_ps(a, b); }
UDN_ROW_INLINE VF vmul(VF a, VF b) { return _mm256_mul_ps(a, b); }
UDN_ROW_INLINE VF vdiv(VF a, VF b) { return _mm256_div_ps(a, b); }
UDN_ROW_INLINE VF vsqrt(VF a) { return _mm256_sqrt_ps(a); }
UDN_ROW_INLINE VF vmin(VF a, VF b) { return _mm256_min_ps(a, b); }
UDN_ROW_INLINE VF vmax(VF a, VF b) { return _mm256_max_ps(a, b); }
UDN_ROW_INLINE VF vneg(VF a) { return _mm256_xor_ps(a, _mm256_set1_ps(-0.0f)); }
UDN_ROW_INLINE VM vlt(VF a, VF b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
UDN_ROW_INLINE VM vle(VF a, VF b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
UDN_ROW_INLINE VM vgt(VF a, VF b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
UDN_ROW_INLINE VM vge(VF a, VF b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
UDN_ROW_INLINE VM veq(VF a, VF b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
UDN_ROW_INLINE VM mand(VM a, VM b) { return _mm256_and_ps(a, b); }
UDN_ROW_INLINE VM mor(VM a, VM b) { return _mm256_or_ps(a, b); }
UDN_ROW_INLINE int mbits(VM m) { return _mm256_movemask_ps(m); }
UDN_ROW_INLINE VF select(VM mask, VF a, VF b) { return _mm256_blendv_ps(b, a, mask); }
UDN_ROW_INLINE VI selectI(VM mask, VI a, VI b)
{
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(b), _mm256_castsi256_ps(a), mask));
}
UDN_ROW_INLINE VF vfloor(VF v) { return _mm256_floor_ps(v); }

UDN_ROW_INLINE VI vseti(int v) { return _mm256_set1_epi32(v); }
UDN_ROW_INLINE VI viota() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
UDN_ROW_INLINE VI vloadi(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
UDN_ROW_INLINE void vstorei(void* p, VI v) { _mm256_store_si256(static_cast<__m256i*>(p), v); }
UDN_ROW_INLINE void vstoreui(void* p, VI v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
UDN_ROW_INLINE VI vaddi(VI a, VI b) { return _mm256_add_epi32(a, b); }
UDN_ROW_INLINE VI vsubi(VI a, VI b) { return _mm256_sub_epi32(a, b); }
UDN_ROW_INLINE VI vandi(VI a, VI b) { return _mm256_and_si256(a, b); }
UDN_ROW_INLINE VI vxori(VI a, VI b) { return _mm256_xor_si256(a, b); }
UDN_ROW_INLINE VM veqi(VI a, VI b) { return _mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b)); }
UDN_ROW_INLINE VM vgti(VI a, VI b) { return _mm256_castsi256_ps(_mm256_cmpgt_epi32(a, b)); }
UDN_ROW_INLINE VF vtofloat(VI v) { return _mm256_cvtepi32_ps(v); }
UDN_ROW_INLINE VI vtruncate(VF v) { return _mm256_cvttps_epi32(v); }
UDN_ROW_INLINE VI vbits(VF v) { return _mm256_castps_si256(v); }

#else

using VF = __m128;
using VI = __m128i;
using VM = __m128;  // all ones or all zeros per lane

UDN_ROW_INLINE VF vset(float v) { return _mm_set1_ps(v); }
UDN_ROW_INLINE VF vzero() { return _mm_setzero_ps(); }
UDN_ROW_INLINE VF vload(const float* p) { return _mm_load_ps(p); }
UDN_ROW_INLINE VF vloadu(const float* p) { return _mm_loadu_ps(p); }
UDN_ROW_INLINE void vstore(float* p, VF v) { _mm_store_ps(p, v); }
UDN_ROW_INLINE void vstoreu(float* p, VF v) { _mm_storeu_ps(p, v); }
UDN_ROW_INLINE VF vadd(VF a, VF b) { return _mm_add_ps(a, b); }
UDN_ROW_INLINE VF vsub(VF a, VF b) { return _mm_sub_ps(a, b); }
UDN_ROW_INLINE VF vmul(VF a, VF b) { return _mm_mul_ps(a, b); }
UDN_ROW_INLINE VF vdiv(VF a, VF b) { return _mm_div_ps(a, b); }
UDN_ROW_INLINE VF vsqrt(VF a) { return _mm_sqrt_ps(a); }
UDN_ROW_INLINE VF vmin(VF a, VF b) { return _mm_min_ps(a, b); }
UDN_ROW_INLINE VF vmax(VF a, VF b) { return _mm_max_ps(a, b); }
UDN_ROW_INLINE VF vneg(VF a) { return _mm_xor_ps(a, _mm_set1_ps(-0.0f)); }
UDN_ROW_INLINE VM vlt(VF a, VF b) { return _mm_cmplt_ps(a, b); }
UDN_ROW_INLINE VM vle(VF a, VF b) { return _mm_cmple_ps(a, b); }
UDN_ROW_INLINE VM vgt(VF a, VF b) { return _mm_cmpgt_ps(a, b); }
UDN_ROW_INLINE VM vge(VF a, VF b) { return _mm_cmpge_ps(a, b); }
UDN_ROW_INLINE VM veq(VF a, VF b) { return _mm_cmpeq_ps(a, b); }
UDN_ROW_INLINE VM mand(VM a, VM b) { return _mm_and_ps(a, b); }
UDN_ROW_INLINE VM mor(VM a, VM b) { return _mm_or_ps(a, b); }
UDN_ROW_INLINE int mbits(VM m) { return _mm_movemask_ps(m); }
UDN_ROW_INLINE VF select(VM mask, VF a, VF b)
{
#if defined(__SSE4_1__)
    return _mm_blendv_ps(b, a, mask);
#else
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
#endif
}
UDN_ROW_INLINE VI selectI(VM mask, VI a, VI b)
{
    const __m128i m = _mm_castps_si128(mask);
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}

// UDN_FLOOR, the exact IEEE floor, without a library call: one instruction where SSE4.1 has it. Otherwise exact
// below 2^23, where truncation is exact; an integer (-0 included) is its own floor, and so is anything at or
// above 2^23, an infinity or a NaN.
UDN_ROW_INLINE VF vfloor(VF v)
{
#if defined(__SSE4_1__)
    return _mm_floor_ps(v);
#else
    const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)));
    const __m128 magnitude = _mm_andnot_ps(sign, v);
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
    // One less where truncation went up (negative non-integers); then v's sign, which the floor keeps: that makes
    // -0 of -0 and changes nothing else.
    const __m128 down = _mm_and_ps(_mm_cmpgt_ps(t, v), _mm_set1_ps(1.0f));
    const __m128 r = _mm_or_ps(_mm_sub_ps(t, down), _mm_and_ps(v, sign));
    return select(_mm_cmplt_ps(magnitude, _mm_set1_ps(8388608.0f)), r, v);
#endif
}

UDN_ROW_INLINE VI vseti(int v) { return _mm_set1_epi32(v); }
UDN_ROW_INLINE VI viota() { return _mm_setr_epi32(0, 1, 2, 3); }
UDN_ROW_INLINE VI vloadi(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
UDN_ROW_INLINE void vstorei(void* p, VI v) { _mm_store_si128(static_cast<__m128i*>(p), v); }
UDN_ROW_INLINE void vstoreui(void* p, VI v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
UDN_ROW_INLINE VI vaddi(VI a, VI b) { return _mm_add_epi32(a, b); }
UDN_ROW_INLINE VI vsubi(VI a, VI b) { return _mm_sub_epi32(a, b); }
UDN_ROW_INLINE VI vandi(VI a, VI b) { return _mm_and_si128(a, b); }
UDN_ROW_INLINE VI vxori(VI a, VI b) { return _mm_xor_si128(a, b); }
UDN_ROW_INLINE VM veqi(VI a, VI b) { return _mm_castsi128_ps(_mm_cmpeq_epi32(a, b)); }
UDN_ROW_INLINE VM vgti(VI a, VI b) { return _mm_castsi128_ps(_mm_cmpgt_epi32(a, b)); }
UDN_ROW_INLINE VF vtofloat(VI v) { return _mm_cvtepi32_ps(v); }
UDN_ROW_INLINE VI vtruncate(VF v) { return _mm_cvttps_epi32(v); }
UDN_ROW_INLINE VI vbits(VF v) { return _mm_castps_si128(v); }

#endif

// Every lane's mask bit set.
constexpr int ALL_LANES = (1 << W) - 1;

// The width-independent words built on the ones above.
UDN_ROW_INLINE VM vlti(VI a, VI b) { return vgti(b, a); }
UDN_ROW_INLINE VI vmini(VI a, VI b) { return selectI(vlti(a, b), a, b); }
UDN_ROW_INLINE VI vmaxi(VI a, VI b) { return selectI(vgti(a, b), a, b); }
// a < b for unsigned 32-bit lanes: the flipped top bit turns the signed compare into an unsigned one.
UDN_ROW_INLINE VM vltu(VI a, VI b)
{
    const VI flip = vseti(INT32_MIN);
    return vlti(vxori(a, flip), vxori(b, flip));
}

// udn_float_to_int: max and min return their second operand when a comparison fails, exactly as udn_maxf and
// udn_minf do, so NaN takes lo and every lane converts within the int range.
UDN_ROW_INLINE VI floatToInt(VF v, float lo, float hi)
{
    return vtruncate(vmin(vmax(v, vset(lo)), vset(hi)));
}

// udn_absf: v < 0 ? -v : v, which keeps -0 as it is.
UDN_ROW_INLINE VF vabs(VF v)
{
    return select(vlt(v, vzero()), vneg(v), v);
}

// A pixel's four channels (b, g, r, a) or a sample's sums, in one register at every width. Its words are the
// 128-bit forms of the ones above: the same single IEEE operation per lane (pxMin and pxMax as udn_minf and
// udn_maxf), so that the kernel files hold no intrinsic of their own.
using Px = __m128;

UDN_ROW_INLINE Px pxZero() { return _mm_setzero_ps(); }
UDN_ROW_INLINE Px pxSet(float v) { return _mm_set1_ps(v); }
// 16-byte aligned.
UDN_ROW_INLINE Px pxLoad(const udn_f4& p) { return _mm_load_ps(&p.x); }
UDN_ROW_INLINE void pxStore(udn_f4& p, Px v) { _mm_store_ps(&p.x, v); }
UDN_ROW_INLINE void pxStore(float* p, Px v) { _mm_store_ps(p, v); }
// Any alignment.
UDN_ROW_INLINE void pxStoreu(udn_f4& p, Px v) { _mm_storeu_ps(&p.x, v); }
UDN_ROW_INLINE Px pxAdd(Px a, Px b) { return _mm_add_ps(a, b); }
UDN_ROW_INLINE Px pxMul(Px a, Px b) { return _mm_mul_ps(a, b); }
// a < b ? a : b and a > b ? a : b, lane by lane.
UDN_ROW_INLINE Px pxMin(Px a, Px b) { return _mm_min_ps(a, b); }
UDN_ROW_INLINE Px pxMax(Px a, Px b) { return _mm_max_ps(a, b); }
// Lane 3 (alpha) in every lane.
UDN_ROW_INLINE Px pxAlpha(Px v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)); }

// (v.x, v.y, v.z, a): the first three lanes of v with a in the last.
UDN_ROW_INLINE Px withLane3(Px v, Px a)
{
#if defined(__SSE4_1__)
    return _mm_blend_ps(v, a, 8);
#else
    const __m128 mask = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, v));
#endif
}

UDN_ROW_INLINE float lane3(Px v)
{
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
}

UDN_ROW_INLINE Px toPx(UDNPx p)
{
    return _mm_setr_ps(p.b, p.g, p.r, p.a);
}

UDN_ROW_INLINE Px loadPx(const udn_f4* p)
{
    return _mm_loadu_ps(&p->x);
}

#if UDN_ROW_WIDTH >= 8
// The 8 x 8 transpose: out[m] holds element m of in[i] in lane i.
UDN_ROW_INLINE void transpose8(const __m256 (&in)[8], __m256 (&out)[8])
{
    __m256 t[8];
    __m256 s[8];
    for (int h = 0; h < 8; h += 4) {
        t[h + 0] = _mm256_unpacklo_ps(in[h + 0], in[h + 1]);
        t[h + 1] = _mm256_unpackhi_ps(in[h + 0], in[h + 1]);
        t[h + 2] = _mm256_unpacklo_ps(in[h + 2], in[h + 3]);
        t[h + 3] = _mm256_unpackhi_ps(in[h + 2], in[h + 3]);
        s[h + 0] = _mm256_shuffle_ps(t[h + 0], t[h + 2], _MM_SHUFFLE(1, 0, 1, 0));
        s[h + 1] = _mm256_shuffle_ps(t[h + 0], t[h + 2], _MM_SHUFFLE(3, 2, 3, 2));
        s[h + 2] = _mm256_shuffle_ps(t[h + 1], t[h + 3], _MM_SHUFFLE(1, 0, 1, 0));
        s[h + 3] = _mm256_shuffle_ps(t[h + 1], t[h + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
#pragma GCC unroll 4
    for (int m = 0; m < 4; ++m) {
        out[m] = _mm256_permute2f128_ps(s[m], s[m + 4], 0x20);
        out[m + 4] = _mm256_permute2f128_ps(s[m], s[m + 4], 0x31);
    }
}

// Lanes 8 to 15 of a 512-bit vector from b, 0 to 7 from a.
#if UDN_ROW_WIDTH == 16
UDN_ROW_INLINE __m512 joinHalves(__m256 a, __m256 b)
{
    return _mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(a)), _mm256_castps_pd(b), 1));
}
#endif
#endif

// The channels of two neighbouring pixels at each of W addresses: left[c] holds channel c of the pixel at at[i] in
// lane i, right[c] that of the pixel after it.
UDN_ROW_INLINE void pairsToChannels(const udn_f4* const* at, VF (&left)[4], VF (&right)[4])
{
#if UDN_ROW_WIDTH >= 8
    __m256 half[W / 8][8];
    for (int h = 0; h < W / 8; ++h) {
        __m256 pairs[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) pairs[i] = _mm256_loadu_ps(&at[8 * h + i]->x);
        transpose8(pairs, half[h]);
    }
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
#if UDN_ROW_WIDTH == 16
        left[c] = joinHalves(half[0][c], half[1][c]);
        right[c] = joinHalves(half[0][c + 4], half[1][c + 4]);
#else
        left[c] = half[0][c];
        right[c] = half[0][c + 4];
#endif
    }
#else
    __m128 l[4];
    __m128 r[4];
    for (int i = 0; i < 4; ++i) {
        l[i] = loadPx(at[i]);
        r[i] = loadPx(at[i] + 1);
    }
    _MM_TRANSPOSE4_PS(l[0], l[1], l[2], l[3]);
    _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
    for (int c = 0; c < 4; ++c) {
        left[c] = l[c];
        right[c] = r[c];
    }
#endif
}

// The reverse of one side: pixel i's four channels from lane i of each channel register.
UDN_ROW_INLINE void channelsToPixels(const VF (&channel)[4], Px* pixels)
{
#if UDN_ROW_WIDTH >= 8
    for (int h = 0; h < W / 8; ++h) {
        __m256 c[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
#if UDN_ROW_WIDTH == 16
            c[k] = h == 0 ? _mm512_castps512_ps256(channel[k])
                          : _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(channel[k]), 1));
#else
            c[k] = channel[k];
#endif
        }
        const __m256 bg0 = _mm256_unpacklo_ps(c[0], c[1]);
        const __m256 bg1 = _mm256_unpackhi_ps(c[0], c[1]);
        const __m256 ra0 = _mm256_unpacklo_ps(c[2], c[3]);
        const __m256 ra1 = _mm256_unpackhi_ps(c[2], c[3]);
        const __m256 q[4] = {_mm256_shuffle_ps(bg0, ra0, _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm256_shuffle_ps(bg0, ra0, _MM_SHUFFLE(3, 2, 3, 2)),
                             _mm256_shuffle_ps(bg1, ra1, _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm256_shuffle_ps(bg1, ra1, _MM_SHUFFLE(3, 2, 3, 2))};
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            pixels[8 * h + i] = _mm256_castps256_ps128(q[i]);
            pixels[8 * h + i + 4] = _mm256_extractf128_ps(q[i], 1);
        }
    }
#else
    __m128 q[4] = {channel[0], channel[1], channel[2], channel[3]};
    _MM_TRANSPOSE4_PS(q[0], q[1], q[2], q[3]);
    for (int i = 0; i < 4; ++i) pixels[i] = q[i];
#endif
}

// P pixels' four channels in one vector: pixel i in lanes 4i to 4i + 3.
constexpr int P = W / 4;

// The vector of the P pixels at at[0] to at[P - 1], four floats each, 16-byte aligned.
UDN_ROW_INLINE VF joinPixels(const float* const* at)
{
#if UDN_ROW_WIDTH == 16
    __m512 v = _mm512_castps128_ps512(_mm_load_ps(at[0]));
    v = _mm512_insertf32x4(v, _mm_load_ps(at[1]), 1);
    v = _mm512_insertf32x4(v, _mm_load_ps(at[2]), 2);
    return _mm512_insertf32x4(v, _mm_load_ps(at[3]), 3);
#elif UDN_ROW_WIDTH == 8
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(at[0])), _mm_load_ps(at[1]), 1);
#else
    return _mm_load_ps(at[0]);
#endif
}

UDN_ROW_INLINE VF joinPixels(const Px* pixels)
{
#if UDN_ROW_WIDTH == 16
    __m512 v = _mm512_castps128_ps512(pixels[0]);
    v = _mm512_insertf32x4(v, pixels[1], 1);
    v = _mm512_insertf32x4(v, pixels[2], 2);
    return _mm512_insertf32x4(v, pixels[3], 3);
#elif UDN_ROW_WIDTH == 8
    return _mm256_insertf128_ps(_mm256_castps128_ps256(pixels[0]), pixels[1], 1);
#else
    return pixels[0];
#endif
}

// w[i] in the four lanes of pixel i, for P consecutive floats at w.
UDN_ROW_INLINE VF spreadPixelValues(const float* w)
{
#if UDN_ROW_WIDTH == 16
    return _mm512_permutexvar_ps(_mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3),
                                 _mm512_castps128_ps512(_mm_loadu_ps(w)));
#elif UDN_ROW_WIDTH == 8
    const __m128 two = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(w)));
    return _mm256_permutevar8x32_ps(_mm256_castps128_ps256(two), _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
#else
    return _mm_set1_ps(w[0]);
#endif
}

// Which P lanes of a row of W floats a group of P pixels takes: lanes first to first + P - 1.
struct GroupSpread {
#if UDN_ROW_WIDTH >= 8
    VI index;
#endif
    int first;
};

UDN_ROW_INLINE GroupSpread groupSpread(int first)
{
#if UDN_ROW_WIDTH == 16
    return GroupSpread{_mm512_add_epi32(_mm512_set1_epi32(first),
                                        _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3)),
                       first};
#elif UDN_ROW_WIDTH == 8
    return GroupSpread{_mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1)), first};
#else
    return GroupSpread{first};
#endif
}

// spreadPixelValues(row + g.first) for a row of W floats, VALIGN-aligned: where the width allows, one permutation
// of the whole row, so that no register holds the group's values on their own first.
UDN_ROW_INLINE VF spreadGroupValues(const float* row, const GroupSpread& g)
{
#if UDN_ROW_WIDTH == 16
    return _mm512_permutexvar_ps(g.index, _mm512_load_ps(row));
#elif UDN_ROW_WIDTH == 8
    return _mm256_permutevar8x32_ps(_mm256_load_ps(row), g.index);
#else
    return _mm_set1_ps(row[g.first]);
#endif
}

// The alpha of each of the P pixels of v in its four lanes: pxAlpha, pixel by pixel.
UDN_ROW_INLINE VF pixelsAlpha(VF v)
{
#if UDN_ROW_WIDTH == 16
    return _mm512_permute_ps(v, _MM_SHUFFLE(3, 3, 3, 3));
#elif UDN_ROW_WIDTH == 8
    return _mm256_permute_ps(v, _MM_SHUFFLE(3, 3, 3, 3));
#else
    return pxAlpha(v);
#endif
}

// Each pixel's first three lanes from v and its last from a: withLane3, pixel by pixel.
UDN_ROW_INLINE VF pixelsWithAlpha(VF v, VF a)
{
#if UDN_ROW_WIDTH == 16
    return _mm512_mask_blend_ps(0x8888, v, a);
#elif UDN_ROW_WIDTH == 8
    return _mm256_blend_ps(v, a, 0x88);
#else
    return withLane3(v, a);
#endif
}

// Pixel i of v, for every i.
UDN_ROW_INLINE void splitPixels(VF v, Px* pixels)
{
    alignas(VALIGN) float lanes[W];
    vstore(lanes, v);
    for (int i = 0; i < P; ++i) pixels[i] = _mm_load_ps(lanes + 4 * i);
}

}  // namespace
}  // namespace UDN_ROW_KERNEL
}  // namespace udn
