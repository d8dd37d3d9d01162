/* Data shared by the host build and every kernel back end: back-end detection, the scalar and pixel types,
 * the four enumerations and the frame record. Written in the subset that OpenCL C, CUDA, Metal and C++ accept. */
#ifndef UDN_TYPES_H
#define UDN_TYPES_H

/* The generated GPU sources define their back end before this header; a bare compile is recognised here. */
#if !defined(UDN_METAL) && !defined(UDN_OPENCL)
#if defined(__METAL_VERSION__)
#define UDN_METAL 1
#elif defined(__OPENCL_VERSION__) || defined(__OPENCL_C_VERSION__)
#define UDN_OPENCL 1
#endif
#endif

#if defined(UDN_METAL) || defined(UDN_OPENCL)
typedef uint udn_u32;
typedef float4 udn_f4;
#else
typedef unsigned int udn_u32;
/* Same memory layout as the host's GPU BGRA128 pixel and as float4: x blue, y green, z red, w alpha. */
typedef struct __attribute__((aligned(16))) udn_f4 {
    float x;
    float y;
    float z;
    float w;
} udn_f4;
#endif

enum {
    UDN_WAVE_SINE = 0,
    UDN_WAVE_SQUARE = 1,
    UDN_WAVE_TRIANGLE = 2,
    UDN_WAVE_SAWTOOTH = 3,
    UDN_WAVE_CIRCLE = 4,
    UDN_WAVE_SEMICIRCLE = 5,
    UDN_WAVE_UNCIRCLE = 6,
    UDN_WAVE_NOISE = 7,
    UDN_WAVE_SMOOTH_NOISE = 8,
    UDN_WAVE_TYPES_COUNT = 9
};

/* Engine values, not popup positions: the Pinning popup's separators are left out. */
enum {
    UDN_PIN_NONE = 0,
    UDN_PIN_ALL_EDGES = 1,
    UDN_PIN_CENTER = 2,
    UDN_PIN_LEFT = 3,
    UDN_PIN_TOP = 4,
    UDN_PIN_RIGHT = 5,
    UDN_PIN_BOTTOM = 6,
    UDN_PIN_HORIZONTAL = 7,
    UDN_PIN_VERTICAL = 8,
    UDN_PIN_START_LINE = 9,
    UDN_PIN_START_BOTH = 10,
    UDN_PIN_START_RADIAL = 11,
    UDN_PIN_MODES_COUNT = 12
};

enum {
    UDN_CURVE_LINEAR = 0,
    UDN_CURVE_SMOOTH = 1,
    UDN_CURVE_EASE_IN = 2,
    UDN_CURVE_EASE_OUT = 3,
    UDN_CURVES_COUNT = 4
};

enum {
    UDN_EDGE_TRANSPARENT = 0,
    UDN_EDGE_REPEAT = 1,
    UDN_EDGE_MIRROR = 2,
    UDN_EDGE_WRAP = 3,
    UDN_EDGES_COUNT = 4
};

/* One render's parameters, read by every back end and passed to the GPU kernels as a 204-byte block.
 * Only 4-byte scalars, so the layout is the same in all four languages. Spaces: "buffer" are indices into
 * the input or output buffer, "layer ds" is layer space at the current downsampling, "layer" is full
 * resolution (layer = layer ds * invDs). Flags count as set when non-zero. */
typedef struct UDNFrame {
    int srcW;             /* input buffer width, pixels */
    int srcH;             /* input buffer height, pixels */
    int srcPitch;         /* distance between input rows, pixels */
    int dstW;             /* output buffer width, pixels */
    int dstH;             /* output buffer height, pixels */
    int dstPitch;         /* distance between output rows, pixels (GPU entries) */
    int dstOx;            /* layer ds x of output pixel (0, 0) */
    int dstOy;            /* layer ds y of output pixel (0, 0) */
    int srcOx;            /* layer ds x of input pixel (0, 0) */
    int srcOy;            /* layer ds y of input pixel (0, 0) */
    float dsX;            /* layer ds units per layer unit, horizontally; > 0 */
    float dsY;            /* same, vertically */
    float invDsX;         /* 1 / dsX */
    float invDsY;         /* 1 / dsY */
    int domX0;            /* layer extent in input buffer indices, for the edge rules: first column */
    int domY0;            /* first row */
    int domX1;            /* one past the last column */
    int domY1;            /* one past the last row */
    int waveType;         /* UDN_WAVE_* */
    float height;         /* wave amplitude, layer px; negative reverses the displacement */
    float invWidth;       /* 1 / wavelength, 1 / layer px */
    float dirX;           /* unit vector of travel, layer */
    float dirY;
    float nrmX;           /* unit vector of displacement, layer */
    float nrmY;
    float startX;         /* Start Point, layer px: origin of the wave and of the Start Point pinning */
    float startY;
    float phaseFrac;      /* fractional phase, cycles, [0, 1) */
    int phaseInt;         /* whole cycles of the phase, keeps Noise continuous over time */
    udn_u32 seed;         /* Noise seed */
    int pinMode;          /* UDN_PIN_* */
    float bx0;            /* layer bounds, layer px: left */
    float by0;            /* top */
    float invBw;          /* 1 / bounds width */
    float invBh;          /* 1 / bounds height */
    float falX;           /* unit vector along which the falloff grows (Start Line modes) */
    float falY;
    float falStart;       /* layer px from the Start Point where the warp begins */
    float falLength;      /* layer px over which the warp grows to full strength */
    float invFalLength;   /* 1 / falLength; 0 for a hard step */
    int falCurve;         /* UDN_CURVE_* */
    float pinStrength;    /* 0 to 1; 1 holds pinned areas completely */
    int invertFalloff;    /* flag: swaps pinned and free areas */
    int samplesPerAxis;   /* 1, 2 or 4 */
    int bicubic;          /* flag: Catmull-Rom instead of bilinear */
    int edgeMode;         /* UDN_EDGE_* */
    int showFalloff;      /* flag: draw the falloff overlay */
    float overlayHalfWidth; /* layer px */
    float spreadLimit;    /* buffer px: less displacement variation than this takes one sample */
    int reserved0;        /* always 0 */
    int reserved1;        /* always 0 */
} UDNFrame;

