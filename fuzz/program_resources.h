// The program's own resource file, as the stand-in finds it for a null module: the exported
// symbols standin_resources and standin_resources_size, here writable so that each input can be
// put there. Include in one source of a program that is linked with its symbols exported.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_POISON_TAIL 1
#endif
#endif
#if !defined(FUZZ_POISON_TAIL) && defined(__SANITIZE_ADDRESS__)
#define FUZZ_POISON_TAIL 1
#endif
#ifdef FUZZ_POISON_TAIL
#include <sanitizer/asan_interface.h>
#endif

inline constexpr std::size_t kProgramResourceCapacity = 1 << 20;

extern "C" {
alignas(4) __attribute__((visibility("default"))) unsigned char standin_resources[kProgramResourceCapacity];
__attribute__((visibility("default"))) unsigned int standin_resources_size = 0;
}

// Makes `bytes` (cut to the capacity) the program's resource file. Under AddressSanitizer the
// rest of the array is poisoned, so that a read past the file's end is caught as it would be
// past a library's own resource array.
inline void setProgramResources(const std::string& bytes) {
    const std::size_t size = bytes.size() < kProgramResourceCapacity ? bytes.size() : kProgramResourceCapacity;
#ifdef FUZZ_POISON_TAIL
    ASAN_UNPOISON_MEMORY_REGION(standin_resources, kProgramResourceCapacity);
#endif
    std::memcpy(standin_resources, bytes.data(), size);
    standin_resources_size = static_cast<unsigned int>(size);
#ifdef FUZZ_POISON_TAIL
    const std::size_t tail = (size + 7) & ~std::size_t{7};
    ASAN_POISON_MEMORY_REGION(standin_resources + tail, kProgramResourceCapacity - tail);
#endif
}
