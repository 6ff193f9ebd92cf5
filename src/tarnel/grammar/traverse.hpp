#pragma once
// The two whole-tree walks that binding and collection plug into: a read-only
// one that follows calls into the function bodies its visitor finds (within a
// step budget, when given one), and a
// mutating one that hands every identifier, call, aggregation and assignment
// to a hook.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "tarnel/grammar/bool_expr.hpp"
#include "tarnel/grammar/num_expr.hpp"
#include "tarnel/grammar/statement.hpp"
#include "tarnel/util/depth_guard.hpp"
#include "tarnel/util/error.hpp"
#include "tarnel/util/limits.hpp"
#include "tarnel/util/step_budget.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::grammar {

using Statements = std::vector<Statement>;

// Hooks of a read-only visitor; a visitor derives from this and shadows the
// hooks it needs (the walk calls them on the visitor's own type).
struct VisitorRef {
    void on_identifier(const Identifier& /*id*/) {}
    void on_num_expr(const NumExpr& /*e*/) {}
    void on_bool_expr(const BoolExpr& /*e*/) {}
    void on_bound_expr(const BoundExpr& /*b*/) {}
    // The body a call of that name and argument count runs, or nullptr (a
    // built-in, or no such function). The tree knows no functions: whoever
    // walks it says which calls lead where.
    [[nodiscard]] const Statements* custom_function_body(const std::string& /*name*/, std::size_t /*arity*/) const {
        return nullptr;
    }
};

// A visitor whose result does not depend on how often a body is walked may
// declare `static constexpr bool walk_each_body_once = true;`: a body walked
// in full is then skipped at later calls, so functions calling one another
// several times each cost one walk instead of exponentially many.
template <class V>
concept WalksEachBodyOnce = requires { requires V::walk_each_body_once; };

namespace detail {

template <class V>
class RefWalk {
public:
    RefWalk(V& visitor, const util::Limits& limits, util::StepBudget* budget)
        : v_(visitor), limits_(limits), budget_(budget) {}

    // Why the walk stopped early, if the budget stopped it.
    util::Status status() && { return std::move(status_); }

    void num(const NumExpr& e) {
        if (!step()) return;
        util::DepthGuard level(depth_, limits_.max_evaluation_depth);
        if (!within_bound(level)) return;
        v_.on_num_expr(e);
        std::visit([this](const auto& node) { this->num_node(node); }, e.variant());
    }

    void boolean(const BoolExpr& e) {
        if (!step()) return;
        util::DepthGuard level(depth_, limits_.max_evaluation_depth);
        if (!within_bound(level)) return;
        v_.on_bool_expr(e);
        std::visit([this](const auto& node) { this->bool_node(node); }, e.variant());
    }

    void statement(const Statement& s) {
        if (!step()) return;
        util::DepthGuard level(depth_, limits_.max_evaluation_depth);
        if (!within_bound(level)) return;
        std::visit([this](const auto& node) { this->statement_node(node); }, s.variant());
    }

    void statements(const Statements& list) {
        for (const auto& s : list) statement(s);
    }

private:
    // Trees are depth-checked where they are made, but bodies reached through
    // calls stack up; past a bound nothing deeper could be evaluated either.
    // A cut is counted: a body cut short is not complete.
    bool within_bound(const util::DepthGuard& level) {
        if (!level.entered()) ++truncations_;
        return level.entered();
    }

    // One step of the budget per node; once it is spent, or the interrupt
    // check fails, the walk unwinds.
    bool step() {
        if (!status_) return false;
        if (budget_ != nullptr) status_ = budget_->step();
        return status_.has_value();
    }

    template <class T>
    void num_node(const T& node) {
        using N = NumExpr;
        if constexpr (std::is_same_v<T, N::Literal>) {
        } else if constexpr (std::is_same_v<T, N::Identifier>) {
            v_.on_identifier(node.identifier);
        } else if constexpr (std::is_same_v<T, N::Call>) {
            for (const auto& arg : node.args) num(arg);
            call(node);
        } else if constexpr (std::is_same_v<T, N::Aggregation>) {
            v_.on_identifier(node.series.identifier());
            v_.on_bound_expr(node.window.begin);
            v_.on_bound_expr(node.window.end);
        } else {
            num(*node.left);
            num(*node.right);
        }
    }

