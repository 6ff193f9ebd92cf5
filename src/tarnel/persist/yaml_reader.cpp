// YAML documents into the data model. Plain scalars are resolved by the
// YAML 1.2 core schema; quoted ones stay strings. The parser's events are
// recorded as they come, in packed form (packed_document.hpp), and the root
// is handed out with its containers deferred, so what readers skip is never
// built (yaml-cpp's own node graph costs about a kilobyte per node). The
// bounds are checked while recording, as if every alias were replaced by the
// events of its anchor's node: an alias costs what that node cost, unless
// this could cross a bound, when the node's record is walked again to find
// where; an alias inside its own anchor repeats until the depth or element
// bound stops it.
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <cstdint>
#include <istream>
#include <limits>
#include <streambuf>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tarnel/persist/codecs.hpp"
#include "tarnel/persist/lazy_document.hpp"
#include "tarnel/persist/utf8.hpp"

namespace tarnel::persist {
namespace {

// Records the events of one document in packed form, charging each against
// the bounds as it comes.
class YamlRecorder final : public YAML::EventHandler {
public:
    explicit YamlRecorder(const util::Limits& limits) : limits_(limits) { record_.yaml = true; }

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { null_node(anchor); }
    void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override;
    void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor, const std::string& value) override;
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
        open(false, anchor);
    }
    void OnSequenceEnd() override { close(); }
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
        open(true, anchor);
    }
    void OnMapEnd() override { close(); }

    // No document at all reads as null.
    void OnNoDocument() { null_node(YAML::NullAnchor); }

    // The document, or the first error.
    util::Result<Value> result();

private:
    struct Frame {
        std::size_t header;     // offset of the container's header
        std::size_t slot;       // in the extents
        std::uint64_t elements;
        bool map;
        YAML::anchor_t anchor;
        std::size_t deepest;    // most containers open at once while it is open
    };
    // What an anchored node cost, for the aliases to it.
    struct Anchor {
        bool open = true;
        std::size_t produced_before = 0;
        std::size_t cost = 0;    // elements and bytes of text
        std::size_t extent = 0;  // container levels
    };

    const util::Limits& limits_;
    PackedDocument record_;
    std::vector<Anchor> anchors_;  // by number, beside record_.anchors
    std::vector<Frame> frames_;
    std::size_t produced_ = 0;
    std::string error_;

    bool failed() const { return !error_.empty(); }
    void fail(std::string message) {
        error_ = std::move(message);
        // Only a later syntax error can still change the outcome.
        record_ = PackedDocument{};
        anchors_ = {};
        frames_ = {};
    }
    bool charge(std::size_t cost) {
        if (cost > limits_.max_document_elements - produced_) {
            fail("YAML document exceeds the element limit");
            return false;
        }
        produced_ += cost;
        return true;
    }
    // Record offsets are 32-bit.
    bool room(std::size_t bytes) {
        if (bytes > std::numeric_limits<std::uint32_t>::max() - record_.bytes.size()) {
            fail("YAML document too large to decode");
            return false;
        }
        return true;
    }

    void start_node(YAML::anchor_t anchor);
    void finish_scalar(YAML::anchor_t anchor);
    void null_node(YAML::anchor_t anchor);
    void open(bool map, YAML::anchor_t anchor);
    void close();
    void note_depth(std::size_t depth) {
        if (!frames_.empty()) frames_.back().deepest = std::max(frames_.back().deepest, depth);
    }
    void counted() {
        if (!frames_.empty()) ++frames_.back().elements;
    }
    void replay(YAML::anchor_t anchor);
    void walk(YAML::anchor_t anchor);
};

void YamlRecorder::start_node(YAML::anchor_t anchor) {
    if (anchor == YAML::NullAnchor) return;
    if (anchor >= anchors_.size()) {
        anchors_.resize(anchor + 1);
        record_.anchors.resize(anchor + 1);
    }
    record_.anchors[anchor] = static_cast<std::uint32_t>(record_.bytes.size());
    anchors_[anchor] = Anchor{true, produced_, 0, 0};
}

