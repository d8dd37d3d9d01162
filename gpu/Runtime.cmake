# The GPU back ends' run-time side: the driver tables, the per-device records, launches and copies. Neither
# driver is linked: both are bound when first used.
add_library(udn_gpu STATIC
  DriverApi.cpp
  CudaDriverApi.cpp
  OpenClApi.cpp
  GpuDevice.cpp
  GpuRender.cpp
)
target_include_directories(udn_gpu PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(udn_gpu PUBLIC udn_platform udn_diag udn_gpu_kernels udn_host_interface udn_engine)
udn_warnings(udn_gpu)
