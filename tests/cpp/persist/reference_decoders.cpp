// The decoders as they were before they skipped or streamed: a MessagePack
// reader that builds every value, and a YAML reader that loads yaml-cpp's node
// graph and walks it. The differential tests hold the codecs to their results
// and error texts.
#include "reference_decoders.hpp"

#include <msgpack.hpp>
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "tarnel/persist/utf8.hpp"
#include "tarnel/persist/yaml_scalar.hpp"

namespace tarnel::persist::reference {
namespace {

class Builder : public msgpack::null_visitor {
public:
    Builder(std::size_t input_size, const util::Limits& limits) : input_size_(input_size), limits_(limits) {}

    bool visit_nil() { return emit(Value(Null{})); }
    bool visit_boolean(bool v) { return emit(Value(v)); }
    bool visit_positive_integer(std::uint64_t v) { return emit(Value(v)); }
    bool visit_negative_integer(std::int64_t v) { return emit(Value(v)); }
    bool visit_float32(float v) { return emit(Value(static_cast<double>(v))); }
    bool visit_float64(double v) { return emit(Value(v)); }
    bool visit_str(const char* v, std::uint32_t size) {
        if (!size_ok(size)) return false;
        std::string_view text(v == nullptr ? "" : v, v == nullptr ? 0 : size);
        // Text that is not UTF-8 is kept as bytes; string readers report it.
        if (utf8_error(text)) return emit(Value(bytes_of(v, size)));
        return emit(Value(std::string(text)));
    }
    bool visit_bin(const char* v, std::uint32_t size) {
        if (!size_ok(size)) return false;
        return emit(Value(bytes_of(v, size)));
    }
    bool visit_ext(const char*, std::uint32_t) { return stop("MessagePack extension types are not supported"); }
    bool start_array(std::uint32_t n) { return open(Value(Array{}), n, n); }
    bool end_array() { return close(); }
    bool start_map(std::uint32_t n) { return open(Value(Map{}), n, 2 * static_cast<std::uint64_t>(n)); }
    bool end_map() { return close(); }
    void parse_error(std::size_t, std::size_t error_offset) {
        stop(fmt::format("invalid MessagePack marker at offset {}", error_offset));
    }
    void insufficient_bytes(std::size_t, std::size_t) { stop("unexpected end of MessagePack data"); }

    util::Result<Value> result() {
        if (!error_.empty()) return util::fail(error_);
        if (!done_) return util::fail("unexpected end of MessagePack data");
        return std::move(root_);
    }
    bool failed() const { return !error_.empty(); }
    bool stop(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return false;
    }

private:
    struct Frame {
        Value node;
        Value key;
        bool have_key = false;
    };
    std::size_t input_size_;
    const util::Limits& limits_;
    std::vector<Frame> stack_;
    std::uint64_t claimed_ = 0;  // elements announced by all headers so far
    Value root_;
    bool done_ = false;
    std::string error_;

    static Bytes bytes_of(const char* v, std::uint32_t size) {
        Bytes b;
        if (v != nullptr) b.data.assign(v, v + size);
        return b;
    }

    bool size_ok(std::uint64_t size) {
        if (size > limits_.max_document_elements)
            return stop(fmt::format("length {} exceeds the limit of {}", size, limits_.max_document_elements));
        return true;
    }

    bool open(Value node, std::uint32_t n, std::uint64_t elements) {
        if (stack_.size() >= limits_.max_document_depth) return stop("recursion limit exceeded");
        if (!size_ok(n)) return false;
        // Every announced element takes at least one byte of input, so a header
        // cannot make us reserve more than the input could fill.
        claimed_ += elements;
        if (claimed_ > input_size_) return stop(fmt::format("length {} exceeds the remaining input", n));
        if (auto* a = node.get_if<Array>())
            a->reserve(n);
        else if (auto* m = node.get_if<Map>())
            m->reserve(n);
        stack_.push_back(Frame{std::move(node), Value(), false});
        return true;
    }

    bool close() {
        Value node = std::move(stack_.back().node);
        stack_.pop_back();
        return emit(std::move(node));
    }

    bool emit(Value v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            done_ = true;
            return true;
        }
        Frame& f = stack_.back();
        if (auto* a = f.node.get_if<Array>()) {
            a->push_back(std::move(v));
        } else if (!f.have_key) {
            f.key = std::move(v);
            f.have_key = true;
        } else if (auto* m = f.node.get_if<Map>()) {
            m->emplace_back(std::move(f.key), std::move(v));
            f.key = Value();
            f.have_key = false;
        }
        return true;
    }
};

class YamlWalker {
public:
    explicit YamlWalker(const util::Limits& limits) : limits_(limits) {}
    util::Result<Value> walk(const YAML::Node& root);

private:
    struct Frame {
        YAML::Node node;
        YAML::const_iterator it;
        Value built;
        Value key;
        bool in_value = false;  // maps: the key of *it is done, its value is next
    };
    const util::Limits& limits_;
    std::size_t produced_ = 0;
    std::vector<Frame> stack_;

