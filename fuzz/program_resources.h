// The program's own resource file, as the stand-in finds it for a null module: the exported
// symbols standin_resources and standin_resources_size, here writable so that each input can be
// put there. Include in one source of a program that is linked with its symbols exported.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

inline constexpr std::size_t kProgramResourceCapacity = 1 << 20;

extern "C" {
alignas(4) __attribute__((visibility("default"))) unsigned char standin_resources[kProgramResourceCapacity];
__attribute__((visibility("default"))) unsigned int standin_resources_size = 0;
}

// Makes `bytes` (cut to the capacity) the program's resource file.
inline void setProgramResources(const std::string& bytes) {
    const std::size_t size = bytes.size() < kProgramResourceCapacity ? bytes.size() : kProgramResourceCapacity;
    std::memcpy(standin_resources, bytes.data(), size);
    standin_resources_size = static_cast<unsigned int>(size);
}