    void call(const NumExpr::Call& node) {
        const Statements* body = v_.custom_function_body(node.name, node.args.size());
        if (body == nullptr) return;
        // Persisted parameters may hold functions that call one another in a
        // cycle; walking a body already on the way adds nothing.
        if (std::find(active_.begin(), active_.end(), body) != active_.end()) return;
        util::DepthGuard call_level(call_depth_, limits_.max_call_depth);
        if (!within_bound(call_level)) return;
        if constexpr (WalksEachBodyOnce<V>) {
            if (complete_.contains(body)) return;
        }
        const std::size_t truncations_before = truncations_;
        active_.push_back(body);
        statements(*body);
        active_.pop_back();
        // A body cut short by a bound may hold more at a shallower call.
        if constexpr (WalksEachBodyOnce<V>) {
            if (truncations_ == truncations_before) complete_.insert(body);
        }
    }

    template <class T>
    void bool_node(const T& node) {
        using B = BoolExpr;
        if constexpr (std::is_same_v<T, B::Literal>) {
        } else if constexpr (std::is_same_v<T, B::Not>) {
            boolean(*node.operand);
        } else if constexpr (std::is_same_v<T, B::And> || std::is_same_v<T, B::Or>) {
            boolean(*node.left);
            boolean(*node.right);
        } else {
            num(*node.left);
            num(*node.right);
        }
    }

    template <class T>
    void statement_node(const T& node) {
        using S = Statement;
        if constexpr (std::is_same_v<T, S::Assign> || std::is_same_v<T, S::Return>) {
            num(node.value);
        } else {
            boolean(node.condition);
            statements(node.then_branch);
            statements(node.else_branch);
        }
    }

    V& v_;
    const util::Limits& limits_;
    util::StepBudget* budget_;
    util::Status status_;
    std::size_t depth_ = 0;
    std::size_t call_depth_ = 0;  // calls being followed (their bodies are in active_)
    std::size_t truncations_ = 0;
    std::vector<const Statements*> active_;
    std::unordered_set<const Statements*> complete_;
};

}  // namespace detail

// Depth first, left to right. The walk fails only when `budget` (one step
// per node) is spent or its interrupt check fails; without one it cannot.
template <class V>
util::Status num_traverse_ref(const NumExpr& e, V& visitor, const util::Limits& limits = util::default_limits,
                              util::StepBudget* budget = nullptr) {
    detail::RefWalk<V> walk(visitor, limits, budget);
    walk.num(e);
    return std::move(walk).status();
}
template <class V>
util::Status bool_traverse_ref(const BoolExpr& e, V& visitor, const util::Limits& limits = util::default_limits,
                               util::StepBudget* budget = nullptr) {
    detail::RefWalk<V> walk(visitor, limits, budget);
    walk.boolean(e);
    return std::move(walk).status();
}
template <class V>
util::Status statement_traverse_ref(const Statement& s, V& visitor, const util::Limits& limits = util::default_limits,
                                    util::StepBudget* budget = nullptr) {
    detail::RefWalk<V> walk(visitor, limits, budget);
    walk.statement(s);
    return std::move(walk).status();
}
template <class V>
util::Status statements_traverse_ref(const Statements& list, V& visitor,
                                     const util::Limits& limits = util::default_limits,
                                     util::StepBudget* budget = nullptr) {
    detail::RefWalk<V> walk(visitor, limits, budget);
    walk.statements(list);
    return std::move(walk).status();
}

// Hooks of the mutating walk. The first error a hook returns ends the walk;
// nodes already rewritten stay rewritten.
struct VisitorMut {
    // May replace the identifier in place.
    util::Status on_identifier(Identifier& /*id*/) { return {}; }
    // After the arguments.
    util::Status on_call(const NumExpr::Call& /*call*/) { return {}; }
    // The series and the window are the hook's to handle.
    util::Status on_aggregation(NumExpr::Aggregation& /*aggregation*/) { return {}; }
    // After the assigned value has been walked.
    void on_assign(const std::string& /*name*/) {}
};

