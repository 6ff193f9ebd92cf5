/*
 * Turns numeric and boolean expression trees into SyntaxTreeString nodes. Each node holds a
 * template string with "{}" placeholders and a list of child nodes that fill them in order. The
 * render overloads recurse through each variant. A failure from an identifier passes upward
 * through TARNEL_ASSIGN_OR_RETURN, so one unrenderable identifier fails the whole tree. Time,
 * bound and window nodes cannot fail and return a Node directly.
 */
#include "tarnel/grammar/syntax_tree.hpp"

#include "tarnel/util/try.hpp"

#include <type_traits>

namespace tarnel::grammar {

namespace {

using Node = SyntaxTreeString;
using Rendered = util::Result<Node>;

// A leaf has no children, so its name should contain no placeholder.
Node leaf(std::string name) { return Node{std::move(name), {}}; }

// Declared ahead so that with_children and the aggregate and comparison branches can reach the
// expression overloads before they are defined.
Rendered render(const NumExpr& e);
Rendered render(const BoolExpr& e);

Rendered render(const Identifier& id) {
    // Unchecked identifiers show their raw display text and Local ones their name. Any other
    // alternative makes the render fail.
    if (const auto* u = id.get_if<Identifier::Unchecked>()) return leaf(u->raw.display());
    if (const auto* l = id.get_if<Identifier::Local>()) return leaf(l->name);
    return util::fail("Should be visited before semantic transformation");
}

Node render(const TimeExpr& t) {
    // The variant index picks the entry, so this order must match the TimeExpr alternatives. For
    // example, index 1 with count 3 gives "days(3)".
    static constexpr std::string_view units[] = {"weeks(", "days(", "hours(", "minutes("};
    return leaf(std::string(units[t.index()]) + std::to_string(t.count()) + ")");
}

Node render(const BoundExpr& b) {
    if (b.get_if<BoundExpr::LastUpdate>() != nullptr) return leaf("last_update");
    if (b.get_if<BoundExpr::CurrentTime>() != nullptr) return leaf("t");
    // The delay becomes a child, so a two-hour delay renders as "t-{}" with the child "hours(2)".
    if (const auto* d = b.get_if<BoundExpr::DelayedCurrentTime>()) return Node{"t-{}", {render(d->delay)}};
    // The remaining alternative is treated as ExactTime. std::get throws if the variant holds
    // anything else.
    return leaf(std::get<BoundExpr::ExactTime>(b.variant()).time.to_string());
}

Node render(const Window& w) { return Node{"between {} and {}", {render(w.begin), render(w.end)}}; }

Rendered render(const VecExpr& v) {
    TARNEL_ASSIGN_OR_RETURN(auto id, render(v.identifier()));
    // A one-argument call wraps the identifier as its only child, so call name f gives "f({})"
    // over the identifier node. Otherwise the identifier node is returned bare.
    if (const auto* c = v.get_if<VecExpr::Call1>()) return Node{c->name + "({})", {std::move(id)}};
    return id;
}

// Renders the children in the given order and returns the first failure. The partly built node is
// discarded in that case.
template <class Child>
Rendered with_children(std::string name, std::initializer_list<const Child*> children) {
    Node out{std::move(name), {}};
    for (const Child* c : children) {
        TARNEL_ASSIGN_OR_RETURN(auto r, render(*c));
        out.args.push_back(std::move(r));
    }
    return out;
}

Rendered render(const NumExpr& e) {
    return std::visit(
        [](const auto& node) -> Rendered {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, NumExpr::Literal>) {
                return leaf(node.value.to_string());
            } else if constexpr (std::is_same_v<T, NumExpr::Identifier>) {
                return render(node.identifier);
            } else if constexpr (std::is_same_v<T, NumExpr::Add>) {
                return with_children<NumExpr>("{} + {}", {node.left.get(), node.right.get()});
            } else if constexpr (std::is_same_v<T, NumExpr::Sub>) {
                return with_children<NumExpr>("{} - {}", {node.left.get(), node.right.get()});
            } else if constexpr (std::is_same_v<T, NumExpr::Mul>) {
                return with_children<NumExpr>("{} * {}", {node.left.get(), node.right.get()});
            } else if constexpr (std::is_same_v<T, NumExpr::Div>) {
                return with_children<NumExpr>("{} / {}", {node.left.get(), node.right.get()});
            } else if constexpr (std::is_same_v<T, NumExpr::Pow>) {
                return with_children<NumExpr>("{} ^ {}", {node.left.get(), node.right.get()});
            } else if constexpr (std::is_same_v<T, NumExpr::Call>) {
                // A single "{}" stands for the whole argument list, whatever its length. Each
                // rendered argument is appended in order.
                Node out{node.name + "({})", {}};
                for (const auto& arg : node.args) {
                    TARNEL_ASSIGN_OR_RETURN(auto r, render(arg));
                    out.args.push_back(std::move(r));
                }
                return out;
            } else {
                // The remaining alternative is an aggregate. Its first child is the series and its
                // second is the window node.
                TARNEL_ASSIGN_OR_RETURN(auto series, render(node.series));
                return Node{node.name + " of {} between {}", {std::move(series), render(node.window)}};
            }
        },
        e.variant());
}

Rendered render(const BoolExpr& e) {
    return std::visit(
        [](const auto& node) -> Rendered {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, BoolExpr::Eq>) {
                return with_children<NumExpr>("{} = {}", {node.left.get(), node.right.get()});
            } else if constexpr (std::is_same_v<T, BoolExpr::Ne>) {
                return with_children<NumExpr>("{} != {}", {node.left.get(), node.right.get()});
            } else if constexpr (std::is_same_v<T, BoolExpr::Lt>) {
                return with_children<NumExpr>("{} < {}", {node.left.get(), node.right.get()});
            } else if constexpr (std::is_same_v<T, BoolExpr::Le>) {
                return with_children<NumExpr>("{} <= {}", {node.left.get(), node.right.get()});
            } else if constexpr (std::is_same_v<T, BoolExpr::Gt>) {
                return with_children<NumExpr>("{} > {}", {node.left.get(), node.right.get()});
            } else if constexpr (std::is_same_v<T, BoolExpr::Ge>) {
                return with_children<NumExpr>("{} >= {}", {node.left.get(), node.right.get()});
            } else if constexpr (std::is_same_v<T, BoolExpr::And>) {
                return with_children<BoolExpr>("{} and {}", {node.left.get(), node.right.get()});
            } else if constexpr (std::is_same_v<T, BoolExpr::Or>) {
                return with_children<BoolExpr>("{} or {}", {node.left.get(), node.right.get()});
            } else if constexpr (std::is_same_v<T, BoolExpr::Not>) {
                return with_children<BoolExpr>("not {}", {node.operand.get()});
            } else {
                // The remaining alternative is a boolean literal.
                return leaf(node.value ? "true" : "false");
            }
        },
        e.variant());
}

}  // namespace

// Public entry points. They return the rendering result unchanged, including any identifier
// failure.
util::Result<SyntaxTreeString> syntax_tree_string(const NumExpr& e) { return render(e); }
util::Result<SyntaxTreeString> syntax_tree_string(const BoolExpr& e) { return render(e); }

}  // namespace tarnel::grammar
