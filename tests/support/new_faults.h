// A countdown over C++ allocation for the test programs that link support/new_faults.cpp: that
// source replaces the global allocation functions (every form of operator new and new[], the
// nothrow and aligned ones among them) with ones that fail the nth call from the arming, once:
// the throwing forms raise std::bad_alloc, the nothrow forms answer null. The deliverables, the
// stand-in and the host allocate through them too, since the program's definitions are the
// process's. Native only: on Windows each module has its own allocation functions, which a
// program cannot replace for a DLL.
#pragma once

namespace new_faults {

#ifdef _WIN32
inline constexpr bool available = false;
inline void arm(unsigned) {}
inline bool reached() { return false; }
inline void reset() {}
#else
inline constexpr bool available = true;
// The nth allocation from now (1: the next) fails; 0 disarms.
void arm(unsigned nth) noexcept;
// Whether the fault armed last with a count has fired; reset() keeps the answer.
bool reached() noexcept;
// Disarms the countdown.
void reset() noexcept;
#endif

}  // namespace new_faults