namespace detail {

template <class V>
class MutWalk {
public:
    MutWalk(V& visitor, const util::Limits& limits) : v_(visitor), limits_(limits) {}

    util::Status num(NumExpr& e) {
        util::DepthGuard level(depth_, limits_.max_tree_depth);
        if (!level.entered()) return too_deep();
        return std::visit([this](auto& node) { return this->num_node(node); }, e.variant());
    }

    util::Status boolean(BoolExpr& e) {
        util::DepthGuard level(depth_, limits_.max_tree_depth);
        if (!level.entered()) return too_deep();
        return std::visit([this](auto& node) { return this->bool_node(node); }, e.variant());
    }

    util::Status statement(Statement& s) {
        util::DepthGuard level(depth_, limits_.max_tree_depth);
        if (!level.entered()) return too_deep();
        return std::visit([this](auto& node) { return this->statement_node(node); }, s.variant());
    }

    util::Status statements(Statements& list) {
        for (auto& s : list) TARNEL_TRY(statement(s));
        return {};
    }

private:
    [[nodiscard]] util::Status too_deep() const {
        return util::fail(fmt::format("Syntax tree deeper than {} levels", limits_.max_tree_depth));
    }

    template <class T>
    util::Status num_node(T& node) {
        using N = NumExpr;
        if constexpr (std::is_same_v<T, N::Literal>) {
            return {};
        } else if constexpr (std::is_same_v<T, N::Identifier>) {
            return v_.on_identifier(node.identifier);
        } else if constexpr (std::is_same_v<T, N::Call>) {
            for (auto& arg : node.args) TARNEL_TRY(num(arg));
            return v_.on_call(node);
        } else if constexpr (std::is_same_v<T, N::Aggregation>) {
            return v_.on_aggregation(node);
        } else {
            TARNEL_TRY(num(*node.left));
            return num(*node.right);
        }
    }

    template <class T>
    util::Status bool_node(T& node) {
        using B = BoolExpr;
        if constexpr (std::is_same_v<T, B::Literal>) {
            return {};
        } else if constexpr (std::is_same_v<T, B::Not>) {
            return boolean(*node.operand);
        } else if constexpr (std::is_same_v<T, B::And> || std::is_same_v<T, B::Or>) {
            TARNEL_TRY(boolean(*node.left));
            return boolean(*node.right);
        } else {
            TARNEL_TRY(num(*node.left));
            return num(*node.right);
        }
    }

    template <class T>
    util::Status statement_node(T& node) {
        using S = Statement;
        if constexpr (std::is_same_v<T, S::Assign>) {
            TARNEL_TRY(num(node.value));
            v_.on_assign(node.name);
            return {};
        } else if constexpr (std::is_same_v<T, S::Return>) {
            return num(node.value);
        } else {
            TARNEL_TRY(boolean(node.condition));
            TARNEL_TRY(statements(node.then_branch));
            return statements(node.else_branch);
        }
    }

    V& v_;
    const util::Limits& limits_;
    std::size_t depth_ = 0;
};

}  // namespace detail

template <class V>
util::Status num_traverse_mut(NumExpr& e, V& visitor, const util::Limits& limits = util::default_limits) {
    return detail::MutWalk<V>(visitor, limits).num(e);
}
template <class V>
util::Status bool_traverse_mut(BoolExpr& e, V& visitor, const util::Limits& limits = util::default_limits) {
    return detail::MutWalk<V>(visitor, limits).boolean(e);
}
template <class V>
util::Status statement_traverse_mut(Statement& s, V& visitor,
                                    const util::Limits& limits = util::default_limits) {
    return detail::MutWalk<V>(visitor, limits).statement(s);
}
template <class V>
util::Status statements_traverse_mut(Statements& list, V& visitor, const util::Limits& limits = util::default_limits) {
    return detail::MutWalk<V>(visitor, limits).statements(list);
}

}  // namespace tarnel::grammar
