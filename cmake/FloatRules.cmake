# One arithmetic rule for every target: no contraction into fused multiply-add and no value-changing
# float optimisation, because the CPU, OpenCL and CUDA builds must produce the same bits.
set(UDN_FORBIDDEN_FLOAT_FLAGS
    -ffast-math -Ofast -funsafe-math-optimizations -fassociative-math -freciprocal-math
    -ffp-contract=fast -ffp-contract=on -fno-signed-zeros -ffinite-math-only -mrecip)
foreach(lang C CXX)
  foreach(flag IN LISTS UDN_FORBIDDEN_FLOAT_FLAGS)
    string(FIND " ${CMAKE_${lang}_FLAGS} " " ${flag} " found)
    if(NOT found EQUAL -1)
      message(FATAL_ERROR "${flag} in CMAKE_${lang}_FLAGS breaks bit-identical results across back ends")
    endif()
  endforeach()
endforeach()
add_compile_options(-ffp-contract=off)
