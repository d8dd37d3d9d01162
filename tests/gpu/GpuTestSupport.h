// Helpers shared by the GPU tests: the log lines written during a test, and the control interfaces of the stand-in
// CUDA driver and OpenCL runtime, reached through the same library the plug-in loads by name.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "standin/cuda/StandinCuda.h"
#include "standin/opencl/StandinOpenCl.h"

namespace udn_test {

// The messages logged since construction, without their time stamps. The first capture in a process points the
// temporary-directory variables at a fresh directory, so the log path (built once per process) lands there.
class LogCapture {
public:
    // path_ is declared before start_, so it is initialised first and the file size is taken from
    // the final path.
    LogCapture() : path_(logPath()), start_(fileSize(path_)) {}

    // Reads the file again on each call, so a later call also returns what was written since an
    // earlier one.
    std::vector<std::string> lines() const
    {
        std::ifstream in(path_, std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> result;
        // A file now shorter than start_ was cut or replaced after construction, so all of its
        // content counts as new.
        std::size_t position = start_ <= all.size() ? start_ : 0;
        while (position < all.size()) {
            // A last line without a newline still counts: end becomes the file size, and position
            // then passes it and ends the loop.
            std::size_t end = all.find('\n', position);
            if (end == std::string::npos) end = all.size();
            // The stamp takes 22 characters: a bracket, 19 for date and time, a bracket and a
            // blank, which puts the closing bracket at index 20. A line without that shape is kept
            // whole.
            const std::string line = all.substr(position, end - position);
            // "[YYYY-MM-DD HH:MM:SS] " precedes every message.
            result.push_back(line.size() >= 22 && line[0] == '[' && line[20] == ']' ? line.substr(22) : line);
            position = end + 1;
        }
        return result;
    }

private:
    static std::string logPath()
    {
        // The initialiser runs once, so all captures in a process share one file and differ only
        // in start_. The first capture must be built before anything logs, or the variables below
        // change too late to move the log.
        static const std::string path = [] {
            std::string pattern = (std::filesystem::temp_directory_path() / "udn-gpu-test-XXXXXX").string();
            // mkdtemp overwrites the X characters in place, which is why it gets the string's own
            // buffer. If it fails, the path stays empty and the environment is left untouched.
            if (mkdtemp(&pattern[0]) == nullptr) return std::string();
            unsetenv("UDN_NO_LOG");
            setenv("TEMP", pattern.c_str(), 1);
            setenv("TMP", pattern.c_str(), 1);
            setenv("TMPDIR", pattern.c_str(), 1);
            return pattern + "/Undulon.log";
        }();
        return path;
    }

    static std::size_t fileSize(const std::string& path)
    {
        // The error_code overload does not throw, so a log that has not been created yet simply
        // has length 0.
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        return error ? 0 : static_cast<std::size_t>(size);
    }

    std::string path_;
    std::size_t start_;
};

// Function is a plain function type such as int(), and the result is a pointer to it. The symbol
// arrives as an untyped address, so the cast itself checks nothing about the signature.
template <typename Function>
Function* controlFunction(const char* library, const char* name)
{
    void* address = udn::resolveSymbol(udn::loadLibrary(library), name);
    return reinterpret_cast<Function*>(address);
}

// The stand-in CUDA driver's controls; `ready` is false when the process does not see the stand-in.
struct StandinCuda {
    decltype(&udn_standin_cuda_reset) reset = controlFunction<void()>("libcuda.so.1", "udn_standin_cuda_reset");
    decltype(&udn_standin_cuda_call_count) callCount =
        controlFunction<int()>("libcuda.so.1", "udn_standin_cuda_call_count");
    decltype(&udn_standin_cuda_call) call =
        controlFunction<int(int, UdnStandinCudaCall*)>("libcuda.so.1", "udn_standin_cuda_call");
    decltype(&udn_standin_cuda_fail) fail =
        controlFunction<void(const char*, int)>("libcuda.so.1", "udn_standin_cuda_fail");
    decltype(&udn_standin_cuda_set_error_log) setErrorLog =
        controlFunction<void(const char*)>("libcuda.so.1", "udn_standin_cuda_set_error_log");
    decltype(&udn_standin_cuda_live_modules) liveModules =
        controlFunction<int()>("libcuda.so.1", "udn_standin_cuda_live_modules");
    decltype(&udn_standin_cuda_context_depth) contextDepth =
        controlFunction<int()>("libcuda.so.1", "udn_standin_cuda_context_depth");
    decltype(&udn_standin_cuda_pending_copies) pendingCopies =
        controlFunction<int(void*)>("libcuda.so.1", "udn_standin_cuda_pending_copies");

