// Test helper: what the core tests and the GUI tests share.
#pragma once

// QV_SANITIZED: 1 in a build with AddressSanitizer or ThreadSanitizer (for
// checks of time or address space that a sanitizer makes meaningless).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_SANITIZED 1
#endif
#endif
#ifndef QV_SANITIZED
#define QV_SANITIZED 0
#endif

namespace testsupport {

// The parameter block of a mono 16-bit 44100 Hz file of 441000 frames
// (ten seconds) directly after loading with the load defaults.
inline constexpr char kExampleBlock[] =
    "    ///// wave file parameter /////     \n"
    "[SampleFreq]=44100 [QuantBit]=16 [ChannelCount]=1 [TotalLength]=441000 "
    "[TotalSec]=10.000[s] "
    "\n     ///// execution parameter /////     \n"
    "[SsftSize]=4096 [SsftSec]=0.093[s] [Interval]=64 [RepeatTimes]=100 "
    "[NoiseParameter]=0.000010 [ExcutionSize]=10432 [ExcutionSec]=0.237[s] "
    "[FreqrRnage]=[0,5000] [dBRnage]=[-160.0,0.0] ";

}  // namespace testsupport
