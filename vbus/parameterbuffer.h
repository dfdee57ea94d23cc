// Writing CAN_GetValue results into the caller's buffer, respecting its size.
#pragma once

#include "pcanbasic.h"

#include <cstring>

namespace vbus {

// The length check uses the size of T, so callers name T explicitly: putValue<uint32_t> refuses a
// buffer of 3 bytes and leaves it untouched.
template <typename T> TPCANStatus putValue(void *buffer, uint32_t bufferLength, T value) {
    if (!buffer || bufferLength < sizeof value)
        return PCAN_ERROR_ILLPARAMVAL;
    std::memcpy(buffer, &value, sizeof value);
    return PCAN_ERROR_OK;
}

inline TPCANStatus putText(void *buffer, uint32_t bufferLength, const char *text) {
    const std::size_t size = std::strlen(text) + 1;
    if (!buffer || bufferLength < size)
        return PCAN_ERROR_ILLPARAMVAL;
    std::memcpy(buffer, text, size);
    return PCAN_ERROR_OK;
}

} // namespace vbus
