/*
 * One rule object holds the text, the kind of values taken, the shared report and the output
 * vector for a single call. block runs body on a copy of the position and commits it only on
 * success, so a failed block leaves the caller's position untouched. body reads ":{", then options
 * separated by commas, then "}". option tries name=value before a bare value, and value tries
 * quoted text, then a word, then a number where numbers are allowed.
 */
#include "tarnel/grammar/option_block.hpp"

#include "tarnel/grammar/lexical.hpp"

namespace tarnel::grammar {

namespace {

namespace lx = lexical;

class OptionBlockRule {
public:
    OptionBlockRule(std::string_view text, OptionValues values, ParseReport& report, std::vector<OptionText>& out) :
        t_(text), values_(values), report_(report), out_(out) {}

    bool block(std::size_t& p) {
        out_.clear();
        std::size_t q = p;
        if (body(q)) {
            p = q;
            return true;
        }
        // Marked at the block's start, on top of the inner marks at the exact point of failure.
        report_.mark(p, "metric options");
        return false;
    }

private:
    bool body(std::size_t& q) {
        if (!lx::at(t_, q, ":{")) {
            report_.mark(q, "\":{\"");
            return false;
        }
        q = lx::skip_ws(t_, q + 2);
        // An empty block :{} is allowed: no option is read and the "}" check follows.
        if (option(q)) {
            for (;;) {
                std::size_t r = lx::skip_ws(t_, q);
                if (!lx::at(t_, r, ",")) {
                    report_.mark(r, "option separator ','");
                    break;
                }
                r = lx::skip_ws(t_, r + 1);
                // q is not advanced past a comma that has no option after it, so the "}" test runs
                // at the comma and :{a,} is rejected.
                if (!option(r)) break;
                q = r;
            }
        }
        q = lx::skip_ws(t_, q);
        if (!lx::at(t_, q, "}")) {
            report_.mark(q, "end of option '}'");
            return false;
        }
        ++q;
        return true;
    }

    // `name=value`, else a value alone.
    bool option(std::size_t& p) {
        std::size_t key_end = lx::identifier(t_, p);
        // If the word has no "=" or no valid value after it, parsing restarts at p and the word is
        // read as a positional value.
        if (key_end != lx::no_match) {
            std::size_t q = lx::skip_ws(t_, key_end);
            if (lx::at(t_, q, "=")) {
                q = lx::skip_ws(t_, q + 1);
                std::string_view v;
                if (value(q, v)) {
                    out_.emplace_back(t_.substr(p, key_end - p), v);
                    p = q;
                    return true;
                }
            }
        }
        std::string_view v;
        if (value(p, v)) {
            out_.emplace_back(std::nullopt, v);
            return true;
        }
        report_.mark(p, "metric option");
        return false;
    }

    // Quoted text without its quotes, a bare word, or (where taken) a number.
    bool value(std::size_t& p, std::string_view& v) {
        std::size_t e = lx::quoted(t_, p);
        if (e != lx::no_match) {
            // Drops both quotes: for "ab" starting at p, e is p + 4 and the view holds the two
            // letters.
            v = t_.substr(p + 1, e - p - 2);
            p = e;
            return true;
        }
        e = lx::identifier(t_, p);
        // A number is tried only after a word has failed, and only when numbers are allowed.
        if (e == lx::no_match && values_ == OptionValues::words_and_numbers) e = lx::float_number(t_, p);
        if (e == lx::no_match) return false;
        v = t_.substr(p, e - p);
        p = e;
        return true;
    }

    std::string_view t_;
    OptionValues values_;
    ParseReport& report_;
    std::vector<OptionText>& out_;
};

}  // namespace

bool option_block(std::string_view text, std::size_t& p, OptionValues values, ParseReport& report,
                  std::vector<OptionText>& out) {
    return OptionBlockRule(text, values, report, out).block(p);
}

}  // namespace tarnel::grammar
