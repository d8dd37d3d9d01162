# The GPU kernel texts the plug-in carries: the OpenCL source, the PTX module and the kernel id.
#
# When clang 14 and llc 14 are at hand (and the build is not a cross build), the texts are regenerated in the build
# tree from the engine headers and the two entry texts, and the program carries those; the staleness test in
# tests/gpu then compares them with the committed texts in gpu/generated/, and the target udn_update_kernel_texts
# copies them there. Without the compilers (for example in a Windows cross build) the committed texts are carried as
# they are. Either way the texts become zero-terminated char arrays in one generated C++ file.
#
# Run as a script (cmake -P) this file performs that last step; see the end of the file.

if(NOT CMAKE_SCRIPT_MODE_FILE)

set(_UDN_EMBED_KERNELS_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

# PTX from another LLVM release differs in detail, so the committed texts are tied to one release.
function(_udn_find_llvm14_tool var)
  find_program(${var} NAMES ${ARGN} DOC "LLVM 14 tool for the CUDA kernel's PTX")
  set(ok FALSE)
  if(${var})
    execute_process(COMMAND "${${var}}" --version OUTPUT_VARIABLE version ERROR_QUIET RESULT_VARIABLE rc)
    if(rc EQUAL 0 AND version MATCHES "version 14\\.")
      set(ok TRUE)
    else()
      message(STATUS "Kernel texts: ${${var}} is not LLVM 14")
    endif()
  endif()
  set(${var}_OK ${ok} PARENT_SCOPE)
endfunction()

# Sets out_var to the generated C++ file that defines kernelId, openClKernelSource and cudaKernelPtx.
function(udn_embed_kernel_texts out_var)
  set(committed "${PROJECT_SOURCE_DIR}/gpu/generated")
  set(regen "${CMAKE_CURRENT_BINARY_DIR}/generated")
  set(types "${PROJECT_SOURCE_DIR}/engine/UDNTypes.h")
  set(device "${PROJECT_SOURCE_DIR}/engine/UDNDevice.h")
  set(cl_entry "${PROJECT_SOURCE_DIR}/gpu/kernels/WarpEntry.cl")
  set(cu_entry "${PROJECT_SOURCE_DIR}/gpu/kernels/WarpEntry.cu")

  set(regenerate FALSE)
  if(CMAKE_CROSSCOMPILING)
    message(STATUS "Kernel texts: cross build, carrying the committed texts")
  else()
    _udn_find_llvm14_tool(UDN_CLANG clang-14 clang)
    _udn_find_llvm14_tool(UDN_LLC llc-14 llc)
    if(UDN_CLANG_OK AND UDN_LLC_OK)
      set(regenerate TRUE)
      message(STATUS "Kernel texts: regenerated with ${UDN_CLANG} and ${UDN_LLC}")
    else()
      message(STATUS "Kernel texts: clang 14 or llc 14 not found, carrying the committed texts")
    endif()
  endif()

  if(regenerate)
    file(MAKE_DIRECTORY "${regen}")
    add_custom_command(
      OUTPUT "${regen}/WarpKernel.cl" "${regen}/WarpKernel.cu"
      COMMAND udn_embed_kernels sources "${types}" "${device}" "${cl_entry}" "${cu_entry}"
              "${regen}/WarpKernel.cl" "${regen}/WarpKernel.cu"
      DEPENDS udn_embed_kernels "${types}" "${device}" "${cl_entry}" "${cu_entry}"
      COMMENT "Generating the OpenCL and CUDA kernel sources"
      VERBATIM)
    # No CUDA headers or libraries: the entry declares what it uses. Contraction stays off in both steps, and the
    # NVPTX options keep division, reciprocal and square root correctly rounded.
    add_custom_command(
      OUTPUT "${regen}/WarpKernel.ptx" "${regen}/KernelId.txt"
      BYPRODUCTS "${regen}/WarpKernel.ll" "${regen}/WarpKernel.llc.ptx"
      COMMAND "${UDN_CLANG}" -x cuda --cuda-device-only --cuda-gpu-arch=sm_50 -nocudainc -nocudalib
              -Wno-unknown-cuda-version -ffp-contract=off -O2 -S -emit-llvm
              -o "${regen}/WarpKernel.ll" "${regen}/WarpKernel.cu"
      COMMAND "${UDN_LLC}" -march=nvptx64 -mcpu=sm_50 -mattr=+ptx42 -nvptx-prec-divf32=2 -nvptx-prec-sqrtf32=1
              -fp-contract=off -o "${regen}/WarpKernel.llc.ptx" "${regen}/WarpKernel.ll"
      COMMAND udn_embed_kernels module "${regen}/WarpKernel.cl" "${regen}/WarpKernel.llc.ptx"
              "${regen}/WarpKernel.ptx" "${regen}/KernelId.txt"
      DEPENDS udn_embed_kernels "${regen}/WarpKernel.cl" "${regen}/WarpKernel.cu"
      COMMENT "Compiling the CUDA kernel to PTX"
      VERBATIM)
    add_custom_target(udn_update_kernel_texts
      COMMAND "${CMAKE_COMMAND}" -E copy_if_different
              "${regen}/WarpKernel.cl" "${regen}/WarpKernel.ptx" "${regen}/KernelId.txt" "${committed}"
      DEPENDS "${regen}/WarpKernel.cl" "${regen}/WarpKernel.ptx" "${regen}/KernelId.txt"
      COMMENT "Copying the regenerated kernel texts into gpu/generated"
      VERBATIM)
    set(texts "${regen}")
  else()
    set(texts "${committed}")
  endif()

  set(cpp "${CMAKE_CURRENT_BINARY_DIR}/KernelTexts.cpp")
  add_custom_command(
    OUTPUT "${cpp}"
    COMMAND "${CMAKE_COMMAND}" -D "UDN_OPENCL_TEXT=${texts}/WarpKernel.cl" -D "UDN_PTX_TEXT=${texts}/WarpKernel.ptx"
            -D "UDN_ID_TEXT=${texts}/KernelId.txt" -D "UDN_OUT=${cpp}" -P "${_UDN_EMBED_KERNELS_SCRIPT}"
    DEPENDS "${texts}/WarpKernel.cl" "${texts}/WarpKernel.ptx" "${texts}/KernelId.txt" "${_UDN_EMBED_KERNELS_SCRIPT}"
    COMMENT "Embedding the kernel texts"
    VERBATIM)

  # For the tests: where the carried texts come from, and the committed ones.
  set_property(GLOBAL PROPERTY UDN_KERNEL_TEXTS_REGENERATED ${regenerate})
  set_property(GLOBAL PROPERTY UDN_KERNEL_TEXTS_DIR "${texts}")
  set_property(GLOBAL PROPERTY UDN_COMMITTED_KERNEL_TEXTS_DIR "${committed}")
  set(${out_var} "${cpp}" PARENT_SCOPE)
endfunction()

return()
endif()

# ---- Script mode: writes UDN_OUT defining the three constants from UDN_OPENCL_TEXT, UDN_PTX_TEXT, UDN_ID_TEXT.
# Char arrays rather than string literals: some compilers cap the length of one literal far below the PTX's size.

function(_udn_char_array name path out_var)
  file(READ "${path}" hex HEX)
  if(hex STREQUAL "")
    message(FATAL_ERROR "${path} is empty")
  endif()
  # Character literals, not integers: bytes above 0x7f would be narrowing conversions where char is signed.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(FIND "${bytes}" "x00'" zero)
  if(NOT zero EQUAL -1)
    message(FATAL_ERROR "${path} contains a zero byte, which would cut the zero-terminated text short")
  endif()
  string(REPEAT "'\\\\x..'," 16 row)
  string(REGEX REPLACE "(${row})" "\\1\n" bytes "${bytes}")
  set(${out_var} "const char ${name}[] = {\n${bytes}\n'\\0'};\n" PARENT_SCOPE)
endfunction()

file(READ "${UDN_ID_TEXT}" id_file)
if(NOT id_file MATCHES "^#[^\n]*\n([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])\n$")
  message(FATAL_ERROR "${UDN_ID_TEXT}: expected a comment line and a line of 16 lowercase hexadecimal digits")
endif()
set(id "${CMAKE_MATCH_1}")
_udn_char_array(openClKernelSource "${UDN_OPENCL_TEXT}" opencl)
_udn_char_array(cudaKernelPtx "${UDN_PTX_TEXT}" ptx)
file(WRITE "${UDN_OUT}"
  "// Undulon kernel texts as constants: generated by cmake/EmbedKernels.cmake from the kernel texts; not edited by hand.\n"
  "#include \"gpu/KernelTexts.h\"\n\n"
  "namespace udn {\n\n"
  "const char kernelId[] = \"${id}\";\n\n"
  "${opencl}\n"
  "${ptx}\n"
  "}  // namespace udn\n")