#if !defined(UDN_METAL) && !defined(UDN_OPENCL) && !defined(__CUDA__) && !defined(__CUDACC__)
/* The record is a fixed parameter-block format; the kernels read it at these offsets. */
static_assert(sizeof(udn_f4) == 16 && alignof(udn_f4) == 16, "udn_f4 must match float4");
static_assert(sizeof(UDNFrame) == 204, "UDNFrame is a 204-byte block");
static_assert(__builtin_offsetof(UDNFrame, srcW) == 0, "srcW");
static_assert(__builtin_offsetof(UDNFrame, srcH) == 4, "srcH");
static_assert(__builtin_offsetof(UDNFrame, srcPitch) == 8, "srcPitch");
static_assert(__builtin_offsetof(UDNFrame, dstW) == 12, "dstW");
static_assert(__builtin_offsetof(UDNFrame, dstH) == 16, "dstH");
static_assert(__builtin_offsetof(UDNFrame, dstPitch) == 20, "dstPitch");
static_assert(__builtin_offsetof(UDNFrame, dstOx) == 24, "dstOx");
static_assert(__builtin_offsetof(UDNFrame, dstOy) == 28, "dstOy");
static_assert(__builtin_offsetof(UDNFrame, srcOx) == 32, "srcOx");
static_assert(__builtin_offsetof(UDNFrame, srcOy) == 36, "srcOy");
static_assert(__builtin_offsetof(UDNFrame, dsX) == 40, "dsX");
static_assert(__builtin_offsetof(UDNFrame, dsY) == 44, "dsY");
static_assert(__builtin_offsetof(UDNFrame, invDsX) == 48, "invDsX");
static_assert(__builtin_offsetof(UDNFrame, invDsY) == 52, "invDsY");
static_assert(__builtin_offsetof(UDNFrame, domX0) == 56, "domX0");
static_assert(__builtin_offsetof(UDNFrame, domY0) == 60, "domY0");
static_assert(__builtin_offsetof(UDNFrame, domX1) == 64, "domX1");
static_assert(__builtin_offsetof(UDNFrame, domY1) == 68, "domY1");
static_assert(__builtin_offsetof(UDNFrame, waveType) == 72, "waveType");
static_assert(__builtin_offsetof(UDNFrame, height) == 76, "height");
static_assert(__builtin_offsetof(UDNFrame, invWidth) == 80, "invWidth");
static_assert(__builtin_offsetof(UDNFrame, dirX) == 84, "dirX");
static_assert(__builtin_offsetof(UDNFrame, dirY) == 88, "dirY");
static_assert(__builtin_offsetof(UDNFrame, nrmX) == 92, "nrmX");
static_assert(__builtin_offsetof(UDNFrame, nrmY) == 96, "nrmY");
static_assert(__builtin_offsetof(UDNFrame, startX) == 100, "startX");
static_assert(__builtin_offsetof(UDNFrame, startY) == 104, "startY");
static_assert(__builtin_offsetof(UDNFrame, phaseFrac) == 108, "phaseFrac");
static_assert(__builtin_offsetof(UDNFrame, phaseInt) == 112, "phaseInt");
static_assert(__builtin_offsetof(UDNFrame, seed) == 116, "seed");
static_assert(__builtin_offsetof(UDNFrame, pinMode) == 120, "pinMode");
static_assert(__builtin_offsetof(UDNFrame, bx0) == 124, "bx0");
static_assert(__builtin_offsetof(UDNFrame, by0) == 128, "by0");
static_assert(__builtin_offsetof(UDNFrame, invBw) == 132, "invBw");
static_assert(__builtin_offsetof(UDNFrame, invBh) == 136, "invBh");
static_assert(__builtin_offsetof(UDNFrame, falX) == 140, "falX");
static_assert(__builtin_offsetof(UDNFrame, falY) == 144, "falY");
static_assert(__builtin_offsetof(UDNFrame, falStart) == 148, "falStart");
static_assert(__builtin_offsetof(UDNFrame, falLength) == 152, "falLength");
static_assert(__builtin_offsetof(UDNFrame, invFalLength) == 156, "invFalLength");
static_assert(__builtin_offsetof(UDNFrame, falCurve) == 160, "falCurve");
static_assert(__builtin_offsetof(UDNFrame, pinStrength) == 164, "pinStrength");
static_assert(__builtin_offsetof(UDNFrame, invertFalloff) == 168, "invertFalloff");
static_assert(__builtin_offsetof(UDNFrame, samplesPerAxis) == 172, "samplesPerAxis");
static_assert(__builtin_offsetof(UDNFrame, bicubic) == 176, "bicubic");
static_assert(__builtin_offsetof(UDNFrame, edgeMode) == 180, "edgeMode");
static_assert(__builtin_offsetof(UDNFrame, showFalloff) == 184, "showFalloff");
static_assert(__builtin_offsetof(UDNFrame, overlayHalfWidth) == 188, "overlayHalfWidth");
static_assert(__builtin_offsetof(UDNFrame, spreadLimit) == 192, "spreadLimit");
static_assert(__builtin_offsetof(UDNFrame, reserved0) == 196, "reserved0");
static_assert(__builtin_offsetof(UDNFrame, reserved1) == 200, "reserved1");
#endif

#endif /* UDN_TYPES_H */