    // One unresolved control is enough to make this false. Test it before using any of the
    // pointers, since a call through a null one would crash the whole test process.
    bool ready() const
    {
        return reset && callCount && call && fail && setErrorLog && liveModules && contextDepth && pendingCopies;
    }

    // The recorded calls in order, without the error-text look-ups (they follow every logged failure).
    std::vector<UdnStandinCudaCall> calls(bool withErrorText = false) const
    {
        std::vector<UdnStandinCudaCall> result;
        UdnStandinCudaCall one;
        // The index runs until call returns 0, so callCount is not needed here. Converting entry
        // to a string makes the comparison one of text, not of pointers.
        for (int i = 0; call(i, &one) != 0; ++i) {
            if (withErrorText || std::string(one.entry) != "cuGetErrorString") result.push_back(one);
        }
        return result;
    }

    // Reduces a recording to its entry names, so that a test can compare the order of calls with a
    // single expected list.
    static std::vector<std::string> names(const std::vector<UdnStandinCudaCall>& calls)
    {
        std::vector<std::string> result;
        for (const UdnStandinCudaCall& c : calls) result.emplace_back(c.entry);
        return result;
    }
};

// The OpenCL counterpart of StandinCuda: the pointers are looked up when the object is built, and
// ready() must hold before they are used.
struct StandinOpenCl {
    decltype(&udn_standin_opencl_reset) reset = controlFunction<void()>("libOpenCL.so.1", "udn_standin_opencl_reset");
    decltype(&udn_standin_opencl_call) call =
        controlFunction<int(int, UdnStandinOpenClCall*)>("libOpenCL.so.1", "udn_standin_opencl_call");
    decltype(&udn_standin_opencl_fail) fail =
        controlFunction<void(const char*, int)>("libOpenCL.so.1", "udn_standin_opencl_fail");
    decltype(&udn_standin_opencl_fail_builds_with_options) failBuildsWithOptions =
        controlFunction<void(int)>("libOpenCL.so.1", "udn_standin_opencl_fail_builds_with_options");
    decltype(&udn_standin_opencl_set_build_log) setBuildLog =
        controlFunction<void(const char*)>("libOpenCL.so.1", "udn_standin_opencl_set_build_log");
    decltype(&udn_standin_opencl_set_work_group_size) setWorkGroupSize =
        controlFunction<void(size_t)>("libOpenCL.so.1", "udn_standin_opencl_set_work_group_size");
    decltype(&udn_standin_opencl_live) live = controlFunction<int(const char*)>("libOpenCL.so.1", "udn_standin_opencl_live");
    decltype(&udn_standin_opencl_set_hook) setHook =
        controlFunction<void(void (*)(const char*, void*), void*)>("libOpenCL.so.1", "udn_standin_opencl_set_hook");

    bool ready() const
    {
        return reset && call && fail && failBuildsWithOptions && setBuildLog && setWorkGroupSize && live && setHook;
    }

    // Returns every record in order; unlike the CUDA version it filters nothing out.
    std::vector<UdnStandinOpenClCall> calls() const
    {
        std::vector<UdnStandinOpenClCall> result;
        UdnStandinOpenClCall one;
        for (int i = 0; call(i, &one) != 0; ++i) result.push_back(one);
        return result;
    }

    static std::vector<std::string> names(const std::vector<UdnStandinOpenClCall>& calls)
    {
        std::vector<std::string> result;
        for (const UdnStandinOpenClCall& c : calls) result.emplace_back(c.entry);
        return result;
    }
};

// Handles the host would own; the stand-ins only compare and record them.
template <typename Handle>
Handle fakeHandle(std::uintptr_t value)
{
    // Handle must be a pointer type. Giving each handle its own value lets a test tell them apart
    // in the recorded calls; the result must not be dereferenced.
    return reinterpret_cast<Handle>(value);
}

}  // namespace udn_test