void YamlRecorder::finish_scalar(YAML::anchor_t anchor) {
    if (anchor != YAML::NullAnchor) anchors_[anchor] = Anchor{false, 0, produced_ - anchors_[anchor].produced_before, 0};
    counted();
}

void YamlRecorder::null_node(YAML::anchor_t anchor) {
    if (failed()) return;
    start_node(anchor);
    if (!charge(1) || !room(1)) return;
    append_nil(record_.bytes);
    finish_scalar(anchor);
}

void YamlRecorder::OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor, const std::string& value) {
    if (failed()) return;
    start_node(anchor);
    if (!charge(1)) return;
    if (value.size() > limits_.max_document_elements) return fail("YAML scalar exceeds the size limit");
    if (auto bad = utf8_error(value)) return fail(std::move(*bad));
    if (!charge(value.size()) || !room(value.size() + 5)) return;
    // "!" marks a quoted scalar.
    const bool plain = tag != "!" && tag != "tag:yaml.org,2002:str";
    append_scalar(record_.bytes, plain, value);
    finish_scalar(anchor);
}

void YamlRecorder::open(bool map, YAML::anchor_t anchor) {
    if (failed()) return;
    start_node(anchor);
    if (!charge(1)) return;
    if (frames_.size() >= limits_.max_document_depth) return fail("recursion limit exceeded");
    if (!room(5)) return;
    const std::size_t header = record_.bytes.size();
    append_container(record_.bytes, map);
    const std::size_t slot = record_.extents.open(static_cast<std::uint32_t>(header));
    frames_.push_back(Frame{header, slot, 0, map, anchor, frames_.size() + 1});
}

void YamlRecorder::close() {
    if (failed() || frames_.empty()) return;
    const Frame f = frames_.back();
    frames_.pop_back();
    // Within 32 bits: every element was charged, and the record holds them.
    finish_container(record_.bytes, f.header, static_cast<std::uint32_t>(f.map ? f.elements / 2 : f.elements));
    record_.extents.close(f.slot, static_cast<std::uint32_t>(record_.bytes.size()));
    note_depth(f.deepest);
    if (f.anchor != YAML::NullAnchor)
        anchors_[f.anchor] = Anchor{false, 0, produced_ - anchors_[f.anchor].produced_before, f.deepest - frames_.size()};
    counted();
}

void YamlRecorder::OnAlias(const YAML::Mark&, YAML::anchor_t anchor) {
    if (failed()) return;
    // The parser refuses an alias to an undefined anchor before it gets here.
    if (anchor == YAML::NullAnchor || anchor >= anchors_.size()) return;
    if (!room(5)) return;
    append_alias(record_.bytes, static_cast<std::uint32_t>(anchor));
    replay(anchor);
    if (failed()) return;
    counted();
}

// Charges the alias as if its anchor's events came again here.
void YamlRecorder::replay(YAML::anchor_t anchor) {
    const Anchor& a = anchors_[anchor];
    const std::size_t depth = frames_.size();
    if (!a.open && a.cost <= limits_.max_document_elements - produced_ && a.extent <= limits_.max_document_depth - depth) {
        produced_ += a.cost;
        note_depth(depth + a.extent);
        return;
    }
    walk(anchor);
}

