/*
 * Binds parsed trees by replacing each unchecked identifier with either a local or a simulation
 * field. The field comes from the registry, chosen by how many components the identifier text has.
 * CheckAndPromote is the mutating visitor the traversals drive. It rewrites identifiers in place,
 * only checks calls and aggregations without changing them, and stops at the first failing node.
 * The bind_* entry points build one pass per tree. Only bind_statements seeds locals, and
 * on_assign keeps adding to them as the walk goes, so the order statements are visited in decides
 * which names bind as locals.
 */
#include "tarnel/binding/check_and_promote.hpp"

#include <fmt/format.h>

#include "tarnel/functions/metric_functions.hpp"
#include "tarnel/functions/scalar_functions.hpp"
#include "tarnel/grammar/composed_identifier.hpp"
#include "tarnel/names/composed_identifier_ref.hpp"
#include "tarnel/parameters/custom_function.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::binding {

namespace {

using Kind = FieldParseError::Kind;
using Promoted = std::expected<fields::SimulationField, FieldParseError>;

// The parser's message is kept as it is, tagged as a ParserError.
FieldParseError parser_error(const util::Error& e) { return {Kind::ParserError, e.message}; }

// One component names a base field; the parser also receives the whole identifier so it can read
// its options.
Promoted base_field(const fields::SimulatorRegistry& registry, const names::ComposedIdentifierRef& ci) {
    auto f = registry.base_parser().parse(ci.components[0], ci);
    if (!f) return std::unexpected(parser_error(f.error()));
    return fields::SimulationField(fields::BaseField{std::move(*f)});
}

// The first component must name a registered protocol, whose own parser reads the second; the
// field records the registry's stored protocol name, not the text as written.
Promoted protocol_field(const fields::SimulatorRegistry& registry, const names::ComposedIdentifierRef& ci) {
    auto found = registry.protocol(ci.components[0]);
    if (!found) return std::unexpected(FieldParseError{Kind::UnknownProtocol, std::string(ci.components[0])});
    auto f = found->entry->protocol->parse(ci.components[1], ci);
    if (!f) return std::unexpected(parser_error(f.error()));
    return fields::SimulationField(fields::ProtocolField{std::move(*f), *found->name});
}

// The first component must parse as an identifier and be a registered agent before the protocol is
// looked up; the agent parser of that protocol reads the third component.
Promoted agent_field(const fields::SimulatorRegistry& registry, const names::ComposedIdentifierRef& ci) {
    auto agent = names::Identifier::parse(ci.components[0]);
    if (!agent || !registry.has_agent(*agent))
        return std::unexpected(FieldParseError{Kind::UnknownAgent, std::string(ci.components[0])});
    auto found = registry.protocol(ci.components[1]);
    if (!found) return std::unexpected(FieldParseError{Kind::UnknownProtocol, std::string(ci.components[1])});
    auto f = found->entry->agent->parse(ci.components[2], ci);
    if (!f) return std::unexpected(parser_error(f.error()));
    return fields::SimulationField(fields::AgentProtocolField{std::move(*f), *found->name, std::move(*agent)});
}

Promoted resolve(const fields::SimulatorRegistry& registry, const std::string& text) {
    // The field parsers read components and options, not the raw record, so
    // the display text goes through the composed-identifier grammar again.
    auto ci = grammar::composed_identifier_with_options(text);
    // Text that no longer fits the grammar is a syntax error, not a parser error.
    if (!ci) return std::unexpected(FieldParseError{Kind::SyntaxError, ci.error().message});
    // Example: three components go to agent_field, while four or more fail as TooManyComponents
    // with the canonical text as the detail.
    switch (ci->components.size()) {
        case 1: return base_field(registry, *ci);
        case 2: return protocol_field(registry, *ci);
        case 3: return agent_field(registry, *ci);
        default: return std::unexpected(FieldParseError{Kind::TooManyComponents, ci->canonical_text()});
    }
}

}  // namespace

std::expected<grammar::Identifier, ContextualFieldParseError> promote_identifier(
    const fields::SimulatorRegistry& registry, const LocalNames& locals,
    const grammar::RawIdentifier& raw) {
    // Options make a name a metric, even when a local has that name.
    if (!locals.empty() && raw.options.empty() && locals.contains(raw.name))
        return grammar::Identifier::local(raw.name);
    // Any name that is not a local goes through the field parsers; a failure carries the raw
    // identifier as context.
    auto field = resolve(registry, raw.display());
    if (!field) return std::unexpected(ContextualFieldParseError::at(std::move(field.error()), raw));
    return grammar::Identifier::field(std::move(*field));
}

// Replaces the visited identifier in place, so every later visitor sees a bound Local or Field.
util::Status CheckAndPromote::on_identifier(grammar::Identifier& id) {
    const auto* unchecked = id.get_if<grammar::Identifier::Unchecked>();
    // Only a hand-built tree can arrive here already bound.
    if (unchecked == nullptr) return util::fail("Identifier bound twice: " + id.debug());
    auto promoted = promote_identifier(scope_.registry, locals_, unchecked->raw);
    // On failure the identifier stays Unchecked and the traversal stops with this error.
    if (!promoted) return util::fail(promoted.error().to_error());
    id = std::move(*promoted);
    return {};
}

// Calls are checked, not rewritten: a built-in of that arity is looked up first, then a custom
// function in scope.functions, so a name absent from that map fails here.
util::Status CheckAndPromote::on_call(const grammar::NumExpr::Call& call) {
    const std::size_t n = call.args.size();
    if (functions::ScalarFunctions::exists(call.name, n)) return {};
    if (parameters::find_custom_function(scope_.functions, call.name, n) != nullptr) return {};
    return util::fail(fmt::format("Undefined function {} (with {} arguments)", call.name, n));
}

// The series identifier is bound first; it must then be a field, not a local, and the aggregation
// name must build a metric, which is discarded once built.
util::Status CheckAndPromote::on_aggregation(grammar::NumExpr::Aggregation& aggregation) {
    TARNEL_TRY(on_identifier(aggregation.series.identifier()));
    if (aggregation.series.identifier().get_if<grammar::Identifier::Local>() != nullptr)
        return util::fail("Local identifier not supported; Vec is required for aggregation");
    if (auto metric = functions::MetricsFunctions::build(aggregation.name); !metric)
        return util::fail(std::move(metric.error()));
    return {};
}

// No locals, so every identifier in the tree must resolve to a field.
util::Status bind_expression(grammar::NumExpr& tree, BindingScope scope, const util::Limits& limits) {
    CheckAndPromote pass(scope, {});
    return grammar::num_traverse_mut(tree, pass, limits);
}

util::Status bind_condition(grammar::BoolExpr& tree, BindingScope scope, const util::Limits& limits) {
    CheckAndPromote pass(scope, {});
    return grammar::bool_traverse_mut(tree, pass, limits);
}

util::Status bind_statements(std::vector<grammar::Statement>& statements, const std::vector<std::string>& args,
                             BindingScope scope, const util::Limits& limits) {
    // The parameter names seed the locals; repeated names collapse in the set.
    CheckAndPromote pass(scope, LocalNames(args.begin(), args.end()));
    return grammar::statements_traverse_mut(statements, pass, limits);
}

}  // namespace tarnel::binding
