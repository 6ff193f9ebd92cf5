#pragma once
// The decoded documents that deferred containers are read from: MessagePack
// (or YAML recorded in its form) and JSON text.
#include <variant>

#include "tarnel/persist/json_document.hpp"
#include "tarnel/persist/packed_document.hpp"

namespace tarnel::persist {

struct LazyDocument {
    std::variant<PackedDocument, JsonDocument> form;
};

}  // namespace tarnel::persist
