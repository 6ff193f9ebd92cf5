#include "tarnel/persist/value.hpp"

#include <limits>
#include <new>

namespace tarnel::persist {
namespace {

// These look at decoded containers only: destruction never decodes.
bool is_nonempty_container(const Value& v) {
    if (const auto* a = std::get_if<Array>(&v.data)) return !a->empty();
    if (const auto* m = std::get_if<Map>(&v.data)) return !m->empty();
    return false;
}

bool has_nested_container(const Value& v) {
    if (const auto* a = std::get_if<Array>(&v.data)) {
        for (const auto& e : *a)
            if (is_nonempty_container(e)) return true;
    } else if (const auto* m = std::get_if<Map>(&v.data)) {
        for (const auto& [k, e] : *m)
            if (is_nonempty_container(k) || is_nonempty_container(e)) return true;
    }
    return false;
}

// Moves every non-empty container child of `v` onto `work`, leaving `v` flat.
void detach_children(Value& v, std::vector<Value>& work) {
    auto take = [&work](Value& child) {
        if (is_nonempty_container(child)) {
            work.push_back(std::move(child));
            child.data = Null{};
        }
    };
    if (auto* a = std::get_if<Array>(&v.data)) {
        for (auto& e : *a) take(e);
    } else if (auto* m = std::get_if<Map>(&v.data)) {
        for (auto& [k, e] : *m) {
            take(k);
            take(e);
        }
    }
}

}  // namespace

Value::~Value() {
    if (!has_nested_container(*this)) return;
    try {
        std::vector<Value> work;
        detach_children(*this, work);
        while (!work.empty()) {
            Value v = std::move(work.back());
            work.pop_back();
            detach_children(v, work);
        }
    } catch (const std::bad_alloc&) {
        // No memory for the work list: what is left is released by the
        // members' own destructors, recursively (decoded values are within
        // the depth bound, which the stack holds).
    }
}

std::size_t Value::container_size() const {
    if (const auto* d = std::get_if<Deferred>(&data)) return deferred_size(*d);
    if (const auto* a = std::get_if<Array>(&data)) return a->size();
    if (const auto* m = std::get_if<Map>(&data)) return m->size();
    return 0;
}

void Value::decode_deferred() const {
    if (const auto* d = std::get_if<Deferred>(&data)) {
        Storage decoded = decode_level(*d);
        data = std::move(decoded);
    }
}

bool Value::operator==(const Value& o) const {
    decode_deferred();
    o.decode_deferred();
    const auto* ai = get_if<std::int64_t>();
    const auto* au = get_if<std::uint64_t>();
    const auto* bi = o.get_if<std::int64_t>();
    const auto* bu = o.get_if<std::uint64_t>();
    if (ai && bu) return *ai >= 0 && static_cast<std::uint64_t>(*ai) == *bu;
    if (au && bi) return *bi >= 0 && static_cast<std::uint64_t>(*bi) == *au;
    return data == o.data;
}

}  // namespace tarnel::persist
