// Peak memory of decoding a document, per input byte. Every allocation of the
// process goes through the counting operator new below, so the figure covers
// the libraries the decoders use too. The documents are a protocol
// configuration (or a pickled state) whose one ignored key holds n tiny
// containers, the shape a hostile caller sends; a reader looks up one key.
// "Whole" cases look into every container, the most a reader can cost.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "tarnel/persist/codecs.hpp"

namespace {
// Bytes the process currently holds, as counted by the replacement operator new and delete. Each
// block counts at its usable size, not the size that was asked for.
std::atomic<std::size_t> live_bytes{0};
// The highest value live_bytes has reached since measure last reset it to the baseline of an
// iteration.
std::atomic<std::size_t> peak_bytes{0};

void note_allocation(void* p) {
    // The atomic add returns the new total. malloc_usable_size can exceed the requested size, but
    // delete subtracts the same figure, so the count returns to its start once every block is
    // freed.
    const std::size_t now = live_bytes += malloc_usable_size(p);
    // Raises the peak only when the new total is larger. On failure compare_exchange_weak reloads
    // peak, so the loop ends once this store succeeds or another thread has stored a value at
    // least as high.
    for (std::size_t peak = peak_bytes.load(); now > peak && !peak_bytes.compare_exchange_weak(peak, now);) {
    }
}
}  // namespace

// The replacement pair allocates with malloc and releases with free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    // A zero-byte request still asks malloc for one byte, so every successful new yields a
    // distinct non-null block that can be counted.
    if (void* p = std::malloc(n == 0 ? 1 : n)) {
        note_allocation(p);
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    // Deleting null must do nothing, so malloc_usable_size is never asked about a null pointer.
    if (p == nullptr) return;
    live_bytes -= malloc_usable_size(p);
    std::free(p);
}
// The size argument is ignored because the block's usable size, not the requested size, is what
// was counted.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

using namespace tarnel::persist;

std::string json_document(std::size_t n) {
    std::string s = R"({"name": "P", "protocol_metrics": [{"symbol": "price"}], "junk": [)";
    // Each entry adds seven bytes, so n = 1 << 20 makes about 7.3 MB. The closing empty array
    // follows the last comma, which gives n + 1 containers.
    for (std::size_t k = 0; k < n; ++k) s += "[null],";
    s += "[]]}";
    return s;
}

std::string yaml_document(std::size_t n) {
    std::string s = "name: P\nprotocol_metrics:\n  - symbol: price\njunk: [";
    // Flow style: each entry adds four bytes, and the last entry keeps its comma before the
    // closing bracket.
    for (std::size_t k = 0; k < n; ++k) s += "[~],";
    s += "]\n";
    return s;
}

// The same in block style, one entry a line.
std::string yaml_block_document(std::size_t n) {
    std::string s = "name: P\nprotocol_metrics:\n  - symbol: price\njunk:\n";
    // Each entry adds eight bytes, so n = 1 << 20 gives about 8.4 MB.
    for (std::size_t k = 0; k < n; ++k) s += "  - [~]\n";
    return s;
}

std::vector<std::uint8_t> msgpack_document(std::size_t n) {
    // {"tree": "x", "junk": [[nil] * n]}
    std::vector<std::uint8_t> b{0x82, 0xA4, 't', 'r', 'e', 'e', 0xA1, 'x', 0xA4, 'j', 'u', 'n', 'k', 0xDD};
    // Writes n as four bytes, most significant first; n = 1 << 20 gives 00 10 00 00.
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(n >> shift));
    // Each container adds two bytes, so the document is 18 + 2n bytes: 2,097,170 for n = 1 << 20.
    for (std::size_t k = 0; k < n; ++k) b.insert(b.end(), {0x91, 0xC0});
    return b;
}

