// Reads a fuzzer's bytes front to back as the values a target needs; past the end every value is 0, so any
// input, even an empty one, is a complete case and seed files can be written field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace udn_fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    template <class T>
    T take()
    {
        unsigned char bytes[sizeof(T)] = {};
        for (std::size_t i = 0; i < sizeof(T) && pos_ < size_; ++i) bytes[i] = data_[pos_++];
        T v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }

    std::uint8_t byte() { return take<std::uint8_t>(); }
    std::int32_t int32() { return take<std::int32_t>(); }
    double real() { return take<double>(); }  // any bit pattern: NaN, infinities, subnormals included
    float real32() { return take<float>(); }

    // A value in [0, n) from one byte; n at most 256.
    int below(int n) { return n > 0 ? byte() % n : 0; }

    bool empty() const { return pos_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace udn_fuzz
