// The body of the row evaluator, compiled once per instruction set: a file that defines UDN_ROW_KERNEL (the
// namespace of its build) and UDN_ROW_WIDTH (the lanes of its vectors) includes this header once. RowEvaluator.cpp
// builds the x86-64 baseline (SSE2, 4 lanes); RowEvaluatorAvx2.cpp AVX2 at 128 bits, RowEvaluatorAvx2Wide.cpp AVX2
// at 256 bits and RowEvaluatorAvx512.cpp AVX-512, each in its own namespace. Every build runs the same IEEE
// single-precision operations in the same order; a wider build does them for more pixels at once. None may
// contract: FloatRules forbids it for every target and the wide builds are compiled without FMA.
//
// Every step mirrors a function of the device source operation by operation: the same operations in the same
// order and grouping, and the same comparison forms, since the operand a false comparison returns decides -0 and
// NaN. Only the amount of shared work changes, never a result:
// - the displacements, sample positions and filter weights of W pixels are computed in one vector each
//   (RowKernelDisplace.h, RowKernelTaps.h);
// - the n x n displacements of a pixel are kept from the spread test for the full pass instead of evaluated
//   twice: the same function of the same inputs gives the same values;
// - a filtered sample carries its four channels in one register, each lane doing its own channel's operations,
//   or, for single bilinear samples, each register holds one channel of W pixels (RowKernelFilter.h); the
//   shared-row pass adds the premultiplied sums of W / 4 pixels in one register, each pixel in its own lanes;
// - udn_resolve reads the straight sums only when the premultiplied alpha is not above 1e-20; the passes compute
//   them only then, the same values whenever they are computed;
// - bicubic samples of one pixel that share their columns and horizontal fraction share each source row's
//   filtering;
// - taps inside both the buffer and the layer extent are read directly, since every edge rule is the identity
//   there;
// - with a span's memo, displacements and filtered source rows found there under the same inputs are taken from
//   it (see RowSpanMemo.h). The kernels use only the memo's plain view.
// What has no vector form here (the other wave shapes, pinning at the layer's edges, the overlay, taps near the
// edges) calls the device function itself.
//
// The parts, in the order they build on each other: RowKernelVector.h (the vector vocabulary of the width),
// RowKernelDisplace.h, RowKernelTaps.h, RowKernelFilter.h, RowKernelChunk.h (the chunk driver and the entry,
// evaluateSpanKernel). None of them is included anywhere else, but for RowKernelVector.h, whose words the
// parity tests hold to the scalar functions in each build (tests/parity/ops). Only RowKernelVector.h holds
// intrinsics; the other parts speak its words.
#pragma once

#if !defined(UDN_ROW_KERNEL) || !defined(UDN_ROW_WIDTH)
#error "define UDN_ROW_KERNEL and UDN_ROW_WIDTH before including the row kernel"
#endif

#include "cpu/RowKernelChunk.h"