    util::Status count(std::size_t cost) {
        produced_ += cost;
        if (produced_ > limits_.max_document_elements) return util::fail("YAML document exceeds the element limit");
        return {};
    }
    util::Result<Value> scalar(const YAML::Node& n);
    // A finished value for the innermost frame, or the document when none.
    void deliver(Value v);
    // The next child node of the innermost frame, or none when it is complete.
    std::optional<YAML::Node> next_child();
    Value result_;
};

util::Result<Value> YamlWalker::scalar(const YAML::Node& n) {
    if (n.IsNull()) return Value(Null{});
    const std::string& text = n.Scalar();
    if (text.size() > limits_.max_document_elements) return util::fail("YAML scalar exceeds the size limit");
    if (auto bad = utf8_error(text)) return util::fail(std::move(*bad));
    if (auto st = count(text.size()); !st) return util::fail(std::move(st.error()));
    const std::string& tag = n.Tag();
    // "!" marks a quoted scalar.
    if (tag == "!" || tag == "tag:yaml.org,2002:str") return Value(text);
    return resolve_plain_scalar(text);
}

void YamlWalker::deliver(Value v) {
    if (stack_.empty()) {
        result_ = std::move(v);
        return;
    }
    Frame& f = stack_.back();
    if (auto* a = f.built.get_if<Array>()) {
        a->push_back(std::move(v));
    } else if (!f.in_value) {
        f.key = std::move(v);
        f.in_value = true;
    } else if (auto* m = f.built.get_if<Map>()) {
        m->emplace_back(std::move(f.key), std::move(v));
        f.key = Value();
        f.in_value = false;
        ++f.it;
    }
}

std::optional<YAML::Node> YamlWalker::next_child() {
    Frame& f = stack_.back();
    if (f.it == f.node.end()) return std::nullopt;
    if (f.built.is<Array>()) {
        YAML::Node child = *f.it;
        ++f.it;
        return child;
    }
    return f.in_value ? f.it->second : f.it->first;
}

util::Result<Value> YamlWalker::walk(const YAML::Node& root) {
    std::optional<YAML::Node> pending = root;
    for (;;) {
        if (pending) {
            const YAML::Node n = *pending;
            pending.reset();
            if (auto st = count(1); !st) return util::fail(std::move(st.error()));
            if (n.IsSequence() || n.IsMap()) {
                if (stack_.size() >= limits_.max_document_depth) return util::fail("recursion limit exceeded");
                stack_.push_back(Frame{n, n.begin(), n.IsSequence() ? Value(Array{}) : Value(Map{}), Value(), false});
            } else {
                auto v = scalar(n);
                if (!v) return util::fail(std::move(v.error()));
                deliver(std::move(*v));
            }
        }
        if (stack_.empty()) return std::move(result_);
        pending = next_child();
        if (!pending) {
            Value done = std::move(stack_.back().built);
            stack_.pop_back();
            deliver(std::move(done));
            if (stack_.empty()) return std::move(result_);
        }
    }
}

}  // namespace

util::Result<Value> eager_from_msgpack(std::span<const std::uint8_t> bytes, const util::Limits& limits) {
    Builder builder(bytes.size(), limits);
    std::size_t offset = 0;
    bool ok = false;
    try {
        ok = msgpack::parse(reinterpret_cast<const char*>(bytes.data()), bytes.size(), offset, builder);
    } catch (const std::exception& e) {
        builder.stop(fmt::format("invalid MessagePack data: {}", e.what()));
    }
    if (builder.failed() || !ok) return builder.result();
    if (offset < bytes.size()) return util::fail(fmt::format("trailing bytes after the MessagePack value at offset {}", offset));
    return builder.result();
}

util::Result<Value> node_graph_from_yaml(std::string_view text, const util::Limits& limits) {
    try {
        const YAML::Node root = YAML::Load(std::string(text));
        return YamlWalker(limits).walk(root);
    } catch (const YAML::DeepRecursion&) {
        return util::fail("recursion limit exceeded");
    } catch (const YAML::Exception& e) {
        if (e.mark.is_null()) return util::fail(e.msg);
        return util::fail(fmt::format("{} at line {} column {}", e.msg, e.mark.line + 1, e.mark.column + 1));
    } catch (const std::exception& e) {
        return util::fail(fmt::format("invalid YAML document: {}", e.what()));
    }
}

bool identical(const Value& a, const Value& b) {
    a.decode_deferred();
    b.decode_deferred();
    if (a.data.index() != b.data.index()) return false;
    if (const auto* d = std::get_if<double>(&a.data))
        return std::bit_cast<std::uint64_t>(*d) == std::bit_cast<std::uint64_t>(std::get<double>(b.data));
    if (const auto* x = std::get_if<Array>(&a.data)) {
        const auto& y = std::get<Array>(b.data);
        if (x->size() != y.size()) return false;
        for (std::size_t k = 0; k < x->size(); ++k)
            if (!identical((*x)[k], y[k])) return false;
        return true;
    }
    if (const auto* x = std::get_if<Map>(&a.data)) {
        const auto& y = std::get<Map>(b.data);
        if (x->size() != y.size()) return false;
        for (std::size_t k = 0; k < x->size(); ++k)
            if (!identical((*x)[k].first, y[k].first) || !identical((*x)[k].second, y[k].second)) return false;
        return true;
    }
    return a == b;
}

}  // namespace tarnel::persist::reference
