/*
 * Reads deferred containers from whichever form their shared document holds, packed MessagePack or
 * JSON text: either one level of elements or just the count.
 */
#include "tarnel/persist/lazy_document.hpp"

namespace tarnel::persist {

Value::Storage decode_level(const Deferred& d) {
    if (const auto* packed = std::get_if<PackedDocument>(&d.document->form))
        return packed_level(d.document, *packed, d.offset);
    return json_level(d.document, std::get<JsonDocument>(d.document->form), d.offset);
}

std::size_t deferred_size(const Deferred& d) {
    if (const auto* packed = std::get_if<PackedDocument>(&d.document->form))
        return static_cast<std::size_t>(packed_item(packed->bytes.data() + d.offset).count);
    return json_size(std::get<JsonDocument>(d.document->form), d.offset);
}

}  // namespace tarnel::persist
