#include "tarnel/parameters/parameters_persist.hpp"

#include <array>
#include <utility>

#include "tarnel/grammar/tree_persist.hpp"
#include "tarnel/persist/codecs.hpp"
#include "tarnel/persist/reader.hpp"
#include "tarnel/timeseries/instant.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::parameters {
namespace {

using persist::Array;
using persist::Map;
using persist::Value;

constexpr std::array<std::string_view, 3> function_fields = {"name", "args", "statements"};
constexpr std::array<std::string_view, 3> parameters_fields = {"start_date", "custom_functions", "registry"};
constexpr std::array<std::string_view, 2> sealed_fields = {"internal", "signature"};
constexpr std::array<std::string_view, 1> holder_fields = {"internal"};

util::Result<std::string> read_name(const Value& v) { return persist::read_string(v); }

util::Result<timeseries::WideInstant> read_start_date(const Value& v) {
    TARNEL_ASSIGN_OR_RETURN(const std::string text, persist::read_string(v, "an RFC 3339 date-time string"));
    auto t = timeseries::parse_rfc3339(text);
    if (!t) return util::fail(persist::read_error(v, t.error().message));
    return *t;
}

util::Result<CustomFunctions> read_functions(const Value& v, const util::Limits& limits) {
    TARNEL_ASSIGN_OR_RETURN(const Map* entries, persist::read_map(v));
    CustomFunctions out;
    for (const auto& [key, value] : *entries) {
        TARNEL_ASSIGN_OR_RETURN(std::string name, persist::read_string(key));
        TARNEL_ASSIGN_OR_RETURN(CustomFunction f, custom_function_from_persisted(value, limits));
        out.insert_or_assign(std::move(name), std::move(f));
    }
    return out;
}

util::Result<fields::SimulatorRegistry> read_registry(const Value& v) {
    return fields::SimulatorRegistry::from_persisted(v);
}

util::Result<std::uint64_t> read_signature(const Value& v) { return persist::read_u64(v); }

}  // namespace

Value to_persisted(const CustomFunction& f) {
    Array args;
    args.reserve(f.args.size());
    for (const auto& a : f.args) args.emplace_back(a);
    Map m;
    m.emplace_back(Value("name"), Value(f.name));
    m.emplace_back(Value("args"), Value(std::move(args)));
    m.emplace_back(Value("statements"), grammar::to_persisted(f.statements));
    return Value(std::move(m));
}

Value to_persisted(const Parameters& p) {
    Map functions;
    functions.reserve(p.custom_functions().size());
    for (const auto& [key, function] : p.custom_functions()) functions.emplace_back(Value(key), to_persisted(function));
    Map m;
    m.emplace_back(Value("start_date"), Value(timeseries::format_rfc3339(p.start_date())));
    m.emplace_back(Value("custom_functions"), Value(std::move(functions)));
    m.emplace_back(Value("registry"), p.registry().to_persisted());
    return Value(std::move(m));
}

Value to_persisted(const SealedParameters& s) {
    Map m;
    m.emplace_back(Value("internal"), to_persisted(s.internal()));
    m.emplace_back(Value("signature"), Value(s.signature().value));
    return Value(std::move(m));
}

// Present fields are read in declaration order; a missing one is reported after them.
util::Result<CustomFunction> custom_function_from_persisted(const Value& v, const util::Limits& limits) {
    TARNEL_ASSIGN_OR_RETURN(const auto rec,
                            persist::RecordReader::open(v, "struct CustomFunction with 3 elements", function_fields));
    TARNEL_ASSIGN_OR_RETURN(auto name, rec.read_optional("name", read_name));
    TARNEL_ASSIGN_OR_RETURN(auto args, rec.read_optional("args", persist::list_of(read_name)));
    TARNEL_ASSIGN_OR_RETURN(auto statements, rec.read_optional("statements", [&limits](const Value& s) {
        return grammar::statements_from_persisted(s, limits);
    }));
    TARNEL_TRY(rec.require_all());
    return CustomFunction{std::move(*name), std::move(*args), std::move(*statements)};
}

util::Result<Parameters> parameters_from_persisted(const Value& v, const util::Limits& limits) {
    TARNEL_ASSIGN_OR_RETURN(const auto rec,
                            persist::RecordReader::open(v, "struct Parameters with 3 elements", parameters_fields));
    TARNEL_ASSIGN_OR_RETURN(auto start_date, rec.read_optional("start_date", read_start_date));
    TARNEL_ASSIGN_OR_RETURN(auto functions, rec.read_optional("custom_functions", [&limits](const Value& f) {
        return read_functions(f, limits);
    }));
    TARNEL_ASSIGN_OR_RETURN(auto registry, rec.read_optional("registry", read_registry));
    TARNEL_TRY(rec.require_all());
    return Parameters(*start_date, std::move(*functions), std::move(*registry));
}

util::Result<SealedParameters> sealed_from_persisted(const Value& v, const util::Limits& limits) {
    TARNEL_ASSIGN_OR_RETURN(const auto rec,
                            persist::RecordReader::open(v, "struct SealedParameters with 2 elements", sealed_fields));
    TARNEL_ASSIGN_OR_RETURN(auto internal, rec.read_optional("internal", [&limits](const Value& p) {
        return parameters_from_persisted(p, limits);
    }));
    TARNEL_ASSIGN_OR_RETURN(auto signature, rec.read_optional("signature", read_signature));
    TARNEL_TRY(rec.require_all());
    return SealedParameters(std::move(*internal), Signature{*signature});
}

util::Result<std::string> sealed_to_json(const std::optional<SealedParameters>& holder) {
    Map m;
    m.emplace_back(Value("internal"), holder ? to_persisted(*holder) : Value(persist::Null{}));
    return persist::to_json(Value(std::move(m)));
}

util::Result<std::optional<SealedParameters>> sealed_from_json(std::string_view text, const util::Limits& limits) {
    TARNEL_ASSIGN_OR_RETURN(const Value value, persist::from_json(text, limits));
    TARNEL_ASSIGN_OR_RETURN(const auto rec, persist::RecordReader::open(
                                                value, "struct SealedParameters holder with 1 element", holder_fields));
    const Value* internal = rec.optional("internal");
    if (internal == nullptr || internal->is<persist::Null>()) return std::optional<SealedParameters>();
    TARNEL_ASSIGN_OR_RETURN(SealedParameters sealed, sealed_from_persisted(*internal, limits));
    return std::optional<SealedParameters>(std::move(sealed));
}

util::Result<std::vector<std::uint8_t>> sealed_to_msgpack(const std::optional<SealedParameters>& holder) {
    return persist::to_msgpack(holder ? to_persisted(*holder) : Value(persist::Null{}));
}

util::Result<std::optional<SealedParameters>> sealed_from_msgpack(std::span<const std::uint8_t> bytes,
                                                                  const util::Limits& limits) {
    TARNEL_ASSIGN_OR_RETURN(const Value value, persist::from_msgpack(bytes, limits));
    if (value.is<persist::Null>()) return std::optional<SealedParameters>();
    TARNEL_ASSIGN_OR_RETURN(SealedParameters sealed, sealed_from_persisted(value, limits));
    return std::optional<SealedParameters>(std::move(sealed));
}

}  // namespace tarnel::parameters
