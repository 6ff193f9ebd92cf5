// YAML documents into the data model. Plain scalars are resolved by the
// YAML 1.2 core schema; quoted ones stay strings. The parser's events are
// built into values directly (yaml-cpp's own node graph costs about a
// kilobyte per node). An alias repeats the events recorded for its anchor, so
// the element bound covers what aliases expand to, and an alias inside its
// own anchor repeats until the depth or element bound stops it.
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <cstdint>
#include <istream>
#include <streambuf>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "tarnel/persist/codecs.hpp"
#include "tarnel/persist/utf8.hpp"
#include "tarnel/persist/yaml_scalar.hpp"

namespace tarnel::persist {
namespace {

// The events recorded for one anchored node. A nested anchored node or an
// alias is recorded as a reference to its anchor's recording.
struct Recording {
    struct Event {
        enum Kind : std::uint8_t { Null, Scalar, SequenceStart, MapStart, End, Alias } kind;
        bool string_tag = false;  // scalar: quoted or tagged !!str
        YAML::anchor_t anchor = YAML::NullAnchor;  // alias: whose recording
        std::string text;
    };
    std::vector<Event> events;
    std::size_t open_depth = 0;  // containers open when its node started
};

class YamlBuilder final : public YAML::EventHandler {
public:
    explicit YamlBuilder(const util::Limits& limits) : limits_(limits) {}

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { live(structural(Event::Null), anchor); }
    void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
        live(Event{Event::Alias, false, anchor, {}}, YAML::NullAnchor);
    }
    void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor, const std::string& value) override {
        // "!" marks a quoted scalar.
        live(Event{Event::Scalar, tag == "!" || tag == "tag:yaml.org,2002:str", YAML::NullAnchor, value}, anchor);
    }
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
        live(structural(Event::SequenceStart), anchor);
    }
    void OnSequenceEnd() override { live(structural(Event::End), YAML::NullAnchor); }
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
        live(structural(Event::MapStart), anchor);
    }
    void OnMapEnd() override { live(structural(Event::End), YAML::NullAnchor); }

    // No document at all reads as null.
    void OnNoDocument() { live(structural(Event::Null), YAML::NullAnchor); }

    // The document, or the first error.
    util::Result<Value> result() {
        if (!error_.empty()) return util::fail(error_);
        return std::move(result_);
    }

private:
    using Event = Recording::Event;
    static Event structural(Event::Kind kind) { return Event{kind, false, YAML::NullAnchor, {}}; }
    struct Frame {
        Value built;
        Value key;
        bool in_value = false;  // maps: the key is done, its value is next
    };

    const util::Limits& limits_;
    std::size_t produced_ = 0;
    std::vector<Frame> frames_;
    Value result_;
    std::string error_;
    std::unordered_map<YAML::anchor_t, Recording> recordings_;
    std::vector<YAML::anchor_t> recording_;  // open anchored nodes, innermost last

    bool failed() const { return !error_.empty(); }
    void fail(std::string message) {
        error_ = std::move(message);
        // Only a later syntax error can still change the outcome.
        frames_.clear();
        recordings_.clear();
        recording_.clear();
    }

    // An event from the parser: recorded for the open anchors, then applied.
    void live(Event e, YAML::anchor_t anchor) {
        if (failed()) return;
        record(e, anchor);
        if (e.kind == Event::Alias)
            replay(e.anchor);
        else
            apply(e);
        close_finished_recordings();
    }

    void record(const Event& e, YAML::anchor_t anchor) {
        if (anchor != YAML::NullAnchor) {
            if (!recording_.empty())
                recordings_[recording_.back()].events.push_back(Event{Event::Alias, false, anchor, {}});
            Recording& r = recordings_[anchor];
            r.open_depth = frames_.size();
            recording_.push_back(anchor);
        }
        if (!recording_.empty()) recordings_[recording_.back()].events.push_back(e);
    }

    // An anchored node is recorded once the depth is back to where it started.
    void close_finished_recordings() {
        while (!recording_.empty() && recordings_[recording_.back()].open_depth == frames_.size()) recording_.pop_back();
    }

    // The events of an anchor, with the recordings they refer to expanded in
    // place. An alias inside its own anchor refers back to a recording still
    // being made and repeats until a bound stops it; every repetition opens
    // a container, so the depth bound always does.
    void replay(YAML::anchor_t anchor) {
        struct Position {
            const Recording* recording;
            std::size_t next;
        };
        std::vector<Position> stack{{&recordings_[anchor], 0}};
        while (!stack.empty() && !failed()) {
            Position& top = stack.back();
            if (top.next == top.recording->events.size()) {
                stack.pop_back();
                continue;
            }
            const Event& e = top.recording->events[top.next++];
            if (e.kind == Event::Alias)
                stack.push_back(Position{&recordings_[e.anchor], 0});
            else
                apply(e);
        }
    }

    void count(std::size_t cost) {
        produced_ += cost;
        if (produced_ > limits_.max_document_elements) fail("YAML document exceeds the element limit");
    }

    void apply(const Event& e) {
        if (e.kind == Event::End) {
            Value done = std::move(frames_.back().built);
            frames_.pop_back();
            deliver(std::move(done));
            return;
        }
        count(1);
        if (failed()) return;
        if (e.kind == Event::SequenceStart || e.kind == Event::MapStart) {
            if (frames_.size() >= limits_.max_document_depth) return fail("recursion limit exceeded");
            frames_.push_back(Frame{e.kind == Event::SequenceStart ? Value(Array{}) : Value(Map{}), Value(), false});
            return;
        }
        if (e.kind == Event::Null) return deliver(Value(Null{}));
        if (e.text.size() > limits_.max_document_elements) return fail("YAML scalar exceeds the size limit");
        if (auto bad = utf8_error(e.text)) return fail(std::move(*bad));
        count(e.text.size());
        if (failed()) return;
        deliver(e.string_tag ? Value(e.text) : resolve_plain_scalar(e.text));
    }

    // A finished value for the innermost container, or the document when none.
    void deliver(Value v) {
        if (frames_.empty()) {
            result_ = std::move(v);
            return;
        }
        Frame& f = frames_.back();
        if (auto* a = std::get_if<Array>(&f.built.data)) {
            a->push_back(std::move(v));
        } else if (!f.in_value) {
            f.key = std::move(v);
            f.in_value = true;
        } else if (auto* m = std::get_if<Map>(&f.built.data)) {
            m->emplace_back(std::move(f.key), std::move(v));
            f.key = Value();
            f.in_value = false;
        }
    }
};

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
    if (text.size() > limits.max_document_size)
        return util::fail(
            fmt::format("YAML document of {} bytes exceeds the limit of {} bytes", text.size(), limits.max_document_size));
    YamlBuilder builder(limits);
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