// Looks into every container.
void touch_all(const Value& v) {
    // Uses an explicit stack instead of recursion, so deep nesting cannot exhaust the call stack.
    // It holds pointers into v, which must outlive the walk. Its own growth also goes through the
    // counting new: popping the junk array pushes roughly n pointers, about 8 MB for n = 1 << 20
    // with 8-byte pointers.
    std::vector<const Value*> todo{&v};
    while (!todo.empty()) {
        const Value* x = todo.back();
        todo.pop_back();
        if (const auto* a = x->get_if<Array>()) {
            for (const auto& e : *a) todo.push_back(&e);
        } else if (const auto* m = x->get_if<Map>()) {
            for (const auto& [key, e] : *m) todo.push_back(&e);
        }
    }
}

template <class Input, class Decode>
void measure(benchmark::State& state, const Input& input, Decode decode, bool whole) {
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = live_bytes.load();
        // Measures from the live total at the start of this iteration, so memory already held by
        // the input and by earlier setup is left out.
        peak_bytes = before;
        {
            // The inner scope frees the decoded value before the next iteration, so every
            // iteration starts from the same baseline.
            auto v = decode(input);
            if (!v) {
                state.SkipWithError(v.error().message.c_str());
                // Returning here leaves this run's counters unset.
                return;
            }
            if (whole) {
                touch_all(*v);
            } else {
                const auto* m = v->template get_if<Map>();
                if (m == nullptr || m->empty()) {
                    state.SkipWithError("not a map");
                    return;
                }
                // Reads only the map's first entry, so the decoder builds the ignored key's
                // containers but nothing visits them.
                benchmark::DoNotOptimize((*m)[0].second.template is<std::string>());
            }
        }
        // Only the last iteration's peak survives the loop and feeds the counter.
        peak = peak_bytes.load() - before;
    }
    // For example, a peak of 70 MB above the baseline on a 7 MB input would report 10.
    state.counters["peak_per_input_byte"] = static_cast<double>(peak) / static_cast<double>(input.size());
    state.counters["input_MB"] = static_cast<double>(input.size()) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_JsonIgnoredKey(benchmark::State& state) {
    measure(state, json_document(static_cast<std::size_t>(state.range(0))), [](const std::string& s) { return from_json(s); },
            false);
}
void BM_JsonWhole(benchmark::State& state) {
    measure(state, json_document(static_cast<std::size_t>(state.range(0))), [](const std::string& s) { return from_json(s); },
            true);
}
void BM_YamlIgnoredKey(benchmark::State& state) {
    measure(state, yaml_document(static_cast<std::size_t>(state.range(0))), [](const std::string& s) { return from_yaml(s); },
            false);
}
void BM_YamlWhole(benchmark::State& state) {
    measure(state, yaml_document(static_cast<std::size_t>(state.range(0))), [](const std::string& s) { return from_yaml(s); },
            true);
}
void BM_YamlBlockIgnoredKey(benchmark::State& state) {
    measure(state, yaml_block_document(static_cast<std::size_t>(state.range(0))),
            [](const std::string& s) { return from_yaml(s); }, false);
}
void BM_MsgpackIgnoredKey(benchmark::State& state) {
    measure(state, msgpack_document(static_cast<std::size_t>(state.range(0))),
            [](const std::vector<std::uint8_t>& b) { return from_msgpack(b); }, false);
}
void BM_MsgpackWhole(benchmark::State& state) {
    measure(state, msgpack_document(static_cast<std::size_t>(state.range(0))),
            [](const std::vector<std::uint8_t>& b) { return from_msgpack(b); }, true);
}

}  // namespace

// 1 << 20 is 1,048,576 containers. Each case runs three fixed iterations, since every iteration
// decodes a document of several megabytes.
BENCHMARK(BM_JsonIgnoredKey)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JsonWhole)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_YamlIgnoredKey)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_YamlWhole)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_YamlBlockIgnoredKey)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MsgpackIgnoredKey)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MsgpackWhole)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);
