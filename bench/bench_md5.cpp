// MD5 throughput over 64 MiB: our digest and OpenSSL's on the same bytes.
#include "platform/text/md5.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kSize = std::size_t(64) << 20;

const std::vector<unsigned char>& buffer() {
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> b(kSize);
        std::mt19937_64 random(42);
        for (auto& c : b)
            c = static_cast<unsigned char>(random());
        return b;
    }();
    return bytes;
}

void BM_Md5Ours(benchmark::State& state) {
    const auto& bytes = buffer();
    for (auto _ : state) {
        arb::md5::Digest d = arb::md5::MD5Buffer(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kSize));
}

void BM_Md5OpenSsl(benchmark::State& state) {
    const auto& bytes = buffer();
    for (auto _ : state) {
        unsigned char d[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (EVP_Digest(bytes.data(), bytes.size(), d, &size, EVP_md5(), nullptr) != 1)
            state.SkipWithError("EVP_Digest failed");
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kSize));
}

} // namespace

BENCHMARK(BM_Md5Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5OpenSsl)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
