/*
 * Compiles program text by parsing it and then binding it against the custom functions and
 * registry of sealed parameters. The result is stamped with their signature, which check_signature
 * later compares exactly. The query functions each walk the compiled tree again through the sealed
 * custom functions, under the default limits. They then derive data keys or window texts from the
 * collected fields. Shared templates serve both Expression and Condition, since each exposes a
 * tree member.
 */
#include "tarnel/binding/compile.hpp"

#include "tarnel/binding/check_and_promote.hpp"
#include "tarnel/binding/expected_data.hpp"
#include "tarnel/grammar/parser.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::binding {

namespace {

// The scope only holds references into sealed, so sealed must outlive the binding.
BindingScope scope_of(const parameters::SealedParameters& sealed) {
    return {sealed.custom_functions(), sealed.registry()};
}

util::Result<std::map<std::string, bool>> keys_of(const std::vector<CollectedField>& collected,
                                                  const parameters::SealedParameters& sealed) {
    // Keys come from stringify_identifier; its failure returns at the first field that fails, and
    // two fields with the same text share one key.
    return binding::expected_data(collected,
                                  [&](const fields::SimulationField& f) { return sealed.stringify_identifier(f); });
}

}  // namespace

// The same limits bound both parsing and binding.
util::Result<grammar::Expression> compile_expression(std::string_view text, const parameters::SealedParameters& sealed,
                                                     const util::Limits& limits) {
    // A parse failure returns before any binding is tried.
    TARNEL_ASSIGN_OR_RETURN(auto tree, grammar::parse_expression(text, limits));
    TARNEL_TRY(bind_expression(tree, scope_of(sealed), limits));
    // The stored signature value is what check_signature compares against later.
    return grammar::Expression{std::move(tree), sealed.signature().value};
}

util::Result<grammar::Condition> compile_condition(std::string_view text, const parameters::SealedParameters& sealed,
                                                   const util::Limits& limits) {
    TARNEL_ASSIGN_OR_RETURN(auto tree, grammar::parse_condition(text, limits));
    TARNEL_TRY(bind_condition(tree, scope_of(sealed), limits));
    return grammar::Condition{std::move(tree), sealed.signature().value};
}

util::Status check_signature(std::uint64_t program_signature, const parameters::SealedParameters& sealed) {
    // Only exact equality passes; any other value gets the fixed error text.
    if (program_signature == sealed.signature().value) return {};
    return util::fail("Invalid parameter signature; parameters could be corrupted");
}

namespace {

template <class Program>
util::Result<std::vector<CollectedField>> collect(const Program& program, const parameters::SealedParameters& sealed,
                                                  const util::InterruptCheck& interrupt) {
    // Always walks under util::default_limits, whatever limits the program was compiled with.
    return collect_simulator_fields(program.tree, sealed.custom_functions(), util::default_limits, interrupt);
}

template <class Program>
util::Result<std::map<std::string, bool>> keys(const Program& program, const parameters::SealedParameters& sealed,
                                               const util::InterruptCheck& interrupt) {
    // Each call walks the tree again, so asking for both keys and ranges walks it twice.
    TARNEL_ASSIGN_OR_RETURN(auto collected, collect(program, sealed, interrupt));
    return keys_of(collected, sealed);
}

template <class Program>
util::Result<std::vector<std::string>> ranges(const Program& program, const parameters::SealedParameters& sealed,
                                              const util::InterruptCheck& interrupt) {
    TARNEL_ASSIGN_OR_RETURN(auto collected, collect(program, sealed, interrupt));
    // Window texts come only from Timeseries entries of the fresh collection.
    return expected_time_range(collected);
}

}  // namespace

util::Result<std::vector<CollectedField>> collect_fields(const grammar::Expression& program,
                                                         const parameters::SealedParameters& sealed,
                                                         const util::InterruptCheck& interrupt) {
    // Same walk for expressions and conditions through the shared template.
    return collect(program, sealed, interrupt);
}

util::Result<std::vector<CollectedField>> collect_fields(const grammar::Condition& program,
                                                         const parameters::SealedParameters& sealed,
                                                         const util::InterruptCheck& interrupt) {
    return collect(program, sealed, interrupt);
}

util::Result<std::map<std::string, bool>> expected_data(const grammar::Expression& program,
                                                        const parameters::SealedParameters& sealed,
                                                        const util::InterruptCheck& interrupt) {
    // A collection failure returns before any key is made.
    return keys(program, sealed, interrupt);
}

util::Result<std::map<std::string, bool>> expected_data(const grammar::Condition& program,
                                                        const parameters::SealedParameters& sealed,
                                                        const util::InterruptCheck& interrupt) {
    return keys(program, sealed, interrupt);
}

util::Result<std::vector<std::string>> expected_time_range(const grammar::Expression& program,
                                                           const parameters::SealedParameters& sealed,
                                                           const util::InterruptCheck& interrupt) {
    // Only collection can fail here; building the texts cannot.
    return ranges(program, sealed, interrupt);
}

util::Result<std::vector<std::string>> expected_time_range(const grammar::Condition& program,
                                                           const parameters::SealedParameters& sealed,
                                                           const util::InterruptCheck& interrupt) {
    return ranges(program, sealed, interrupt);
}

}  // namespace tarnel::binding