// Walks the record of the anchor's node as the events would come again, to
// the first bound they cross. A node still open (the alias lies inside it)
// runs to the end of the record, which is that alias: the walk starts over.
void YamlRecorder::walk(YAML::anchor_t anchor) {
    struct Cursor {
        std::size_t pos;
        std::uint64_t remaining;  // items left
        bool container;           // a container's elements, or an alias's node
    };
    constexpr auto endless = std::numeric_limits<std::uint64_t>::max();
    const std::uint8_t* bytes = record_.bytes.data();
    std::size_t depth = frames_.size();
    // The next open container the walk meets, in frames_.
    auto first_open_at = [this](std::size_t pos) {
        return static_cast<std::size_t>(std::lower_bound(frames_.begin(), frames_.end(), pos,
                                                         [](const Frame& f, std::size_t p) { return f.header < p; }) -
                                        frames_.begin());
    };
    const bool open = anchors_[anchor].open;
    std::size_t next_open = open ? first_open_at(record_.anchors[anchor]) : frames_.size();
    std::vector<Cursor> stack{Cursor{record_.anchors[anchor], open ? endless : 1, false}};
    while (!stack.empty()) {
        Cursor& top = stack.back();
        if (top.remaining == 0) {
            const Cursor done = top;
            stack.pop_back();
            if (done.container) {
                --depth;
                stack.back().pos = done.pos;
            }
            continue;
        }
        const std::size_t pos = top.pos;
        const PackedItem item = packed_item(bytes + pos);
        if (item.kind == PackedItem::Alias) {
            const Anchor& target = anchors_[static_cast<std::size_t>(item.count)];
            const std::size_t node = record_.anchors[static_cast<std::size_t>(item.count)];
            if (target.open) {
                // The alias being replayed, at the end of the record.
                top.pos = node;
                next_open = first_open_at(node);
                continue;
            }
            top.pos += item.header;
            --top.remaining;
            if (target.cost <= limits_.max_document_elements - produced_ &&
                target.extent <= limits_.max_document_depth - depth) {
                produced_ += target.cost;
            } else {
                stack.push_back(Cursor{node, 1, false});
            }
            continue;
        }
        if (item.kind == PackedItem::Scalar) {
            // Null costs one element, text one more per byte.
            if (!charge(bytes[pos] == 0xC0 ? 1 : 1 + static_cast<std::size_t>(item.count))) return;
            top.pos += item.header + item.count;
            --top.remaining;
            continue;
        }
        if (!charge(1)) return;
        if (depth >= limits_.max_document_depth) return fail("recursion limit exceeded");
        ++depth;
        if (next_open < frames_.size() && frames_[next_open].header == pos) {
            // Still open: its elements run to the end of the record.
            ++next_open;
            top.pos += item.header;
            continue;
        }
        --top.remaining;
        stack.push_back(Cursor{pos + item.header, item.elements(), true});
    }
}

util::Result<Value> YamlRecorder::result() {
    if (failed()) return util::fail(error_);
    if (record_.bytes.empty()) return Value(Null{});
    const auto doc = std::make_shared<const LazyDocument>(LazyDocument{std::move(record_)});
    std::size_t pos = 0;
    return packed_node(doc, std::get<PackedDocument>(doc->form), pos);
}

// The input as a stream, without copying it.
class TextBuffer : public std::streambuf {
public:
    explicit TextBuffer(std::string_view text) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

}  // namespace

util::Result<Value> from_yaml(std::string_view text, const util::Limits& limits) {
    // Offsets within the record are 32-bit.
    const std::size_t max_size = std::min<std::size_t>(limits.max_document_size, std::numeric_limits<std::uint32_t>::max());
    if (text.size() > max_size)
        return util::fail(fmt::format("YAML document of {} bytes exceeds the limit of {} bytes", text.size(), max_size));
    YamlRecorder builder(limits);
    try {
        TextBuffer buffer(text);
        std::istream stream(&buffer);
        YAML::Parser parser(stream);
        // The first document only; what follows it is not read.
        if (!parser.HandleNextDocument(builder)) builder.OnNoDocument();
    } catch (const YAML::DeepRecursion&) {
        return util::fail("recursion limit exceeded");
    } catch (const YAML::Exception& e) {
        if (e.mark.is_null()) return util::fail(e.msg);
        return util::fail(fmt::format("{} at line {} column {}", e.msg, e.mark.line + 1, e.mark.column + 1));
    }
    return builder.result();
}

}  // namespace tarnel::persist
