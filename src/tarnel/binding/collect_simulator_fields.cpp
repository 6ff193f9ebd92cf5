/*
 * Walks a bound tree read-only and records each simulation field it reads, once, in first-met
 * order. entries_ holds the fields, and index_ maps each field to its slot so entry_for can merge
 * repeats. Aggregation nodes add their windows to the entry of their series. custom_function_body
 * lets the traversal follow calls into custom function bodies, using the same resolution in which
 * built-ins win. walk runs one fresh collector per request under a step budget, then reads it out
 * as CollectedField values or as bare fields.
 */
#include "tarnel/binding/collect_simulator_fields.hpp"

#include <type_traits>
#include <utility>

#include "tarnel/binding/called_function.hpp"
#include "tarnel/fields/global_time.hpp"
#include "tarnel/util/logging.hpp"

namespace tarnel::binding {

const fields::SimulationField& CollectedField::field() const {
    // Both alternatives carry a member named field, so one generic lambda serves them.
    return std::visit([](const auto& v) -> const fields::SimulationField& { return v.field; }, value);
}

// The returned pointer points into entries_ and stays valid only until the next new field is
// pushed.
CollectSimulatorFields::Entry* CollectSimulatorFields::entry_for(const grammar::Identifier& id) {
    const auto* f = id.get_if<grammar::Identifier::Field>();
    // The current and last update times are arguments of evaluation, not data.
    if (f == nullptr || fields::global_time_of(f->field) != fields::GlobalTime::None) return nullptr;
    // The slot stored is entries_.size() before the push: the first field gets 0, the next
    // distinct one 1, and a repeat finds its old slot and pushes nothing.
    auto [it, inserted] = index_.try_emplace(f->field, entries_.size());
    if (inserted) entries_.push_back(Entry{f->field, {}, {}});
    return &entries_[it->second];
}

// A plain read registers the field with no window, so it stays Instant unless some aggregation of
// it is met.
void CollectSimulatorFields::on_identifier(const grammar::Identifier& id) { entry_for(id); }

void CollectSimulatorFields::on_num_expr(const grammar::NumExpr& e) {
    const auto* agg = e.get_if<grammar::NumExpr::Aggregation>();
    // Only aggregation nodes add windows; finding an existing entry adds no duplicate field.
    if (agg == nullptr) return;
    Entry* entry = entry_for(agg->series.identifier());
    // seen rejects a window already recorded, while windows keeps the order they were first met
    // in.
    if (entry != nullptr && entry->seen.insert(agg->window).second) entry->windows.push_back(agg->window);
}

const grammar::Statements* CollectSimulatorFields::custom_function_body(const std::string& name, std::size_t arity) const {
    // Returning nullptr offers no body for the call, as for built-ins and unknown names.
    const parameters::CustomFunction* f = called_custom_function(functions_, name, arity);
    return f == nullptr ? nullptr : &f->statements;
}

std::vector<CollectedField> CollectSimulatorFields::into_vec() const {
    std::vector<CollectedField> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) {
        // A field with no recorded window becomes Instant.
        if (e.windows.empty()) {
            out.push_back(CollectedField{CollectedField::Instant{e.field}});
            continue;
        }
        // Example: windows W1 then W2 give a Timeseries over W1 plus one error log line; the
        // collection itself does not fail.
        if (e.windows.size() > 1)
            util::log(util::LogLevel::Error, "tarnel", "Naive implementation of CollectSimulatorFields::into_vec may need update");
        out.push_back(CollectedField{CollectedField::Timeseries{e.field, e.windows.front()}});
    }
    return out;
}

std::vector<fields::SimulationField> CollectSimulatorFields::fields() const {
    std::vector<fields::SimulationField> out;
    out.reserve(entries_.size());
    // Fields are copied in entry order; Instant and Timeseries are not told apart.
    for (const auto& e : entries_) out.push_back(e.field);
    return out;
}

namespace {

// What `read` takes from the collector after a walk of the whole tree, which
// may take one step of the budget per node.
template <class Tree, class Read>
auto walk(const Tree& tree, const parameters::CustomFunctions& functions, const util::Limits& limits,
          const util::InterruptCheck& interrupt, Read read) -> util::Result<decltype(read(std::declval<CollectSimulatorFields&>()))> {
    // Each call starts from an empty collector, so nothing carries over between walks.
    CollectSimulatorFields collector(functions);
    util::StepBudget budget(limits.max_evaluation_steps, interrupt, "Collection of expected data");
    util::Status walked;
    // Chosen at compile time: any Tree other than NumExpr is walked as a BoolExpr.
    if constexpr (std::is_same_v<Tree, grammar::NumExpr>) walked = grammar::num_traverse_ref(tree, collector, limits, &budget);
    else walked = grammar::bool_traverse_ref(tree, collector, limits, &budget);
    // A failed walk, such as an exhausted budget or an interrupt, discards what was collected and
    // returns only the error.
    if (!walked) return util::fail(std::move(walked.error()));
    return read(collector);
}

}  // namespace

util::Result<std::vector<CollectedField>> collect_simulator_fields(const grammar::NumExpr& tree,
                                                                   const parameters::CustomFunctions& functions,
                                                                   const util::Limits& limits,
                                                                   const util::InterruptCheck& interrupt) {
    return walk(tree, functions, limits, interrupt, [](const auto& c) { return c.into_vec(); });
}

util::Result<std::vector<CollectedField>> collect_simulator_fields(const grammar::BoolExpr& tree,
                                                                   const parameters::CustomFunctions& functions,
                                                                   const util::Limits& limits,
                                                                   const util::InterruptCheck& interrupt) {
    return walk(tree, functions, limits, interrupt, [](const auto& c) { return c.into_vec(); });
}

util::Result<std::vector<fields::SimulationField>> read_fields(const grammar::NumExpr& tree,
                                                               const parameters::CustomFunctions& functions,
                                                               const util::Limits& limits,
                                                               const util::InterruptCheck& interrupt) {
    return walk(tree, functions, limits, interrupt, [](const auto& c) { return c.fields(); });
}

util::Result<std::vector<fields::SimulationField>> read_fields(const grammar::BoolExpr& tree,
                                                               const parameters::CustomFunctions& functions,
                                                               const util::Limits& limits,
                                                               const util::InterruptCheck& interrupt) {
    return walk(tree, functions, limits, interrupt, [](const auto& c) { return c.fields(); });
}

}  // namespace tarnel::binding
