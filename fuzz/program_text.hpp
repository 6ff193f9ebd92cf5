#pragma once
// Program text harnesses: whatever parses persists, and the persisted tree
// (as JSON and as MessagePack) reads back as the same tree.
#include "harness.hpp"
#include "tarnel/grammar/tree_persist.hpp"
#include "tarnel/persist/codecs.hpp"

namespace fuzz {

template <class Tree, class Read>
void check_persisted_round_trip(const Tree& tree, Read read) {
    const tarnel::persist::Value persisted = tarnel::grammar::to_persisted(tree);
    const std::string json = must(tarnel::persist::to_json(persisted), "write JSON");
    const auto from_json = must(tarnel::persist::from_json(json), "read JSON back");
    require(must(read(from_json), "read the tree from JSON") == tree, "tree through JSON", json);
    const auto msgpack = must(tarnel::persist::to_msgpack(persisted), "write MessagePack");
    const auto from_msgpack = must(tarnel::persist::from_msgpack(msgpack), "read MessagePack back");
    require(must(read(from_msgpack), "read the tree from MessagePack") == tree, "tree through MessagePack", json);
}

}  // namespace fuzz
