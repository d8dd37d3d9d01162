# Tests of the GPU back ends' run-time side. Each driver table loads once per process, so every scenario that needs
# a particular driver (stand-in, incomplete stand-in, none, the system's OpenCL) is its own executable, and ctest runs
# each discovered test in a fresh process with the library search path that scenario needs.

# Like udn_test_executable, with an environment for every discovered test.
function(udn_gpu_test_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LIBRARY_PATH" "SOURCES;LIBRARIES")
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE udn_gpu ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main Threads::Threads)
  udn_target(${name})
  if(ARG_LIBRARY_PATH)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "LD_LIBRARY_PATH=${ARG_LIBRARY_PATH}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# Pure functions and argument checks: no driver is reached.
udn_gpu_test_executable(udn_gpu_runtime_tests SOURCES GpuRenderTest.cpp DriverApiTest.cpp)

# CUDA against the stand-in driver and its incomplete variants; an empty folder stands for a machine without one.
udn_gpu_test_executable(udn_gpu_cuda_tests
  SOURCES CudaDeviceTest.cpp GpuDeviceCommandTest.cpp
  LIBRARY_PATH "$<TARGET_FILE_DIR:udn_standin_cuda>")
add_dependencies(udn_gpu_cuda_tests udn_standin_cuda)
udn_gpu_test_executable(udn_gpu_cuda_no_error_string_tests
  SOURCES CudaNoErrorStringTest.cpp
  LIBRARY_PATH "$<TARGET_FILE_DIR:udn_standin_cuda_no_error_string>")
add_dependencies(udn_gpu_cuda_no_error_string_tests udn_standin_cuda_no_error_string)
udn_gpu_test_executable(udn_gpu_cuda_missing_entry_tests
  SOURCES CudaMissingEntryTest.cpp
  LIBRARY_PATH "$<TARGET_FILE_DIR:udn_standin_cuda_no_stream_sync>")
add_dependencies(udn_gpu_cuda_missing_entry_tests udn_standin_cuda_no_stream_sync)
file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/no-gpu-library")
udn_gpu_test_executable(udn_gpu_cuda_absent_tests
  SOURCES CudaAbsentTest.cpp
  LIBRARY_PATH "${CMAKE_CURRENT_BINARY_DIR}/no-gpu-library")

# OpenCL failure paths against the stand-in runtime and an incomplete variant.
udn_gpu_test_executable(udn_gpu_opencl_standin_tests
  SOURCES OpenClDeviceTest.cpp
  LIBRARY_PATH "$<TARGET_FILE_DIR:udn_standin_opencl>")
add_dependencies(udn_gpu_opencl_standin_tests udn_standin_opencl)
udn_gpu_test_executable(udn_gpu_opencl_missing_entry_tests
  SOURCES OpenClMissingEntryTest.cpp
  LIBRARY_PATH "$<TARGET_FILE_DIR:udn_standin_opencl_no_write>")
add_dependencies(udn_gpu_opencl_missing_entry_tests udn_standin_opencl_no_write)

# The real OpenCL runtime of the machine (PoCL on the CPU in CI). The test links it to create contexts, queues and
# buffers as the host would; the plug-in code still binds it by name at run time.
udn_gpu_test_executable(udn_gpu_opencl_tests
  SOURCES OpenClRenderTest.cpp
  LIBRARIES OpenCL::OpenCL udn_engine_row)
target_compile_definitions(udn_gpu_opencl_tests PRIVATE CL_TARGET_OPENCL_VERSION=120)
