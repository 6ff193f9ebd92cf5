// Arithmetic and connectives share one precedence climber. Random operator
// chains are compared with trees built by splitting at the loosest operator
// (the last one where it associates left, the first where it associates right).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tarnel/grammar/parser.hpp"
#include "tree_shape.hpp"

namespace tarnel::grammar {
namespace {

// text is the spelling in the input, node is the name in the shape string, and level orders
// precedence. Both spellings of an operator share one node name.
struct Operator {
    const char* text;
    const char* node;
    int level;  // 0 binds loosest
    bool right_assoc;
};

// "^" and "**" both give Pow and associate to the right; "+" and "-" bind looser than "*" and "/",
// and all four associate to the left.
constexpr Operator arithmetic[] = {{"+", "Add", 0, false}, {"-", "Sub", 0, false}, {"*", "Mul", 1, false},
                                   {"/", "Div", 1, false}, {"^", "Pow", 2, true},  {"**", "Pow", 2, true}};
constexpr Operator connectives[] = {
    {"OR", "Or", 0, false}, {"or", "Or", 0, false}, {"AND", "And", 1, false}, {"and", "And", 1, false}};

// Operands and the operators between them, with the expected shape of each operand.
struct Chain {
    std::string text;
    std::vector<std::string> operand_shapes;
    std::vector<const Operator*> operators;
};

// The range [first, last] is split at the operator that binds loosest. For "a - b - c", both
// operators are at level 0 and associate left, so the split is at the second one, giving
// Sub(Sub(a, b), c). For "a ^ b ^ c", the split is at the first one, giving Pow(a, Pow(b, c)).
std::string expected_shape(const Chain& c, std::size_t first, std::size_t last) {
    if (first == last) return c.operand_shapes[first];
    // Operator i stands between operands i and i + 1.
    int loosest = 99;
    // The starting value 99 is above every level in both tables, so the minimum is a real operator
    // level.
    for (std::size_t i = first; i < last; ++i) loosest = std::min(loosest, c.operators[i]->level);
    // When first < last, at least one operator has the loosest level, so split is always
    // overwritten before it is used.
    std::size_t split = last;
    for (std::size_t i = first; i < last; ++i) {
        if (c.operators[i]->level != loosest) continue;
        // In both tables, all operators on the same level share the same associativity, so the
        // first right-associative hit settles the split.
        if (c.operators[i]->right_assoc) {
            split = i;
            break;
        }
        split = i;  // the last one
    }
    return std::string(c.operators[split]->node) + "(" + expected_shape(c, first, split) + ", " +
           expected_shape(c, split + 1, last) + ")";
}
// At least one operand is needed; with none, size() - 1 would wrap. Both generators always add at
// least one operand.
std::string expected_shape(const Chain& c) { return expected_shape(c, 0, c.operand_shapes.size() - 1); }

class ChainGenerator {
public:
    explicit ChainGenerator(unsigned seed) : rng_(seed) {}

    Chain arithmetic_chain() {
        Chain c;
        // One to eight operands give zero to seven operators, so a single operand with no operator
        // is also checked.
        std::size_t n = 1 + pick(8);
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) {
                const Operator& op = arithmetic[pick(std::size(arithmetic))];
                c.operators.push_back(&op);
                c.text += ws() + op.text + ws();
            }
            static const char* operands[] = {"a", "b", "x", "1", "2", "7"};
            std::string operand = operands[pick(std::size(operands))];
            c.text += operand;
            c.operand_shapes.push_back(operand);
        }
        return c;
    }

    Chain condition_chain() {
        Chain c;
        std::size_t n = 1 + pick(6);
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) {
                const Operator& op = connectives[pick(std::size(connectives))];
                c.operators.push_back(&op);
                // Connectives always get a space on each side, so a word operator such as "or" is
                // never joined to a neighbouring operand into one name.
                c.text += std::string(" ") + op.text + " ";
            }
            Chain left = arithmetic_chain();
            Chain right = arithmetic_chain();
            // Each operand is a comparison between two arithmetic chains, and its expected shape
            // is built with the same splitting rule. A leading NOT wraps only that comparison,
            // which shows NOT binds tighter than AND and OR.
            std::string comparison = "Gt(" + expected_shape(left) + ", " + expected_shape(right) + ")";
            std::string text = left.text + ws() + ">" + ws() + right.text;
            if (pick(3) == 0) {
                text = (pick(2) ? "NOT " : "not ") + text;
                comparison = "Not(" + comparison + ")";
            }
            c.text += text;
            c.operand_shapes.push_back(comparison);
        }
        return c;
    }

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    std::string ws() { return pick(2) ? " " : ""; }

    std::mt19937 rng_;
};

TEST(OperatorChains, ArithmeticFollowsPrecedenceAndAssociativity) {
    ChainGenerator gen(21);
    for (int i = 0; i < 3000; ++i) {
        Chain c = gen.arithmetic_chain();
        auto e = parse_expression(c.text);
        ASSERT_TRUE(e.has_value()) << c.text << ": " << e.error().message;
        // testing::shape renders the parsed tree in the same Node(left, right) form that
        // expected_shape builds.
        ASSERT_EQ(testing::shape(*e), expected_shape(c)) << c.text;
    }
}

TEST(OperatorChains, ConnectivesFollowPrecedenceOverArithmeticComparisons) {
    ChainGenerator gen(22);
    for (int i = 0; i < 1000; ++i) {
        Chain c = gen.condition_chain();
        auto b = parse_condition(c.text);
        ASSERT_TRUE(b.has_value()) << c.text << ": " << b.error().message;
        // Conditions are parsed with parse_condition, so a comparison operand must read as a whole
        // Gt node inside the connective tree.
        ASSERT_EQ(testing::shape(*b), expected_shape(c)) << c.text;
    }
}

}  // namespace
}  // namespace tarnel::grammar
