// Building token whitelists: from a list of texts, and as the component of a
// configured protocol given in JSON. Each size also runs the parsing of the
// same texts alone, the part no whitelist can avoid, as the peer.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tarnel/fields/token_whitelist.hpp"
#include "tarnel/names/names.hpp"
#include "tarnel/parameters/parameters.hpp"

namespace {

// Produces TOK0, TOK1 and so on up to TOK(n - 1). Every symbol is distinct, so no whitelist entry
// is a duplicate.
std::vector<std::string> distinct_symbols(std::size_t n) {
    std::vector<std::string> out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::string s = "TOK";
        s += std::to_string(k);
        out.push_back(std::move(s));
    }
    return out;
}

// Parsing alone is the floor that the whitelist benchmarks are compared with at each size.
void BM_ParseSymbols(benchmark::State& state) {
    const auto texts = distinct_symbols(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<tarnel::names::TokenSymbol> parsed;
        parsed.reserve(texts.size());
        for (const auto& t : texts) parsed.push_back(*tarnel::names::TokenSymbol::parse(t));
        benchmark::DoNotOptimize(parsed.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WhitelistRegister(benchmark::State& state) {
    const auto texts = distinct_symbols(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // A fresh whitelist each iteration, so every run registers n new symbols into an empty
        // set.
        tarnel::fields::TokenWhitelist w;
        benchmark::DoNotOptimize(w.register_all_str(std::span<const std::string>(texts)));
        benchmark::DoNotOptimize(w.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

const char* const config_with_whitelist = R"({"name": "P", "components": ["Whitelist<Token>"],
  "protocol_metrics": [{"symbol": "price", "parameters": [{"name": "token", "type": "Token"}]}]})";

void BM_ProtocolWithWhitelistJson(benchmark::State& state) {
    const auto texts = distinct_symbols(static_cast<std::size_t>(state.range(0)));
    std::string component = "[";
    // Builds the JSON array of quoted symbols once, outside the timed loop. For 10,000 symbols it
    // is 108,890 bytes: 68,890 of symbol text, 20,000 of quotes, 19,998 of separators and 2
    // brackets.
    for (std::size_t k = 0; k < texts.size(); ++k) {
        if (k > 0) component += ", ";
        component += '"' + texts[k] + '"';
    }
    component += "]";
    // One component text, matching the single component the configuration lists.
    const std::vector<std::string> components{component};
    tarnel::timeseries::Instant start{};
    for (auto _ : state) {
        // A fresh parameter set each iteration, so the protocol named pool is added to an empty
        // set every time.
        tarnel::parameters::Parameters p(start);
        auto added = p.add_protocol_from_json(config_with_whitelist, "pool", components);
        if (!added) {
            state.SkipWithError(added.error().message.c_str());
            // Stops at the first failure instead of repeating the same error.
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Records the size of the component text only, not of the configuration.
    state.counters["json_bytes"] = static_cast<double>(component.size());
}

}  // namespace

BENCHMARK(BM_ParseSymbols)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhitelistRegister)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtocolWithWhitelistJson)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
