// What this processor can run, asked once: the one place where the codec, the run scan and
// the checksums choose their vector code.
#pragma once

namespace tessera {

struct ProcessorFeatures {
    bool sse42 = false;       // CRC32 instructions
    bool avx2 = false;        // 256-bit integer vectors
    bool avx512bw = false;    // 512-bit byte and word vectors
    bool avx512vbmi = false;  // byte permutes: the processors where 512-bit work keeps its clock
};

// This processor's features; the same answer on every call and every thread.
inline const ProcessorFeatures& Processor() {
    static const ProcessorFeatures features = [] {
        ProcessorFeatures f;
#if defined(__x86_64__)
        __builtin_cpu_init();
        f.sse42 = __builtin_cpu_supports("sse4.2");
        f.avx2 = __builtin_cpu_supports("avx2");
        f.avx512bw = __builtin_cpu_supports("avx512bw");
        f.avx512vbmi = __builtin_cpu_supports("avx512vbmi");
#endif
        return f;
    }();
    return features;
}

}  // namespace tessera
