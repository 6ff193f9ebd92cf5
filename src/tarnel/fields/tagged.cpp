/*
 * Converts concrete field parsers and fields to and from a tagged persisted form: a one-entry map
 * from the type's tag to the object's own persisted value. Writing asks the object for its
 * tag_name. Reading looks the map's key up in a fixed tag array and calls the reader at the same
 * position. Parsers and fields each use their own pair of parallel arrays, and these pairs must
 * stay aligned.
 */
#include "tarnel/fields/tagged.hpp"

#include <array>

#include "tarnel/fields/agent_any_protocol_field.hpp"
#include "tarnel/fields/agent_variable.hpp"
#include "tarnel/fields/common_field.hpp"
#include "tarnel/fields/config_field.hpp"
#include "tarnel/fields/config_field_parser.hpp"
#include "tarnel/fields/empty_field_parser.hpp"
#include "tarnel/fields/global_field.hpp"
#include "tarnel/persist/reader.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::fields {
namespace {

using ParserReader = util::Result<std::unique_ptr<FieldParser>> (*)(const persist::Value&);
using FieldReader = util::Result<DynField> (*)(const persist::Value&);

struct Tables {
    // Position k of `parser_tags` selects `parser_readers[k]`, so a new parser type needs entries
    // at the same position in both arrays. The field arrays follow the same rule and have one
    // entry fewer, because EmptyFieldParser has no field counterpart.
    std::array<std::string_view, 6> parser_tags{AgentVariableParser::tag, AgentAnyProtocolFieldParser::tag,
                                                EmptyFieldParser::tag,    ConfigFieldParser::tag,
                                                CommonFieldParser::tag,   GlobalFieldParser::tag};
    std::array<ParserReader, 6> parser_readers{&AgentVariableParser::read, &AgentAnyProtocolFieldParser::read,
                                               &EmptyFieldParser::read,    &read_config_field_parser,
                                               &CommonFieldParser::read,   &GlobalFieldParser::read};
    std::array<std::string_view, 5> field_tags{AgentVariable::tag, AgentAnyProtocolField::tag, ConfigField::tag,
                                               CommonField::tag, GlobalField::tag};
    std::array<FieldReader, 5> field_readers{&AgentVariable::read, &AgentAnyProtocolField::read, &read_config_field,
                                             &CommonField::read, &GlobalField::read};
};

const Tables& tables() {
    // The tables are built once, on the first call, and shared by every later read.
    static const Tables t;
    return t;
}

persist::Value tagged(std::string_view tag, persist::Value form) {
    return persist::Map{{persist::Value(std::string(tag)), std::move(form)}};
}

// The tag's position in `tags` and the payload node.
util::Result<std::pair<std::size_t, const persist::Value*>> open_tagged(const persist::Value& v,
                                                                        std::span<const std::string_view> tags) {
    if (!v.is<persist::Map>()) return util::fail(persist::invalid_type(v, "a map with a single key"));
    // The count first: a long map is refused before it is decoded.
    if (v.container_size() != 1) return util::fail(persist::invalid_length(v, v.container_size(), "map with a single key"));
    v.decode_deferred();
    // After the length check the map holds exactly one entry, so front() is that entry.
    const auto& [key, payload] = std::get<persist::Map>(v.data).front();
    TARNEL_ASSIGN_OR_RETURN(const auto& name, persist::read_string(key, "a tag name"));
    // A linear search over at most six tags, returning the position into the same table the
    // readers come from.
    for (std::size_t k = 0; k < tags.size(); ++k)
        if (tags[k] == name) return std::pair{k, &payload};
    // The error names the key it got and lists the tags that are accepted.
    return util::fail(persist::unknown_variant(key, name, tags));
}

}  // namespace

std::span<const std::string_view> field_parser_tags() { return tables().parser_tags; }
std::span<const std::string_view> field_tags() { return tables().field_tags; }

persist::Value write_tagged(const FieldParser& parser) { return tagged(parser.tag_name(), parser.to_persisted()); }
persist::Value write_tagged(const Field& field) { return tagged(field.tag_name(), field.to_persisted()); }
persist::Value write_tagged(const DynField& field) {
    // An empty DynField is written as Null instead of as a tagged map.
    if (field.empty()) return persist::Null{};
    return write_tagged(field.get());
}

util::Result<std::unique_ptr<FieldParser>> read_tagged_parser(const persist::Value& v) {
    const auto& t = tables();
    TARNEL_ASSIGN_OR_RETURN(auto opened, open_tagged(v, t.parser_tags));
    // The reader receives only the payload node, not the surrounding tag map.
    return t.parser_readers[opened.first](*opened.second);
}

util::Result<DynField> read_tagged_field(const persist::Value& v) {
    const auto& t = tables();
    TARNEL_ASSIGN_OR_RETURN(auto opened, open_tagged(v, t.field_tags));
    return t.field_readers[opened.first](*opened.second);
}

}  // namespace tarnel::fields
