// App-scheme lookup of the bundle's largest entry (resolution, decompression, content type)
// against plain Brotli decoding of the same compressed bytes.
#include "bundle/app_scheme.h"
#include "bundle/bundle.h"

#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <string>

namespace {

// Walks every slot, skipping those with empty keys, and keeps the one with the greatest original
// size. With the strict comparison, the first of equal sizes wins.
const ztv::BundleEntry& largest_entry() {
  const auto& table = ztv::embedded_bundle();
  const ztv::BundleEntry* best = nullptr;
  for (const auto& slot : table.slots) {
    if (!slot.key.empty() && (best == nullptr || slot.original_size > best->original_size)) best = &slot;
  }
  return *best;
}

// Each iteration runs a full lookup of that path. Bytes processed counts decompressed bytes, so
// its throughput compares directly with plain_brotli_decode.
void app_scheme_lookup(benchmark::State& state) {
  const auto& entry = largest_entry();
  const std::string path(entry.key);
  state.SetLabel(path + " " + std::to_string(entry.size) + " -> " + std::to_string(entry.original_size) + " bytes");
  for (auto _ : state) {
    auto response = ztv::serve_app_scheme(ztv::embedded_bundle(), path);
    benchmark::DoNotOptimize(response.body.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * entry.original_size);
}

void plain_brotli_decode(benchmark::State& state) {
  const auto& entry = largest_entry();
  const unsigned char* input = ztv::embedded_bundle().blob + entry.offset;
  for (auto _ : state) {
    // A fresh output buffer of the original size is allocated inside the timed loop. The decoder's
    // return value is not checked.
    std::string out(entry.original_size, '\0');
    size_t size = out.size();
    BrotliDecoderDecompress(entry.size, input, &size, reinterpret_cast<uint8_t*>(out.data()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * entry.original_size);
}

// Each benchmark runs for at least one second and reports in microseconds.
BENCHMARK(app_scheme_lookup)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(plain_brotli_decode)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
