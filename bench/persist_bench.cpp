// Persisted forms read back: compiled programs and sealed parameters, as
// pickling states (MessagePack) and as JSON. Writing the same state is the
// peer each read is compared with in one run.
#include <benchmark/benchmark.h>

#include <optional>

#include "tarnel/binding/compile.hpp"
#include "tarnel/grammar/tree_persist.hpp"
#include "tarnel/parameters/parameters_persist.hpp"

#include "sample_parameters.hpp"

namespace {

// Uses the custom function spread and fields of both pool and bot from the sample parameters, so
// the persisted program holds an aggregation, a call and field references.
constexpr const char* typical_expression =
    "mean of pool.dex_spot between t=t-days(7) and t / spread(bot.pool.net_position, 1.5) + bot.all.pnl";
// Mixes not, and, or, comparisons and a call of spread.
constexpr const char* typical_condition =
    "not (pool.dex_spot > 1000 and bot.all.pnl < 0) or spread(pool.dex_spot, 2) >= 0.25";

tarnel::parameters::SealedParameters sample() { return bench_support::sample_parameters(); }

void BM_WriteExpressionMsgpack(benchmark::State& state) {
    // Wrapped in std::optional because the writers here take an optional. The program is compiled
    // once, so only writing is timed.
    const std::optional program = tarnel::binding::compile_expression(typical_expression, sample()).value();
    for (auto _ : state) benchmark::DoNotOptimize(tarnel::grammar::expression_to_msgpack(program));
}
BENCHMARK(BM_WriteExpressionMsgpack);

void BM_ReadExpressionMsgpack(benchmark::State& state) {
    const std::optional program = tarnel::binding::compile_expression(typical_expression, sample()).value();
    // Written once before the loop, so every read decodes the same bytes and only reading is
    // timed.
    const auto bytes = tarnel::grammar::expression_to_msgpack(program).value();
    for (auto _ : state) benchmark::DoNotOptimize(tarnel::grammar::expression_from_msgpack(bytes));
}
BENCHMARK(BM_ReadExpressionMsgpack);

void BM_ReadConditionMsgpack(benchmark::State& state) {
    const std::optional program = tarnel::binding::compile_condition(typical_condition, sample()).value();
    const auto bytes = tarnel::grammar::condition_to_msgpack(program).value();
    for (auto _ : state) benchmark::DoNotOptimize(tarnel::grammar::condition_from_msgpack(bytes));
}
BENCHMARK(BM_ReadConditionMsgpack);

void BM_WriteSealedMsgpack(benchmark::State& state) {
    const std::optional sealed = sample();
    for (auto _ : state) benchmark::DoNotOptimize(tarnel::parameters::sealed_to_msgpack(sealed));
}
BENCHMARK(BM_WriteSealedMsgpack);

void BM_ReadSealedMsgpack(benchmark::State& state) {
    // The sealed parameters are written once; the loop times only decoding.
    const auto bytes = tarnel::parameters::sealed_to_msgpack(std::optional(sample())).value();
    for (auto _ : state) benchmark::DoNotOptimize(tarnel::parameters::sealed_from_msgpack(bytes));
}
BENCHMARK(BM_ReadSealedMsgpack);

void BM_ReadSealedJson(benchmark::State& state) {
    // The same state as JSON text, written once, so this read can be compared with the MessagePack
    // read.
    const auto text = tarnel::parameters::sealed_to_json(std::optional(sample())).value();
    for (auto _ : state) benchmark::DoNotOptimize(tarnel::parameters::sealed_from_json(text));
}
BENCHMARK(BM_ReadSealedJson);

}  // namespace
